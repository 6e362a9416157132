// mcuflash against loader-sim's faults, in real time over a pseudo terminal: the device lost in
// the middle of the FLASH, an empty image, silence at several steps, answers split byte by byte
// (at 1200 baud, and on a slow but live line at 115200), a failing erase, rate and XDATA packet,
// the user's stop, closing the window, a retry after a half-written FLASH, what 停止 and an
// unplug say after a success, F2 and the mode switch, a port-0 notice the user leaves open, a
// tiny image, a verdict without read-back, a read-back that finds a wrong byte, and the exclusive
// hold on the port against lasermon's serial device.
#include "AnswerTimeout.h"
#include "DeviceReader.h"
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
#include <QDir>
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
    // Clicks 一键升级 and confirms; the boxes shown so far are forgotten.
    void clickUpgrade()
    {
        dialogs.messageAnswers.push_back(MsgResult::Yes);
        form->Button20Click();
        ASSERT_TRUE(form->Upgrade.Running()) << dialogs.messages().join('\n').toStdString();
        dialogs.shown.clear();
    }
    bool inFlashAt(int packet) const
    {
        const UpgradeProgress progress = form->Upgrade.Progress();
        return progress.step == UpgradeStep::WriteFlash && progress.done >= packet;
    }
    QStringList log() const { return LinesText(form->Memo3).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    QString failureLine() const
    {
        const QStringList lines = log().filter(QStringLiteral("失败："));
        return lines.isEmpty() ? QString() : lines.last();
    }
    bool waitForEnd(int ms = kRunMs)
    {
        return waitFor([this] { return !form->Upgrade.Running(); }, ms);
    }
    // Every flag and timer of the link idle: nothing goes on by itself.
    void expectIdle() const
    {
        EXPECT_FALSE(form->Upgrade.Running());
        EXPECT_FALSE(form->Link.FrameSent);
        EXPECT_FALSE(form->Link.Handshaking);
        EXPECT_FALSE(form->Link.Writing);
        EXPECT_FALSE(form->tmrSync->isActive());
        EXPECT_FALSE(form->tmrAnswer->isActive());
        EXPECT_FALSE(form->tmrJoin->isActive());
    }
    QByteArray dumped(const char *name) const { return dir.read(QStringLiteral("memory/") + QLatin1String(name)); }
    // A board that holds firmware, as the simulator's --load takes it.
    QString boardWithFirmware()
    {
        QDir(dir.path()).mkpath(QStringLiteral("firmware"));
        dir.write(QStringLiteral("firmware/flash.bin"), oldFirmware);
        dir.write(QStringLiteral("firmware/xdata.bin"), QByteArray(65536, '\0'));
        dir.write(QStringLiteral("firmware/ifb.bin"), QByteArray(256, char(0xFF)));
        return dir.file(QStringLiteral("firmware"));
    }

    TempDir dir;
    QString settings;
    ScriptedDialogs dialogs;
    std::unique_ptr<LoaderSimProcess> sim;
    std::unique_ptr<TFrmMain> form;
    const QByteArray oldFirmware = pattern(32768, 3);
};

} // namespace

// The loader vanishes while the FLASH packets go out: the run stops at once with its lines, every
// flag and timer idle, and a good answer after that does not make it go on.
TEST_F(McuUpgradeFaults, DeviceLostInTheMiddleOfTheFlash)
{
    ASSERT_TRUE(start(50, {"--reply-delay", "20"}, 8000));
    clickUpgrade();
    ASSERT_TRUE(waitFor([this] { return inFlashAt(10); }, kRunMs)) << log().join('\n').toStdString();
    sim->kill();
    ASSERT_TRUE(waitForEnd(10000)) << log().join('\n').toStdString();
    ASSERT_TRUE(waitFor([this] { return form->btnSwitch->text() == QStringLiteral("打开串口"); }));

    const QStringList lines = log();
    const QString failure = failureLine();
    EXPECT_TRUE(failure.startsWith(QStringLiteral("升级失败：设备已断开（步骤：写Flash，第"))) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("包/共63包）")));
    EXPECT_TRUE(failure.contains(QStringLiteral("MCU的存储器已被部分写入（Xdata已写入，Flash已被擦除，只写入了前")));
    EXPECT_TRUE(failure.endsWith(QStringLiteral("字节（可能到%1字节）），必须重新运行升级！").arg(form->Upgrade.LastVerdict()->memory.flashMaybeBytes)))
        << failure.toStdString();
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("耗时："))) << lines.join('\n').toStdString();
    expectIdle();
    ASSERT_EQ(dialogs.shown.size(), 1u) << "one box: the verdict, which says the device went away";
    EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("设备已断开")));

    const int packet = form->Upgrade.Progress().done;
    const int lineCount = lines.size();
    form->Comm1ReceiveData(QByteArray::fromHex("FF0380000083"));
    EXPECT_EQ(form->Upgrade.Progress().done, packet) << "no resume";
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
    EXPECT_FALSE(form->Upgrade.Running());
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
        clickUpgrade();
        ASSERT_TRUE(waitFor([this] { return form->Upgrade.Progress().step != UpgradeStep::Handshake; }, kRunMs));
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
    clickUpgrade();
    ASSERT_TRUE(waitForEnd(120000)) << log().join('\n').toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("MCU:升级成功!"))) << log().join('\n').toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("PC :校验成功：读回的Flash与写入的数据相符")));
    EXPECT_EQ(form->Comm1->BaudRate, 1200);
}

// Loader failures end the run with the step, the reason and what the memory holds: a refused
// erase leaves the FLASH unknown (the loader kept the firmware), a refused rate touches nothing.
TEST_F(McuUpgradeFaults, FailingEraseRateAndXdataPacket)
{
    struct Case {
        const char *option;
        QStringList extra;
        const char *failure;
        const char *memory;
    };
    const QString firmware = boardWithFirmware();
    const Case cases[] = {
        {"--fail-erase", {"--load", firmware}, "升级失败：MCU报告擦除失败（步骤：擦除Flash）",
         "MCU的存储器已被部分写入（Xdata已写入，Flash可能已被部分擦除（擦除未得到确认）），必须重新运行升级！"},
        {"--fail-baud", {"--load", firmware}, "升级失败：MCU拒绝了该波特率（步骤：设置MCU波特率）",
         "本次运行未写入任何数据，MCU的存储器保持运行前的内容（若之前的升级未完成，仍须重新完整升级）。"},
        {"--fail-xdata-packet", {"2", "--load", firmware}, "升级失败：Xdata第2包重发3次仍然失败（步骤：写Xdata，第2包/共6包）",
         "MCU的存储器已被部分写入（Xdata只写入了前256字节（可能到384字节），Flash未被改动），必须重新运行升级！"},
    };
    int com = 61;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        ASSERT_TRUE(start(com++, QStringList{QLatin1String(c.option)} + c.extra));
        clickUpgrade();
        ASSERT_TRUE(waitForEnd()) << log().join('\n').toStdString();
        EXPECT_EQ(failureLine().section(QStringLiteral("；"), 0, 0), QString::fromUtf8(c.failure))
            << log().join('\n').toStdString();
        expectIdle();
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_TRUE(dialogs.shown[0].text.startsWith(QString::fromUtf8(c.failure)));
        EXPECT_EQ(failureLine().section(QStringLiteral("；"), 1), QString::fromUtf8(c.memory));
        ASSERT_TRUE(sim->stop());
        EXPECT_EQ(dumped("flash.bin"), oldFirmware) << "no case may change the FLASH";
        sim.reset();
        form.reset();
        dialogs.shown.clear();
    }
}

// 停止 in the middle of the FLASH: the run ends there; the loader holds what it got so far.
TEST_F(McuUpgradeFaults, StopInTheMiddle)
{
    ASSERT_TRUE(start(64, {"--reply-delay", "20"}, 8000));
    clickUpgrade();
    ASSERT_TRUE(waitFor([this] { return inFlashAt(5); }, kRunMs));
    form->btnStop->click();
    EXPECT_TRUE(failureLine().startsWith(QStringLiteral("升级失败：用户停止（步骤：写Flash，第"))) << failureLine().toStdString();
    // The packet in flight is perhaps written: the loader may have stored it.
    const DeviceMemory memory = form->Upgrade.LastVerdict()->memory;
    EXPECT_EQ(memory.flashMaybeBytes, memory.flashBytes + 128);
    EXPECT_TRUE(failureLine().contains(QStringLiteral("（可能到%1字节）").arg(memory.flashMaybeBytes))) << failureLine().toStdString();
    expectIdle();
    const int packet = form->Upgrade.Progress().done;
    settle(300);
    EXPECT_EQ(form->Upgrade.Progress().done, packet) << "the Ack of the packet in flight moves nothing";
    ASSERT_TRUE(sim->stop());
    const QByteArray flash = dumped("flash.bin");
    EXPECT_EQ(flash.mid(8000), QByteArray(32768 - 8000, '\xFF')) << "the rest of the erased FLASH stays erased";
    const QByteArray image = pattern(8000, 2);
    EXPECT_EQ(flash.left(memory.flashBytes), image.left(memory.flashBytes));
    EXPECT_EQ(flash.mid(memory.flashMaybeBytes), QByteArray(32768 - memory.flashMaybeBytes, '\xFF'));
}

// A byte that reads back wrong fails the upgrade, naming its address.
TEST_F(McuUpgradeFaults, ReadBackFindsTheCorruptedByte)
{
    ASSERT_TRUE(start(65, {"--corrupt", "0x0105"}));
    clickUpgrade();
    ASSERT_TRUE(waitForEnd()) << log().join('\n').toStdString();
    EXPECT_EQ(failureLine().section(QStringLiteral("；"), 0, 0),
              QStringLiteral("升级失败：读回的数据与写入的不符，第一个不同的地址是 0x0105（步骤：校验Flash，第2包/共8包）"))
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

// Another program reading the port: the window names it and asks; no ends the run before anything
// is sent, with its verdict.
TEST_F(McuUpgradeFaults, OtherProgramsOnThePortAreNamedAndAskedAbout)
{
    ASSERT_TRUE(start(73, {}));
    form->btnSwitchClick(); // the reader comes first: an open port is held exclusively
    const DeviceReader cat(form->Comm1->CommName);
    ASSERT_TRUE(cat.open());
    form->btnSwitchClick();
    ASSERT_TRUE(form->Comm1->IsOpen());
    dialogs.messageAnswers = {MsgResult::Yes, MsgResult::No};
    form->Button20Click();
    EXPECT_FALSE(form->Upgrade.Running());
    ASSERT_EQ(dialogs.shown.size(), 3u) << dialogs.messages().join('\n').toStdString();
    EXPECT_EQ(dialogs.shown[1].text,
              QStringLiteral("该串口同时被其他程序打开：pid %1 (cat)\r它们可能读走MCU的应答，使升级失败。\r仍然要开始升级吗？")
                  .arg(cat.pid()));
    EXPECT_TRUE(dialogs.shown[2].text.startsWith(
        QStringLiteral("升级失败：串口同时被其他程序打开（pid %1 (cat)），升级未开始（步骤：握手）；本次运行未写入任何数据").arg(cat.pid())))
        << dialogs.shown[2].text.toStdString();
    expectIdle();
}

// A failed XDATA packet is sent again as it is, a few times; nothing of the FLASH is erased for
// it, and the verdict says the FLASH is as it was.
TEST_F(McuUpgradeFaults, FailedXdataPacketIsResentAndLeavesTheFlashAlone)
{
    ASSERT_TRUE(start(70, {"--fail-xdata-packet", "2"}));
    clickUpgrade();
    ASSERT_TRUE(waitForEnd()) << log().join('\n').toStdString();
    const QStringList lines = log();
    EXPECT_TRUE(lines.filter(QStringLiteral("擦除")).isEmpty()) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.count(QStringLiteral("PC :写入第2包（128bytes）数据。。")), 1 + UpgradeRun::kMaxXdataResends);
    EXPECT_TRUE(failureLine().contains(QStringLiteral("Flash未被改动"))) << failureLine().toStdString();
    EXPECT_EQ(form->Upgrade.LastVerdict()->memory.flash, DeviceMemory::Flash::AsFound);
}

// Closing the window mid-upgrade asks; yes stops the run and shows its verdict before closing.
TEST_F(McuUpgradeFaults, ClosingMidUpgradeAsksAndShowsTheVerdict)
{
    ASSERT_TRUE(start(71, {"--reply-delay", "20"}, 8000));
    form->show();
    clickUpgrade();
    ASSERT_TRUE(waitFor([this] { return inFlashAt(10); }, kRunMs)) << log().join('\n').toStdString();
    dialogs.messageAnswers.push_back(MsgResult::Yes);
    EXPECT_TRUE(form->close());
    ASSERT_EQ(dialogs.shown.size(), 2u) << "the question, then the verdict";
    EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Warning);
    EXPECT_TRUE(dialogs.shown[1].text.startsWith(QStringLiteral("升级失败：窗口被关闭（步骤：写Flash，第")))
        << dialogs.shown[1].text.toStdString();
    EXPECT_TRUE(dialogs.shown[1].text.contains(QStringLiteral("必须重新运行升级！")));
    EXPECT_TRUE(log().last().startsWith(QStringLiteral("耗时：")));
    EXPECT_FALSE(form->Upgrade.Running());
}

// A retry on the same port after a run that left the FLASH half written says so, even though
// the retry itself fails before writing anything.
TEST_F(McuUpgradeFaults, RetryAfterAHalfWrittenFlashSaysSo)
{
    ASSERT_TRUE(start(72, {"--silent-after", "100"}, 30000));
    clickUpgrade();
    ASSERT_TRUE(waitForEnd()) << log().join('\n').toStdString();
    EXPECT_TRUE(failureLine().contains(QStringLiteral("写Flash"))) << failureLine().toStdString();
    clickUpgrade();
    ASSERT_TRUE(waitForEnd()) << log().join('\n').toStdString();
    const QString retry = failureLine();
    EXPECT_TRUE(retry.contains(QStringLiteral("（步骤：设置MCU波特率）"))) << retry.toStdString();
    EXPECT_FALSE(retry.contains(QStringLiteral("未被改动"))) << retry.toStdString();
    EXPECT_TRUE(retry.contains(QStringLiteral("Flash已被擦除，只写入了前"))) << retry.toStdString();

    // Once the port was closed and opened again the run cannot know what happened before: it
    // says that it wrote nothing, not that the board is untouched.
    form->btnSwitchClick();
    form->btnSwitchClick();
    ASSERT_TRUE(form->Comm1->IsOpen());
    clickUpgrade();
    ASSERT_TRUE(waitForEnd()) << log().join('\n').toStdString();
    const QString reopened = failureLine();
    EXPECT_TRUE(reopened.contains(QStringLiteral("（步骤：设置MCU波特率）"))) << reopened.toStdString();
    EXPECT_FALSE(reopened.contains(QStringLiteral("未被改动"))) << reopened.toStdString();
    EXPECT_TRUE(reopened.endsWith(QStringLiteral("本次运行未写入任何数据，MCU的存储器保持运行前的内容（若之前的升级未完成，仍须重新完整升级）。")))
        << reopened.toStdString();
}

// After a successful, verified upgrade neither 停止 nor an unplug reports a failure of it, and
// the time line counts the run, not the program.
TEST_F(McuUpgradeFaults, AfterSuccessStopAndUnplugReportNoFailure)
{
    QElapsedTimer wall;
    wall.start();
    ASSERT_TRUE(start(73, {}));
    clickUpgrade();
    ASSERT_TRUE(waitForEnd()) << log().join('\n').toStdString();
    ASSERT_EQ(form->Upgrade.LastVerdict()->outcome, UpgradeVerdict::Outcome::Verified) << log().join('\n').toStdString();
    const QString timeLine = log().last();
    const double seconds = timeLine.mid(3, timeLine.size() - 5).toDouble();
    EXPECT_GT(seconds, 0.0) << timeLine.toStdString();
    EXPECT_LT(seconds * 1000, wall.elapsed()) << timeLine.toStdString();

    const int lineCount = log().size();
    dialogs.shown.clear();
    form->btnStop->click();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(log().size(), lineCount);
    sim->kill();
    ASSERT_TRUE(waitFor([this] { return form->btnSwitch->text() == QStringLiteral("打开串口"); }));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("已断开"))) << "the device went away, told once";
    EXPECT_TRUE(log().filter(QStringLiteral("失败")).isEmpty()) << log().join('\n').toStdString();
}

// F2 with 一键升级 unchecked runs the upgrade to its end; unchecking the box during the run is
// refused and the run goes on.
TEST_F(McuUpgradeFaults, F2InManualModeAndUncheckingDuringTheRun)
{
    ASSERT_TRUE(start(74, {"--reply-delay", "5"}, 4000));
    form->CheckBox1->setChecked(false);
    form->CheckBox1Click();
    dialogs.messageAnswers.push_back(MsgResult::Yes);
    form->F2HotKey();
    ASSERT_TRUE(form->Upgrade.Running());
    ASSERT_TRUE(waitFor([this] { return inFlashAt(3); }, kRunMs)) << log().join('\n').toStdString();
    form->CheckBox1->setChecked(false);
    form->CheckBox1Click();
    EXPECT_TRUE(form->CheckBox1->isChecked());
    ASSERT_TRUE(waitForEnd()) << log().join('\n').toStdString();
    EXPECT_TRUE(form->Upgrade.LastVerdict()->Succeeded()) << log().join('\n').toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("MCU:升级成功!")));
}

// The user takes longer over the port-0 notice than the handshake's whole wait: nothing times
// out meanwhile, and the run goes on to success after OK.
TEST_F(McuUpgradeFaults, Port0NoticeMayWaitLongerThanAnyTimeout)
{
    ASSERT_TRUE(start(75, {"--port", "0"}));
    dialogs.whileMessageShown = [](const ScriptedDialogs::Shown &box) {
        if (box.caption == QStringLiteral("注意！"))
            settle(loader::kHandshakeTimeoutMs + 1000);
    };
    clickUpgrade();
    ASSERT_TRUE(waitForEnd()) << log().join('\n').toStdString();
    EXPECT_TRUE(form->Upgrade.LastVerdict()->Succeeded()) << log().join('\n').toStdString();
    EXPECT_EQ(log().count(QStringLiteral("PC :设置MCU波特率 ")), 1);
    EXPECT_EQ(form->ComboBox7->currentText(), QStringLiteral("auto"));
}

// A slow but live line: every answer byte by byte, 10 or 2 ms apart, at 115200. The confirmation
// is put together before its port number is read, and bytes still arriving keep each wait alive:
// the run succeeds without a retry.
TEST_F(McuUpgradeFaults, SlowButLiveLineIsNotSilent)
{
    int com = 76;
    for (const char *gap : {"10", "2"}) {
        SCOPED_TRACE(gap);
        ASSERT_TRUE(start(com++, {"--split-answers", gap}, 1000));
        clickUpgrade();
        ASSERT_TRUE(waitForEnd(120000)) << log().join('\n').toStdString();
        EXPECT_TRUE(form->Upgrade.LastVerdict()->Succeeded()) << log().join('\n').toStdString();
        EXPECT_TRUE(log().contains(QStringLiteral("MCU:ACK ok! My port num is: 1")));
        EXPECT_TRUE(log().filter(QStringLiteral("重试")).isEmpty()) << log().join('\n').toStdString();
        EXPECT_EQ(form->Comm1->BaudRate, 115200) << "no port-0 fallback to auto";
        sim.reset();
        form.reset();
        dialogs.shown.clear();
    }
}

// Implausible runs are questioned: a 1-byte FLASH image is doubted in the confirmation and a no
// sends nothing; with 写入后校验 off the verdict says that nothing was verified, even when the
// loader stored a wrong byte.
TEST_F(McuUpgradeFaults, ImplausibleRunsAreQuestioned)
{
    ASSERT_TRUE(start(78, {"--corrupt", "0x0005"}));
    form->Edit8->setText(dir.write(QStringLiteral("tiny.bin"), QByteArray(1, 'x')));
    dialogs.messageAnswers.push_back(MsgResult::No);
    form->Button20Click();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("Flash文件只有1字节"))) << dialogs.shown[0].text.toStdString();
    EXPECT_TRUE(dialogs.shown[0].text.contains(form->Comm1->CommName));
    EXPECT_FALSE(form->Upgrade.Running());
    EXPECT_TRUE(log().isEmpty()) << "nothing sent";

    form->Edit8->setText(dir.write(QStringLiteral("flash.bin"), pattern(2000, 2)));
    form->cbVerify->setChecked(false);
    clickUpgrade();
    ASSERT_TRUE(waitForEnd()) << log().join('\n').toStdString();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.shown[0].text.startsWith(QStringLiteral("升级成功！注意：未校验"))) << dialogs.shown[0].text.toStdString();
    EXPECT_EQ(form->Upgrade.LastVerdict()->outcome, UpgradeVerdict::Outcome::NotVerified);
}
