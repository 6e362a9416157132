// mcuflash against loader-sim's faults, in real time over a pseudo terminal: the device lost in
// the middle of the FLASH, an empty image, silence at several steps, answers split byte by byte
// at 1200 baud, a failing erase, rate and XDATA packet, the user's stop, a read-back that finds a
// wrong byte, and the exclusive hold on the port against lasermon's serial device.
#include "LoaderSimProcess.h"
#include "MemoLines.h"
#include "QtPrinters.h"
#include "ScriptedDialogs.h"
#include "SerialDevice.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "main.h"

#include "Comm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <gtest/gtest.h>

namespace {

constexpr int kRunMs = 60000;

class McuUpgradeFaults : public ::testing::Test {
protected:
    McuUpgradeFaults() : settings(dir.write(QStringLiteral("mcuflash.ini"), "")) {}

    // The simulator with these options on COMn, the window on its terminal with the port open
    // and both image files chosen; false when the simulator did not start.
    bool start(int com, QStringList options, int flashBytes = 1000)
    {
        options << "--settings" << settings << "--com" << QString::number(com) << "--dump" << dir.file("memory");
        sim = std::make_unique<LoaderSimProcess>(options);
        const QString device = sim->waitReady(com);
        if (device.isEmpty())
            return false;
        form = std::make_unique<TFrmMain>(settings, [] { return QStringList(); });
        form->ComboBox1->setCurrentIndex(form->ComboBox1->findText(device));
        form->ComboBox1Change();
        form->btnSwitchClick();
        form->Edit7->setText(dir.write(QStringLiteral("xdata.bin"), pattern(0xF400 + 768, 1)));
        form->Edit8->setText(dir.write(QStringLiteral("flash.bin"), pattern(flashBytes, 2)));
        form->ComboBox7->setCurrentIndex(8); // 115200
        return form->Comm1->IsOpen();
    }
    QStringList log() const { return LinesText(form->Memo3).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    QString failureLine() const
    {
        const QStringList lines = log().filter(QStringLiteral("失败："));
        return lines.isEmpty() ? QString() : lines.last();
    }
    bool waitForEnd(int ms = kRunMs)
    {
        return waitFor([this] { return !form->Upgrade.Running; }, ms);
    }
    // Every flag and timer of the link idle: nothing goes on by itself.
    void expectIdle() const
    {
        EXPECT_FALSE(form->Upgrade.Running);
        EXPECT_FALSE(form->Link.FrameSent);
        EXPECT_FALSE(form->Link.Handshaking);
        EXPECT_FALSE(form->Link.Writing);
        EXPECT_FALSE(form->tmrSync->isActive());
        EXPECT_FALSE(form->tmrAnswer->isActive());
        EXPECT_FALSE(form->tmrJoin->isActive());
    }
    QByteArray dumped(const char *name) const { return dir.read(QStringLiteral("memory/") + QLatin1String(name)); }

    TempDir dir;
    QString settings;
    ScriptedDialogs dialogs;
    std::unique_ptr<LoaderSimProcess> sim;
    std::unique_ptr<TFrmMain> form;
};

} // namespace

// The loader vanishes while the FLASH packets go out: the run stops at once with its lines, every
// flag and timer idle, and a good answer after that does not make it go on.
TEST_F(McuUpgradeFaults, DeviceLostInTheMiddleOfTheFlash)
{
    ASSERT_TRUE(start(50, {"--reply-delay", "20"}, 8000));
    form->Button20Click();
    ASSERT_TRUE(waitFor([this] { return form->Upgrade.UpgradeState == 5 && form->Transfer.PacketIndex >= 10; }, kRunMs))
        << log().join('\n').toStdString();
    sim->kill();
    ASSERT_TRUE(waitForEnd(10000)) << log().join('\n').toStdString();
    ASSERT_TRUE(waitFor([this] { return form->btnSwitch->text() == QStringLiteral("打开串口"); }));

    const QStringList lines = log();
    const QString failure = failureLine();
    EXPECT_TRUE(failure.startsWith(QStringLiteral("升级失败：设备已断开（步骤：写Flash，第"))) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("包/共63包）")));
    EXPECT_TRUE(failure.endsWith(QStringLiteral("MCU的存储器已被部分写入，必须重新运行升级！")));
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("耗时："))) << lines.join('\n').toStdString();
    expectIdle();
    ASSERT_EQ(dialogs.shown.size(), 1u) << "one box: the verdict, which says the device went away";
    EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("设备已断开")));

    const int packet = form->Transfer.PacketIndex;
    const int lineCount = lines.size();
    form->Comm1ReceiveData(QByteArray::fromHex("FF0380000083"));
    EXPECT_EQ(form->Transfer.PacketIndex, packet) << "no resume";
    EXPECT_EQ(log().size(), lineCount);
}

// An empty Flash file stops the run before anything reaches the loader: its memory is unchanged.
TEST_F(McuUpgradeFaults, EmptyFlashFileLeavesTheDeviceUntouched)
{
    ASSERT_TRUE(start(51, {}));
    form->Edit8->setText(dir.write(QStringLiteral("empty.bin"), QByteArray()));
    form->Button20Click();
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].contains(QStringLiteral("empty.bin\r是空文件"))) << dialogs.messages()[0].toStdString();
    EXPECT_TRUE(log().isEmpty());
    EXPECT_FALSE(form->tmrSync->isActive());
    settle(300);
    ASSERT_TRUE(sim->stop());
    EXPECT_EQ(dumped("flash.bin"), QByteArray(32768, '\xFF'));
    EXPECT_EQ(dumped("xdata.bin"), QByteArray(65536, '\0'));
}

// The loader falls silent after N frames: each step ends the run with its own timeout line, in
// about the time chosen for it (bounds generous for a busy machine); the baud test is tried again
// first.
TEST_F(McuUpgradeFaults, SilenceAtEachStepEndsTheRunWithItsTimeout)
{
    struct Case {
        int frames;
        const char *step;
        int boundMs; // the timeouts of the step, retries included, and slack
    };
    const Case cases[] = {
        {0, "设置MCU波特率", 1100 + 5000},
        {1, "测试波特率", 3 * 1100 + 5000},
        {2, "写Xdata，第0包/共6包", 1300 + 5000},
        {8, "擦除Flash", 5100 + 5000},
        {11, "写Flash，第2包/共8包", 1300 + 5000},
    };
    int com = 52;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        ASSERT_TRUE(start(com++, {"--silent-after", QString::number(c.frames)}));
        form->Button20Click();
        ASSERT_TRUE(waitFor([this] { return form->Upgrade.UpgradeState >= 1; }, kRunMs));
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(waitForEnd()) << log().join('\n').toStdString();
        EXPECT_EQ(failureLine().section(QStringLiteral("；"), 0, 0),
                  QStringLiteral("升级失败：MCU无应答（超时）（步骤：") + QString::fromUtf8(c.step) + QStringLiteral("）"));
        EXPECT_LT(clock.elapsed(), c.boundMs);
        EXPECT_EQ(log().filter(QStringLiteral("无应答，重试")).size(), c.frames == 1 ? 2 : 0);
        expectIdle();
        EXPECT_TRUE(form->Comm1->IsOpen()) << "silence is not a lost device";
        sim.reset();
        form.reset();
        dialogs.shown.clear();
    }
}

// At 1200 baud every byte of an answer comes on its own (8.3 ms of line each, more than the
// chunk gap): the answers are joined again and the whole run, read-back included, succeeds.
TEST_F(McuUpgradeFaults, AnswersSplitByteByByteAt1200Baud)
{
    ASSERT_TRUE(start(60, {"--split-answers", "9"}, 200));
    form->ComboBox7->setCurrentIndex(1); // 1200
    form->Button20Click();
    ASSERT_TRUE(waitForEnd(120000)) << log().join('\n').toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("MCU:升级成功!"))) << log().join('\n').toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("PC :校验成功：读回的Flash与写入的数据相符")));
    EXPECT_EQ(form->Comm1->BaudRate, 1200);
}

// Loader failures end the run with the step and the reason.
TEST_F(McuUpgradeFaults, FailingEraseRateAndXdataPacket)
{
    struct Case {
        const char *option;
        QStringList extra;
        const char *failure;
    };
    const Case cases[] = {
        {"--fail-erase", {}, "升级失败：MCU报告擦除失败（步骤：擦除Flash）"},
        {"--fail-baud", {}, "升级失败：MCU拒绝了该波特率（步骤：设置MCU波特率）"},
        {"--fail-xdata-packet", {"2"}, "升级失败：PAGE 1 重写3次仍然失败（步骤：写Xdata，第2包/共6包）"},
    };
    int com = 61;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        ASSERT_TRUE(start(com++, QStringList{QLatin1String(c.option)} + c.extra));
        form->Button20Click();
        ASSERT_TRUE(waitForEnd()) << log().join('\n').toStdString();
        EXPECT_EQ(failureLine().section(QStringLiteral("；"), 0, 0), QString::fromUtf8(c.failure))
            << log().join('\n').toStdString();
        expectIdle();
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_TRUE(dialogs.shown[0].text.startsWith(QString::fromUtf8(c.failure)));
        sim.reset();
        form.reset();
        dialogs.shown.clear();
    }
}

// 停止 in the middle of the FLASH: the run ends there; the loader holds what it got so far.
TEST_F(McuUpgradeFaults, StopInTheMiddle)
{
    ASSERT_TRUE(start(64, {"--reply-delay", "20"}, 8000));
    form->Button20Click();
    ASSERT_TRUE(waitFor([this] { return form->Upgrade.UpgradeState == 5 && form->Transfer.PacketIndex >= 5; }, kRunMs));
    form->btnStop->click();
    EXPECT_TRUE(failureLine().startsWith(QStringLiteral("升级失败：用户停止（步骤：写Flash，第"))) << failureLine().toStdString();
    expectIdle();
    const int packet = form->Transfer.PacketIndex;
    settle(300);
    EXPECT_EQ(form->Transfer.PacketIndex, packet) << "the Ack of the packet in flight moves nothing";
    ASSERT_TRUE(sim->stop());
    const QByteArray flash = dumped("flash.bin");
    EXPECT_EQ(flash.mid(8000), QByteArray(32768 - 8000, '\xFF')) << "the rest of the erased FLASH stays erased";
}

// A byte that reads back wrong fails the upgrade, naming its address.
TEST_F(McuUpgradeFaults, ReadBackFindsTheCorruptedByte)
{
    ASSERT_TRUE(start(65, {"--corrupt", "0x0105"}));
    form->Button20Click();
    ASSERT_TRUE(waitForEnd()) << log().join('\n').toStdString();
    EXPECT_EQ(failureLine().section(QStringLiteral("；"), 0, 0),
              QStringLiteral("升级失败：读回的数据与写入的不符，第一个不同的地址是 0x0105（步骤：校验Flash，第2包）"))
        << log().join('\n').toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("PC :等待升级结束..")));
}

// mcuflash and lasermon keep each other off a port, root included: lasermon's serial device
// holds the terminal, mcuflash is refused with the reason, and the other way round.
TEST_F(McuUpgradeFaults, PortHeldByTheOtherProgramIsRefused)
{
    ASSERT_TRUE(start(66, {}));
    SerialDevice lasermonPort;
    const QString device = form->Comm1->CommName;
    EXPECT_FALSE(lasermonPort.open(device.toStdString())) << "mcuflash holds the port";
    EXPECT_EQ(errno, EBUSY);

    form->btnSwitchClick(); // mcuflash lets go
    ASSERT_TRUE(lasermonPort.open(device.toStdString()));
    try {
        form->btnSwitchClick();
        ADD_FAILURE() << "opened a port lasermon holds";
    } catch (const CommOpenError &error) {
        EXPECT_TRUE(QString::fromLocal8Bit(error.what()).contains(QStringLiteral("占用"))) << error.what();
    }
    EXPECT_EQ(form->btnSwitch->text(), QStringLiteral("打开串口"));
    EXPECT_FALSE(form->Comm1->IsOpen());
}
