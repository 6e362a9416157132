// mcuflash against the simulated loader over a pseudo terminal, in real time: a one-key upgrade
// with a packet that fails once (its page erased and written again), ending with the loader's
// memory equal to the images; and the manual commands writing an image and reading it back.
#include "LoaderSimProcess.h"
#include "MemoLines.h"
#include "QtPrinters.h"
#include "ScriptedDialogs.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "main.h"

#include "Comm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace {

// The bound for each wait: the runs happen in real time over a pseudo terminal, so this limits how
// long a stuck test hangs.
constexpr int kTimeoutMs = 30000;

class McuUpgradeEndToEnd : public ::testing::Test {
protected:
    // dir is declared before settings, and members are built in declaration order, so the
    // temporary folder exists when the empty settings file is written into it.
    McuUpgradeEndToEnd() : settings(dir.write(QStringLiteral("mcuflash.ini"), "")) {}

    // The window on the simulator's terminal, port open.
    void openOn(const QString &device)
    {
        form = std::make_unique<TFrmMain>(settings, [] { return QStringList(); });
        const int index = form->ComboBox1->findText(device);
        // An ASSERT in this helper returns only from openOn; the test body still runs on after it.
        ASSERT_GE(index, 0) << "the simulator's terminal is in the port list";
        form->ComboBox1->setCurrentIndex(index);
        // ComboBox1Change is called by hand after setCurrentIndex, and btnSwitchClick then opens
        // the chosen port.
        form->ComboBox1Change();
        form->btnSwitchClick();
        ASSERT_TRUE(form->Comm1->IsOpen());
    }
    QString log() const { return LinesText(form->Memo3); }
    // logged matches whole lines, whereas log().contains matches any piece of the text.
    bool logged(const QString &line) const { return log().split(QLatin1Char('\n')).contains(line); }

    TempDir dir;
    QString settings;
    ScriptedDialogs dialogs;
    std::unique_ptr<TFrmMain> form;
};

} // namespace

TEST_F(McuUpgradeEndToEnd, OneKeyUpgradeRecoversAFailedPacketAndLeavesTheImagesInMemory)
{
    // Only the 768 bytes starting at 0xF400 of this file reach the loader, as the log line and the
    // XDATA dump check.
    const QByteArray xdataFile = pattern(0xF400 + 900, 1);
    // At 128 bytes a packet, 3000 bytes need 24 packets; the last one is padded to 3072 with 72
    // zero bytes.
    const QByteArray flashFile = pattern(3000, 2); // 24 packets, the last one filled up
    // --fail-packet 11 makes one FLASH packet fail once, and --dump has the simulator write its
    // memory into dir/memory when it stops.
    LoaderSimProcess sim({"--settings", settings, "--com", "41", "--fail-packet", "11", "--dump",
                          dir.file(QStringLiteral("memory"))});
    const QString device = sim.waitReady(41);
    ASSERT_FALSE(device.isEmpty());
    openOn(device);

    form->Edit7->setText(dir.write(QStringLiteral("xdata.bin"), xdataFile));
    form->Edit8->setText(dir.write(QStringLiteral("flash.bin"), flashFile));
    form->ComboBox7->setCurrentIndex(8); // 115200
    // One Yes is queued for the confirmation box that Button20Click shows.
    dialogs.messageAnswers.push_back(MsgResult::Yes);
    form->Button20Click();
    // "MCU:升级" begins both the success and the failure line, so this wait ends either way and the
    // checks below tell which it was.
    ASSERT_TRUE(waitFor([this] { return log().contains(QStringLiteral("MCU:升级")); }, kTimeoutMs)) << log().toStdString();

    const QStringList lines = log().split(QLatin1Char('\n'));
    EXPECT_TRUE(logged(QStringLiteral("MCU:升级成功!"))) << log().toStdString();
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("耗时："))) << log().toStdString();
    for (const char *line : {"MCU:ACK ok! My port num is: 1", "MCU:BaudRate set Successfully!",
                             "MCU:BaudRate test Successfully!", "PC :has written 768bytes to Xdata.",
                             "MCU:Erase Successfully!", "MUC:wirte flash error, Erase page 1", "擦除PAGE 2",
                             "PC :has written 3072bytes to Flash."})
        EXPECT_TRUE(logged(QString::fromUtf8(line))) << line;
    // Exactly one line holds "error": the injected failure, so no other packet failed.
    EXPECT_EQ(lines.filter(QStringLiteral("error")).size(), 1) << log().toStdString();
    // Packet 8 is sent twice because the whole of page 1 is written again from its first packet
    // after the erase.
    EXPECT_EQ(lines.count(QStringLiteral("PC :写入第8包（128bytes）数据。。")), 2) << "page 1 written again from packet 8";
    // After the run the port stays at the upgrade rate, and the baud box shows that rate but stays
    // disabled.
    EXPECT_EQ(form->Comm1->BaudRate, 115200);
    EXPECT_EQ(form->ComboBox2->currentText(), QStringLiteral("115200"));
    EXPECT_FALSE(form->ComboBox2->isEnabled());

    // The dump files exist only after the simulator has stopped, so stop must come before they are
    // read.
    ASSERT_TRUE(sim.stop());
    const QByteArray flash = dir.read(QStringLiteral("memory/flash.bin"));
    const QByteArray xdata = dir.read(QStringLiteral("memory/xdata.bin"));
    ASSERT_EQ(flash.size(), 32768);
    ASSERT_EQ(xdata.size(), 65536);
    EXPECT_TRUE(flash.left(3000) == flashFile) << "FLASH holds the image";
    EXPECT_EQ(flash.mid(3000, 72), QByteArray(72, '\0')) << "the last packet filled up with zero bytes";
    // Erased FLASH reads 0xFF beyond the padded 3072 bytes, while XDATA outside the window stays
    // zero.
    EXPECT_EQ(flash.mid(3072), QByteArray(32768 - 3072, '\xFF')) << "the rest stays erased";
    EXPECT_TRUE(xdata.left(768) == xdataFile.mid(0xF400, 768)) << "XDATA holds the window from 0xF400";
    EXPECT_EQ(xdata.mid(768), QByteArray(65536 - 768, '\0'));
    EXPECT_TRUE(logged(QStringLiteral("PC :校验成功：读回的Flash与写入的数据相符"))) << "read back by default";
    // The verify box is not touched here, so its default applies and the verdict reports the
    // read-back.
    ASSERT_EQ(dialogs.shown.size(), 2u) << "the confirmation, then the verdict";
    EXPECT_TRUE(dialogs.shown[1].text.startsWith(QStringLiteral("升级成功！Flash已读回校验，与写入的数据相符。\n耗时：")))
        << dialogs.shown[1].text.toStdString();
}

TEST_F(McuUpgradeEndToEnd, ManualCommandsWriteAnImageAndReadItBack)
{
    const QByteArray flashFile = pattern(300, 3); // 3 packets
    // The read-enable code is given to the simulator and is also appended to the ini before openOn
    // builds the window, so both use 5A.
    LoaderSimProcess sim({"--settings", settings, "--com", "42", "--read-enable-code", "5A"});
    const QString device = sim.waitReady(42);
    ASSERT_FALSE(device.isEmpty());
    QFile ini(settings);
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("[Loader]\r\nReadEnableCode=5A\r\n");
    ini.close();
    openOn(device);
    // Unchecking CheckBox1 and calling its click handler by hand turns one-key mode off, so each
    // manual button drives one step.
    form->CheckBox1->setChecked(false);
    form->CheckBox1Click();

    // Waits until some whole log line equals the given text.
    const auto answered = [this](const QString &line) {
        return waitFor([this, line] { return logged(line); }, kTimeoutMs);
    };
    form->Button11Click();
    ASSERT_TRUE(answered(QStringLiteral("ret:得到确认命令，停止发送0x00！"))) << log().toStdString();
    form->BtnErCodeClick();
    ASSERT_TRUE(answered(QStringLiteral("收到确认！"))) << log().toStdString();

    form->Edit2->setText(dir.write(QStringLiteral("image.bin"), flashFile));
    form->BtnWriteDataClick();
    // The write is finished when Link.Writing drops; 300 bytes in 128-byte packets make 3 packets,
    // so PacketIndex ends at 3.
    ASSERT_TRUE(waitFor([this] { return !form->Link.Writing; }, kTimeoutMs)) << log().toStdString();
    EXPECT_EQ(form->Transfer.PacketIndex, 3);

    form->Button9Click();
    form->BtnEnableReadClick();
    ASSERT_TRUE(answered(QStringLiteral("收到确认！"))) << log().toStdString();
    form->Edit3->setText(QStringLiteral("0x0100"));
    form->Edit4->setText(QStringLiteral("44"));
    form->BtnReadDataClick();
    // The window compares the bytes it reads back with the image it wrote and logs that they
    // agree; no dialog is shown at any step.
    ASSERT_TRUE(answered(QStringLiteral("读出数据和写入的数据相符！"))) << log().toStdString();
    EXPECT_TRUE(LinesText(form->Memo1).startsWith(QStringLiteral("FF 30 82 00 01 00"))) << LinesText(form->Memo1).toStdString();
    EXPECT_TRUE(dialogs.shown.empty());
}

// A loader that answers slowly is waited for: there are no timeouts.
TEST_F(McuUpgradeEndToEnd, SlowAnswersAreWaitedFor)
{
    // --reply-delay 300 holds back each answer by 300 ms, which tests that the window waits for it
    // and does not give up.
    LoaderSimProcess sim({"--settings", settings, "--com", "43", "--reply-delay", "300"});
    const QString device = sim.waitReady(43);
    ASSERT_FALSE(device.isEmpty());
    openOn(device);
    form->CheckBox1->setChecked(false);
    form->CheckBox1Click();
    form->Button11Click();
    // The handshake has to be over before Button16Click, so the timer below measures only that
    // command's answer.
    ASSERT_TRUE(waitFor([this] { return !form->Link.Handshaking; }, kTimeoutMs)) << log().toStdString();

    QElapsedTimer clock;
    clock.start();
    form->Button16Click();
    ASSERT_TRUE(waitFor([this] { return logged(QStringLiteral("收到确认！")); }, kTimeoutMs)) << log().toStdString();
    // At least 300 ms shows that the confirmation came only after the delayed answer.
    EXPECT_GE(clock.elapsed(), 300);
}
