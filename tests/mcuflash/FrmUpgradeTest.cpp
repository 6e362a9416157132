// The one-key upgrade through TFrmMain under the offscreen platform: the start checks and the
// confirmation, the handshake at 9600 baud, the port 0 limit, a whole run with its frames on the
// line (a failed packet among them), the crystal check, F2 in either mode, a second click and
// the mode switch during a run, closing the window during a run, and what the window shows
// after a run has ended.
#include "DownloadWindow.h"
#include "EventLoop.h"
#include "Tick.h"

#include <QApplication>
#include <QProgressBar>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <termios.h>

namespace {

QByteArray counting(int count)
{
    QByteArray bytes(count, '\0');
    for (int i = 0; i < count; ++i)
        bytes[i] = char(i);
    return bytes;
}

speed_t lineSpeed(const PtyPair &pty)
{
    termios settings{};
    tcgetattr(pty.masterFd(), &settings);
    return cfgetospeed(&settings);
}

class McuFrmUpgrade : public DownloadWindow {
protected:
    McuFrmUpgrade()
    {
        xdataFile = counting(0xF400) + QByteArray(768, '\x3C');
        form.Edit7->setText(dir.write(QStringLiteral("xdata.bin"), xdataFile));
        form.Edit8->setText(dir.write(QStringLiteral("flash.bin"), QByteArray(1000, '\x5A')));
    }
    // Starts the run, confirming the question that names the images and the port; the boxes
    // shown so far are forgotten. Sync bytes go out only while the event loop runs.
    void start()
    {
        dialogs.shown.clear();
        dialogs.messageAnswers.push_back(MsgResult::Yes);
        form.Button20Click();
        ASSERT_FALSE(dialogs.shown.empty());
        EXPECT_TRUE(dialogs.shown[0].text.startsWith(QStringLiteral("一键升级将擦除MCU的Flash并写入新的固件")));
        ASSERT_TRUE(form.Upgrade.Running());
        dialogs.shown.clear();
    }
    // The loader's answers up to the FLASH image's first packet on the line.
    void runToFlash()
    {
        start();
        receive(QByteArray("OK\x01", 3));
        receive(loaderFrame("03 81 00 04"));
        receive(counting(256));
        for (int k = 0; k < 7; ++k)
            ack();
        pty.read(5 + 4 + 6 * 136 + 5 + 136);
    }
    void ack(uint8_t status = 0) { receive(loaderFrame(status ? "03 80 01 00" : "03 80 00 00")); }
    // The header of the next image packet on the line.
    QString packetHeader() { return BytesToHex(pty.read(136).left(7)); }

    QByteArray xdataFile;
};

} // namespace

TEST_F(McuFrmUpgrade, StartChecksTheFilesThenThePort)
{
    struct Case {
        const char *name;
        std::function<void(TFrmMain &)> setUp;
        const char *message;
        QPushButton *focus;
    };
    const Case cases[] = {
        {"no Xdata file", [this](TFrmMain &f) { f.Edit7->setText(dir.file("none.bin")); },
         "指定的写入Xdata文件不存在\r请重新选择bin文件！", form.Button18},
        {"no Flash file", [this](TFrmMain &f) { f.Edit8->setText(dir.file("none.bin")); },
         "指定的写入Flash文件不存在\r请重新选择bin文件！", form.Button19},
        {"Flash file beyond the 32 pages of FLASH",
         [this](TFrmMain &f) { f.Edit8->setText(dir.write("big.bin", QByteArray(32769, 'x'))); },
         "指定的Flash文件不能用于升级：\r{dir}big.bin\r大于32768个字节\r请重新选择bin文件！", form.Button19},
        {"empty Flash file", [this](TFrmMain &f) { f.Edit8->setText(dir.write("empty.bin", QByteArray())); },
         "指定的Flash文件不能用于升级：\r{dir}empty.bin\r是空文件\r请重新选择bin文件！", form.Button19},
        {"empty Xdata file", [this](TFrmMain &f) { f.Edit7->setText(dir.write("empty.bin", QByteArray())); },
         "指定的Xdata文件不能用于升级：\r{dir}empty.bin\r是空文件\r请重新选择bin文件！", form.Button18},
        {"Xdata file without its window at 0xF400",
         [this](TFrmMain &f) { f.Edit7->setText(dir.write("short.bin", QByteArray(0xF400, 'x'))); },
         "指定的Xdata文件不能用于升级：\r{dir}short.bin\r不含0xF400之后的Xdata数据\r请重新选择bin文件！", form.Button18},
        {"Xdata file beyond 64 KiB",
         [this](TFrmMain &f) { f.Edit7->setText(dir.write("huge.bin", QByteArray(65537, 'x'))); },
         "指定的Xdata文件不能用于升级：\r{dir}huge.bin\r大于65536个字节\r请重新选择bin文件！", form.Button18},
        {"a folder in place of the Flash file", [this](TFrmMain &f) { f.Edit8->setText(dir.file("x").chopped(1)); },
         "指定的文件是一个文件夹，不是文件：\r{dir}\r请重新选择bin文件！", form.Button19},
        {"port closed", [](TFrmMain &f) { f.ComboBox2->setCurrentText("115200"); }, "请先打开串口！", form.btnSwitch},
    };
    form.show();
    QApplication::setActiveWindow(&form);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString edit7 = form.Edit7->text();
        const QString edit8 = form.Edit8->text();
        dialogs.shown.clear();
        c.setUp(form);
        form.Button20Click();
        EXPECT_EQ(dialogs.messages(), QStringList{QString::fromUtf8(c.message).replace(
                                          QStringLiteral("{dir}"), dir.file(QStringLiteral("x")).chopped(1))});
        if (c.focus != form.btnSwitch) {
            EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Warning) << "a refusal of a file carries its icon";
        }
        EXPECT_TRUE(c.focus->hasFocus());
        EXPECT_FALSE(form.Comm1->IsOpen());
        EXPECT_FALSE(form.Upgrade.Running());
        EXPECT_TRUE(LinesText(form.Memo3).isEmpty());
        form.Edit7->setText(edit7);
        form.Edit8->setText(edit8);
    }
    EXPECT_EQ(form.ComboBox2->currentText(), QStringLiteral("115200")) << "whatever the baud list shows";
}

TEST_F(McuFrmUpgrade, HandshakeRunsAt9600)
{
    form.ComboBox2->setCurrentText(QStringLiteral("115200"));
    form.ComboBox2Change();
    open();
    ASSERT_EQ(lineSpeed(pty), speed_t(B115200));
    start();
    EXPECT_TRUE(form.Comm1->IsOpen());
    EXPECT_EQ(lineSpeed(pty), speed_t(B9600));
    EXPECT_EQ(form.Comm1->BaudRate, 9600);
    EXPECT_EQ(form.ComboBox2->currentText(), QStringLiteral("9600"));
    EXPECT_FALSE(form.ComboBox2->isEnabled());
    EXPECT_EQ(form.Upgrade.Progress().step, UpgradeStep::Handshake);
    EXPECT_EQ(logLines(), QStringList{"PC :发出握手信号"});
    QByteArray sync;
    ASSERT_TRUE(pumpUntil([&] {
        sync += pty.read(1, 10);
        return sync.size() >= 4;
    }));
    EXPECT_EQ(BytesToHex(sync.left(4)), QStringLiteral("00 40 80 C0"));
}

TEST_F(McuFrmUpgrade, LoaderOnPortZeroGetsAtMost19200)
{
    form.ComboBox7->setCurrentIndex(8);
    open();
    start();
    receive(QByteArray("OK\0", 3));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              QStringLiteral("波特率设定有误\r MCU的串口0支持小于等于19200的波特率\rMCU的波特率将被设置为默认值"));
    EXPECT_EQ(dialogs.shown[0].caption, QStringLiteral("注意！"));
    EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Warning);
    EXPECT_EQ(form.ComboBox7->currentText(), QStringLiteral("auto"));
    EXPECT_EQ(sentHex(5), QStringLiteral("FF 02 01 00 03"));
    EXPECT_EQ(logLines().mid(1), (QStringList{"MCU:ACK ok! My port num is: 0", "PC :设置MCU波特率 "}));

    form.btnStopClick();
    form.ComboBox7->setCurrentIndex(5);
    start();
    receive(QByteArray("OK\0", 3));
    EXPECT_TRUE(dialogs.shown.empty()) << "19200 is allowed";
    EXPECT_EQ(sentHex(5), QStringLiteral("FF 02 01 05 06"));
}

TEST_F(McuFrmUpgrade, WholeRunWithAFailedPacketThroughTheWindow)
{
    ManualTick clock(50000);
    form.cbVerify->setChecked(false);
    form.Edit8->setText(dir.write(QStringLiteral("flash.bin"), QByteArray(2000, '\x5A'))); // 16 packets
    form.ComboBox7->setCurrentIndex(8);
    open();
    start();
    receive(QByteArray("OK\x01", 3));
    EXPECT_EQ(sentHex(5), QStringLiteral("FF 02 01 08 0B"));
    receive(loaderFrame("03 81 00 08"));
    EXPECT_EQ(lineSpeed(pty), speed_t(B115200));
    EXPECT_EQ(form.ComboBox2->currentText(), QStringLiteral("115200"));
    EXPECT_EQ(sentHex(4), QStringLiteral("FF 01 02 03"));

    receive(counting(100));
    receive(counting(256).mid(100));
    for (int k = 0; k < 6; ++k) {
        const QByteArray packet = pty.read(136);
        EXPECT_EQ(BytesToHex(packet.left(4)), QStringLiteral("FF 85 04 02"));
        EXPECT_EQ(packet.mid(7, 128), xdataFile.mid(0xF400 + k * 128, 128));
        ack();
    }
    EXPECT_EQ(sentHex(5), QStringLiteral("FF 02 05 00 07"));
    ack();
    for (int k = 0; k < 11; ++k) {
        EXPECT_EQ(BytesToHex(pty.read(136).left(4)), QStringLiteral("FF 85 06 01"));
        ack();
    }
    EXPECT_EQ(packetHeader(), QStringLiteral("FF 85 06 01 05 80 80")) << "packet 11";
    ack(1);
    EXPECT_EQ(sentHex(6), QStringLiteral("FF 03 0A 04 00 0D")) << "page 2 erased; the packet waits for its Ack";
    EXPECT_EQ(logLines().mid(logLines().size() - 2),
              (QStringList{"MUC:wirte flash error, Erase page 1", "擦除PAGE 2"}));
    ack();
    for (int k = 8; k < 16; ++k) {
        EXPECT_EQ(packetHeader(), QStringLiteral("FF 85 06 01 %1 %2 80")
                                      .arg(k * 128 >> 8, 2, 16, QLatin1Char('0'))
                                      .arg(k * 128 & 0xFF, 2, 16, QLatin1Char('0'))
                                      .toUpper());
        ack();
    }
    EXPECT_EQ(sentHex(4), QStringLiteral("FF 01 07 06"));
    clock.advance(4321);
    receive("FF 03 80 00 00 83");

    const QStringList lines = logLines();
    for (const char *line : {"PC :发出握手信号", "MCU:ACK ok! My port num is: 1", "PC :设置MCU波特率 ",
                             "MCU:BaudRate set Successfully!", "PC :测试波特率", "MCU:BaudRate test Successfully!",
                             "file size: 63232bytes", "PC :write xdata!", "PC :has written 768bytes to Xdata.",
                             "PC:擦除Flash. ", "MCU:Erase Successfully!", "file size: 2000bytes", "PC:write flash!",
                             "PC :has written 2048bytes to Flash.", "PC :等待升级结束..", "MCU:升级成功!"})
        EXPECT_EQ(lines.count(QString::fromUtf8(line)), 1) << line;
    EXPECT_EQ(lines.last(), QStringLiteral("耗时：4.321秒！"));
    EXPECT_FALSE(form.Upgrade.Running());
    EXPECT_EQ(dialogs.messages(), QStringList{"升级成功！注意：未校验，写入的数据没有读回比较。\n耗时：4.321秒！"})
        << "the verdict says that nothing was verified";
    EXPECT_FALSE(form.tmrAnswer->isActive());

    // After the verdict the stop button and a lost device have nothing to report.
    const int lineCount = logLines().size();
    dialogs.shown.clear();
    form.btnStopClick();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(logLines().size(), lineCount);
}

TEST_F(McuFrmUpgrade, FailedCrystalCheckStopsTheRun)
{
    form.CheckBox5->setChecked(true);
    form.cbVerify->setChecked(false);
    open();
    start();
    receive(QByteArray("OK\x01", 3));
    receive(loaderFrame("03 81 00 04"));
    receive(counting(256));
    for (int k = 0; k < 7; ++k)
        ack();
    for (int k = 0; k < 8; ++k)
        ack();
    const QByteArray sent = pty.read(5 + 4 + 6 * 136 + 5 + 8 * 136 + 4);
    EXPECT_EQ(BytesToHex(sent.right(4)), QStringLiteral("FF 01 0B 0A")) << "in place of the end of upgrade";
    EXPECT_EQ(lastLog(), QStringLiteral("晶振校验.."));
    ack(1);
    const QStringList lines = logLines();
    EXPECT_EQ(lines[lines.size() - 3], QStringLiteral("MUC:Crystal Oscillator Verify error!"));
    EXPECT_EQ(lines[lines.size() - 2],
              QStringLiteral("升级失败：MCU报告晶振校验失败（步骤：晶振校验）；MCU的存储器：Xdata已写入，Flash已写入1024字节，未经读回校验。"));
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("耗时：")));
    EXPECT_TRUE(lineQuiet());
    EXPECT_EQ(form.Upgrade.LastVerdict()->step, UpgradeStep::VerifyCrystal);
    ASSERT_EQ(dialogs.shown.size(), 1u) << "the verdict";
    EXPECT_TRUE(dialogs.shown[0].text.startsWith(QStringLiteral("升级失败：MCU报告晶振校验失败")));
    EXPECT_FALSE(form.Upgrade.Running());
    EXPECT_FALSE(form.Link.Handshaking || form.Link.Writing);
    EXPECT_FALSE(form.tmrAnswer->isActive() || form.tmrSync->isActive());
}

// F2 works from anywhere, so it asks before the FLASH is erased; only a yes starts the run.
TEST_F(McuFrmUpgrade, F2AsksBeforeStarting)
{
    form.Edit8->setText(dir.write(QStringLiteral("flash4k.bin"), QByteArray(4096, '\x5A')));
    open();
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    dialogs.messageAnswers.push_back(MsgResult::No);
    QTest::keyClick(form.Memo1, Qt::Key_F2);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Question);
    EXPECT_FALSE(form.Upgrade.Running());
    EXPECT_TRUE(logLines().isEmpty());

    dialogs.messageAnswers.push_back(MsgResult::Yes);
    QTest::keyClick(form.Memo1, Qt::Key_F2);
    EXPECT_EQ(dialogs.shown.size(), 2u);
    EXPECT_TRUE(form.Upgrade.Running());
}

// F2 in manual mode switches to the one-key mode and runs there: the handshake's answer reaches
// the run, not the manual handler.
TEST_F(McuFrmUpgrade, F2InManualModeRunsTheUpgrade)
{
    manualMode();
    open();
    dialogs.messageAnswers.push_back(MsgResult::Yes);
    form.F2HotKey();
    ASSERT_TRUE(form.Upgrade.Running());
    EXPECT_TRUE(form.CheckBox1->isChecked());
    EXPECT_TRUE(form.Button20->isEnabled());
    pty.read(64, 100); // sync bytes, if any went out
    receive(QByteArray("OK\x01", 3));
    EXPECT_EQ(form.Upgrade.Progress().step, UpgradeStep::SetBaud);
    EXPECT_EQ(BytesToHex(pty.read(5).right(5)), QStringLiteral("FF 02 01 00 03"));
}

// During a run neither a second click nor the mode switch disturbs it: each says a run is going
// on, and the run goes on.
TEST_F(McuFrmUpgrade, SecondClickAndModeSwitchDuringARunSayARunIsGoingOn)
{
    open();
    runToFlash();
    const int lineCount = logLines().size();
    form.Button20Click();
    form.F2HotKey();
    form.CheckBox1->setChecked(false);
    form.CheckBox1Click();
    ASSERT_EQ(dialogs.shown.size(), 3u);
    for (const auto &box : dialogs.shown)
        EXPECT_TRUE(box.text.startsWith(QStringLiteral("一键升级正在进行中（写Flash）"))) << box.text.toStdString();
    EXPECT_TRUE(form.CheckBox1->isChecked());
    EXPECT_FALSE(form.BtnWriteData->isEnabled());
    EXPECT_EQ(logLines().size(), lineCount) << "no restart";
    ack();
    EXPECT_EQ(packetHeader(), QStringLiteral("FF 85 06 01 00 80 80")) << "packet 1 follows";
}

// The notice that a run is going on follows the run's step and does not outlive the run: whether
// the user still has it open or not, it is closed before the verdict shows, so the verdict is
// the one box left.
TEST_F(McuFrmUpgrade, GoingOnNoticeFollowsTheRunAndClosesBeforeTheVerdict)
{
    form.cbVerify->setChecked(false);
    open();
    start();
    // The loader's answers up to the FLASH erase's, then to the 8 packets of the FLASH image and
    // to the end of the upgrade.
    const auto answerToFlash = [this] {
        receive(QByteArray("OK\x01", 3));
        receive(loaderFrame("03 81 00 04"));
        receive(counting(256));
        for (int k = 0; k < 7; ++k)
            ack();
    };
    const auto answerFlash = [this] {
        for (int k = 0; k < 8; ++k)
            ack();
        receive("FF 03 80 00 00 83");
    };
    const QString verdict = QStringLiteral("升级成功！注意：未校验，写入的数据没有读回比较。");
    QStringList openAtVerdict;
    dialogs.whileMessageShown = [&](const ScriptedDialogs::Shown &box) {
        if (box.text.startsWith(QStringLiteral("一键升级正在进行中"))) {
            answerToFlash(); // the run ends while the user has not yet closed the box
            answerFlash();
        } else if (box.text.startsWith(verdict)) {
            openAtVerdict = dialogs.openBoxes();
        }
    };
    form.Button20Click();
    form.F2HotKey();
    form.CheckBox1->setChecked(false);
    form.CheckBox1Click();
    EXPECT_EQ(dialogs.openBoxes().size(), 1) << "one box tells of the run, however often the user asks";
    if (form.Upgrade.Running()) {
        answerToFlash();
        ASSERT_EQ(dialogs.openBoxes().size(), 1);
        EXPECT_TRUE(dialogs.openBoxes()[0].startsWith(QStringLiteral("一键升级正在进行中（写Flash）")))
            << "the notice follows the step: " << dialogs.openBoxes()[0].toStdString();
        answerFlash();
    }

    ASSERT_FALSE(form.Upgrade.Running());
    ASSERT_EQ(form.Upgrade.LastVerdict()->outcome, UpgradeVerdict::Outcome::NotVerified);
    ASSERT_EQ(openAtVerdict.size(), 1) << openAtVerdict.join(QLatin1String(" | ")).toStdString();
    EXPECT_TRUE(openAtVerdict[0].startsWith(verdict)) << openAtVerdict[0].toStdString();
    EXPECT_TRUE(dialogs.openBoxes().isEmpty());
}

// The confirmation names the images and the port; an image too small for its area is doubted
// there, and a no leaves the device alone.
TEST_F(McuFrmUpgrade, ConfirmationNamesImagesAndPortAndDoubtsATinyImage)
{
    open();
    form.Edit8->setText(dir.write(QStringLiteral("tiny.bin"), QByteArray(1, 'x')));
    dialogs.messageAnswers.push_back(MsgResult::No);
    form.Button20Click();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    const QString text = dialogs.shown[0].text;
    EXPECT_TRUE(text.contains(form.Edit7->text()));
    EXPECT_TRUE(text.contains(QStringLiteral("tiny.bin")));
    EXPECT_TRUE(text.contains(QStringLiteral("串口：") + form.Comm1->CommName));
    EXPECT_TRUE(text.contains(QStringLiteral("Flash文件只有1字节，不到一个PAGE"))) << text.toStdString();
    EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Warning);
    EXPECT_FALSE(form.Upgrade.Running());
    EXPECT_TRUE(lineQuiet());
}

// A new refusal does not stand beside the last run's verdict in the progress bar.
TEST_F(McuFrmUpgrade, ProgressBarIsClearedForANewStart)
{
    open();
    start();
    form.btnStopClick();
    EXPECT_EQ(form.pbProgress->format(), QStringLiteral("升级失败"));
    form.Edit8->setText(dir.file(QStringLiteral("none.bin")));
    form.Button20Click();
    EXPECT_TRUE(form.pbProgress->format().isEmpty());
    EXPECT_EQ(form.pbProgress->value(), 0);
}

// Closing the window during a run asks; no keeps window and run; yes stops the run, shows its
// verdict, and closes.
TEST_F(McuFrmUpgrade, ClosingDuringARunAsksAndShowsTheVerdict)
{
    open();
    form.show();
    runToFlash();
    dialogs.messageAnswers.push_back(MsgResult::No);
    EXPECT_FALSE(form.close());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("确定要停止升级并关闭吗")));
    EXPECT_TRUE(form.Upgrade.Running());
    EXPECT_TRUE(form.isVisible());

    dialogs.messageAnswers.push_back(MsgResult::Yes);
    EXPECT_TRUE(form.close());
    ASSERT_EQ(dialogs.shown.size(), 3u);
    EXPECT_TRUE(dialogs.shown[2].text.startsWith(QStringLiteral("升级失败：窗口被关闭（步骤：写Flash，第0包/共8包）；")))
        << dialogs.shown[2].text.toStdString();
    EXPECT_TRUE(logLines().filter(QStringLiteral("升级失败：窗口被关闭")).size() == 1);
    EXPECT_FALSE(form.Upgrade.Running());
}

// A run that ends while the close question is open: its verdict does not stand on top of the
// question but follows it, alone, saying what the run did; the answer still decides whether the
// window closes.
TEST_F(McuFrmUpgrade, ARunEndingDuringTheCloseQuestionShowsItsVerdictAfterIt)
{
    const QString verdict = QStringLiteral("升级成功！注意：未校验，写入的数据没有读回比较。");
    for (const MsgResult answer : {MsgResult::No, MsgResult::Yes}) {
        SCOPED_TRACE(answer == MsgResult::Yes ? "yes" : "no");
        form.cbVerify->setChecked(false);
        if (!form.Comm1->IsOpen())
            open();
        form.show();
        runToFlash();
        QStringList openWhileAsked;
        QStringList openAtVerdict;
        dialogs.whileMessageShown = [&](const ScriptedDialogs::Shown &box) {
            if (box.text.contains(QStringLiteral("确定要停止升级并关闭吗"))) {
                for (int k = 0; k < 8; ++k)
                    ack();
                receive("FF 03 80 00 00 83");
                openWhileAsked = dialogs.openBoxes();
            } else if (box.text.startsWith(verdict)) {
                openAtVerdict = dialogs.openBoxes();
            }
        };
        dialogs.messageAnswers.push_back(answer);
        EXPECT_EQ(form.close(), answer == MsgResult::Yes);
        dialogs.whileMessageShown = nullptr;

        EXPECT_FALSE(form.Upgrade.Running());
        ASSERT_EQ(openWhileAsked.size(), 1) << openWhileAsked.join(QLatin1String(" | ")).toStdString();
        EXPECT_EQ(openWhileAsked[0], QStringLiteral("一键升级已结束（升级成功），结果在此框关闭后显示。\r确定要关闭吗？"))
            << "the question no longer tells of a run going on";
        ASSERT_EQ(dialogs.shown.size(), 2u);
        EXPECT_TRUE(dialogs.shown[1].text.startsWith(verdict)) << dialogs.shown[1].text.toStdString();
        ASSERT_EQ(openAtVerdict.size(), 1) << "the verdict stands alone";
        EXPECT_TRUE(dialogs.openBoxes().isEmpty());
        EXPECT_EQ(form.isVisible(), answer != MsgResult::Yes);
    }
}

TEST_F(McuFrmUpgrade, F2StartsTheUpgradeEvenWithItsButtonDisabled)
{
    manualMode();
    ASSERT_FALSE(form.Button20->isEnabled());
    form.Edit7->setText(dir.file(QStringLiteral("none.bin")));
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(form.Memo1, Qt::Key_F2);
    EXPECT_EQ(dialogs.messages(), QStringList{"指定的写入Xdata文件不存在\r请重新选择bin文件！"});
}

// The port does not open again after the loader's rate change (here its device path has gone):
// the window shows the port closed, the run stops with its lines, and the user can open the port
// again by hand.
TEST_F(McuFrmUpgrade, FailedReopenLeavesAConsistentClosedWindow)
{
    const QString link = dir.file(QStringLiteral("port-link"));
    ASSERT_TRUE(QFile::link(pty.devicePath(), link));
    form.Comm1->CommName = link;
    open();
    start();
    receive(QByteArray("OK\x01", 3));
    ASSERT_TRUE(QFile::remove(link));
    receive(loaderFrame("03 81 00 08"));

    EXPECT_EQ(form.btnSwitch->text(), QStringLiteral("打开串口"));
    EXPECT_FALSE(form.Comm1->IsOpen());
    EXPECT_TRUE(form.ComboBox1->isEnabled());
    EXPECT_TRUE(form.ComboBox2->isEnabled());
    EXPECT_FALSE(form.btnSend->isEnabled());
    EXPECT_FALSE(form.Upgrade.Running());
    EXPECT_FALSE(form.Link.Handshaking || form.Link.Writing);
    EXPECT_FALSE(form.tmrAnswer->isActive());
    const QStringList lines = logLines();
    EXPECT_TRUE(lines[lines.size() - 3].startsWith(QStringLiteral("串口重新打开失败："))) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[lines.size() - 2],
              QStringLiteral("升级失败：串口未能以新的波特率重新打开（步骤：设置MCU波特率）；本次运行未写入任何数据，MCU的存储器保持运行前的内容（若之前的升级未完成，仍须重新完整升级）。"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    dialogs.shown.clear();
    EXPECT_FALSE(form.PortOpened());
    EXPECT_EQ(dialogs.messages(), QStringList{"请先打开串口！"});

    ASSERT_TRUE(QFile::link(pty.devicePath(), link));
    form.btnSwitchClick();
    EXPECT_TRUE(form.Comm1->IsOpen()) << "opened again by hand";
    EXPECT_EQ(form.btnSwitch->text(), QStringLiteral("关闭串口"));
}
