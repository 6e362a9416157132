// TFrmMain driven through its handlers under the offscreen platform: controls and initial
// values, port list and switch, receive display rules and routing, sending and counting, sync
// bytes, saving, clearing, hot keys and the about box. The port is a pseudo terminal named in
// the tool's settings file; the test plays the loader on its other side.
#include "BuildInfo.h"
#include "Comm.h"
#include "HexText.h"
#include "MemoLines.h"
#include "PtyPair.h"
#include "ScriptedDialogs.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "main.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <termios.h>

namespace {

// Expected tails of log lines in Memo3, compared with lastLog(). The tests use them for three
// cases: a chunk that ends the handshake, a chunk that is not a command response, and a frame with
// a bad check. "FF 03 80 00 00 84" is refused where "FF 03 80 00 00 83" passes; the two differ
// only in their last byte.
const QString kConfirmLog = QStringLiteral("ret:得到确认命令，停止发送0x00！");
const QString kNotResponseLog = QStringLiteral("ret:收到的数据不是MCU的命令响应！");
const QString kBadCheckLog = QStringLiteral("ret:数据检验出错，检验码不对！");

// Writes mcuflash.ini in dir with a [Ports] section holding Port0, Port1, … in list order, with CR
// LF line ends, and returns the file's full path. For {"/dev/pts/loader"} the text is
// "[Ports]\r\nPort0=/dev/pts/loader\r\n". An empty list leaves only the section header. The name
// is always the same, so a later call overwrites the file a running form already reads; that is
// how the tests add or drop ports mid-test.
QString settingsWithPorts(const TempDir &dir, const QStringList &ports)
{
    QByteArray text = "[Ports]\r\n";
    for (int i = 0; i < ports.size(); ++i)
        text += "Port" + QByteArray::number(i) + "=" + ports[i].toLocal8Bit() + "\r\n";
    return dir.write(QStringLiteral("mcuflash.ini"), text);
}

// Each test gets a fresh pseudo terminal as the only port in the settings file. The system list
// starts empty, so the pseudo terminal is the only entry and is chosen at start.
class McuFrmMainTest : public ::testing::Test {
protected:
    // The lambda reads systemPorts on every call, not once. Assigning to systemPorts later changes
    // what the form sees at its next device change.
    McuFrmMainTest()
        : settingsPath(settingsWithPorts(dir, {pty.devicePath()})),
          form(settingsPath, [this] { return systemPorts; })
    {
    }

    // An ASSERT inside a void helper only returns from the helper. The calling test goes on and
    // still reports the failure.
    void open()
    {
        // The port starts closed, so one click opens it. Calling open() on an open port would
        // close it and fail the check.
        form.btnSwitchClick();
        ASSERT_TRUE(form.Comm1->IsOpen());
    }
    // The user drives the loader by hand (the one-key upgrade is the mode at start).
    void manualMode()
    {
        // Setting the box does not run its handler here. These tests call each handler directly
        // after changing a control's state.
        form.CheckBox1->setChecked(false);
        form.CheckBox1Click();
    }
    // Parses spaced hex into bytes and hands them to the receive handler as one chunk, without the
    // port. "FF 03 80 00 00 83" is 6 bytes and adds 6 to RxCount.
    void receive(const char *hex) { form.Comm1ReceiveData(HexToBytes(QString::fromLatin1(hex))); }
    // Only the tail of Memo3's last line is compared, so the tests need not know anything put
    // before it on that line.
    QString lastLog() const { return LastLineTail(form.Memo3); }
    // What the program sent, as hexadecimal; nothing more may follow within a short wait.
    QString sentHex(int count)
    {
        const QByteArray bytes = pty.read(count);
        EXPECT_TRUE(pty.read(1, 50).isEmpty()) << "more bytes than expected on the line";
        // The bytes come back as upper-case hex pairs separated by single spaces, e.g. "00 40 80".
        return BytesToHex(bytes);
    }

    // Members are built in declaration order. dir and pty exist before settingsPath is computed
    // from them, and the scripted dialogs exist before the form is built and outlive it.
    // Reordering these members would break the fixture's constructor.
    TempDir dir;
    PtyPair pty;
    QStringList systemPorts;
    QString settingsPath;
    // Records every dialog the form shows (text, caption, icon, kind) and answers from the queued
    // messageAnswers and fileAnswers. A file or folder dialog with no queued answer acts as
    // cancelled.
    ScriptedDialogs dialogs;
    TFrmMain form;
};

} // namespace

TEST_F(McuFrmMainTest, ControlsStartWithTheirCaptionsAndValues)
{
    // Title and client size are fixed values. A change to either in the form must be matched here.
    EXPECT_EQ(form.windowTitle(), QStringLiteral("ZT7系列MCU串口工具 v2.3"));
    EXPECT_EQ(form.centralWidget()->size(), QSize(887, 556));

    // Name and caption for each push button, looked up by object name. A renamed object fails the
    // lookup before its caption is checked.
    const std::pair<const char *, const char *> buttons[] = {
        {"btnSwitch", "打开串口"}, {"Button6", "清空接收区"},   {"BtnSaveData", "保存数据"},
        {"BtnChangeDir", "更改路径"}, {"Button1", "清空发送区"}, {"btnSend", "手动发送"},
        {"Button3", "选择发送文件"}, {"Button4", "发送文件"},    {"Button5", "计数清零"},
        {"Button9", "清空Log"},      {"Button12", "清空All"},
    };
    for (const auto &[name, caption] : buttons) {
        const auto *button = form.findChild<QPushButton *>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->text(), QString::fromUtf8(caption)) << name;
        // btnSend is the only button disabled at start; it waits for an open port.
        EXPECT_EQ(button->isEnabled(), QLatin1String(name) != QLatin1String("btnSend")) << name;
    }

    // CheckBox1 and cbLogToFile are not in this table. Their start states are covered by the tests
    // that use them.
    const std::tuple<const char *, const char *, bool> checks[] = {
        {"cbRecHex", "十六进制显示", true},   {"cbAutoClean", "自动清空", false},
        {"CheckBox4", "显示接收到的数据", true}, {"cbsendHex", "十六进制发送", true},
        {"cbAutoSend", "自动发送", false},    {"CheckBox2", "显示发送的数据", false},
        {"CheckBox3", "显示log信息", true},
    };
    for (const auto &[name, caption, checked] : checks) {
        const auto *box = form.findChild<QCheckBox *>(QLatin1String(name));
        ASSERT_NE(box, nullptr) << name;
        EXPECT_EQ(box->text(), QString::fromUtf8(caption)) << name;
        EXPECT_EQ(box->isChecked(), checked) << name;
    }

    // Every line edit is read-only. edPath starts at the home folder plus "/COMRec/", and its
    // trailing slash matters because saving appends a file name to it directly.
    const std::pair<const char *, QString> edits[] = {
        {"edPath", QDir::homePath() + QStringLiteral("/COMRec/")},
        {"edSendFile", QStringLiteral("还没有选择文件")},
        {"edRx", QStringLiteral("Rx:0")},
        {"edTx", QStringLiteral("Tx:0")},
    };
    for (const auto &[name, text] : edits) {
        const auto *edit = form.findChild<QLineEdit *>(QLatin1String(name));
        ASSERT_NE(edit, nullptr) << name;
        EXPECT_EQ(edit->text(), text) << name;
        EXPECT_TRUE(edit->isReadOnly()) << name;
    }

    const std::pair<const char *, const char *> labels[] = {
        {"lblPort", "端  口"}, {"lblBaud", "波特率"}, {"lblSend", "Data send:"},
        {"lblPeriod", "自动发送周期"}, {"lblMs", "毫秒"}, {"lblLog", "Log:"},
    };
    for (const auto &[name, caption] : labels) {
        const auto *label = form.findChild<QLabel *>(QLatin1String(name));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->text(), QString::fromUtf8(caption)) << name;
    }

    // "auto" is the first baud entry but cannot open a port. The default of 9600 is what Comm1
    // already holds.
    QStringList bauds;
    for (int i = 0; i < form.ComboBox2->count(); ++i)
        bauds << form.ComboBox2->itemText(i);
    EXPECT_EQ(bauds, (QStringList{"auto", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"}));
    EXPECT_EQ(form.ComboBox2->currentText(), QStringLiteral("9600"));
    EXPECT_FALSE(form.ComboBox2->isEditable());
    EXPECT_EQ(form.Comm1->BaudRate, 9600);
    // SpinEdit1 is the auto-send period in milliseconds. Its default of 1000 matches Timer1's
    // interval, and the range is 1 to 100000000.
    EXPECT_EQ(form.SpinEdit1->value(), 1000);
    EXPECT_EQ(form.SpinEdit1->minimum(), 1);
    EXPECT_EQ(form.SpinEdit1->maximum(), 100000000);
    EXPECT_TRUE(form.Memo1->isReadOnly());
    EXPECT_FALSE(form.Memo2->isReadOnly());
    EXPECT_FALSE(form.Memo2->tabChangesFocus());
    EXPECT_TRUE(form.Memo3->isReadOnly());
    // The two 32×32 pictures must differ as images. Only one is visible at a time, so the visible
    // one shows whether the port is open.
    EXPECT_FALSE(form.ImageOff->isHidden());
    EXPECT_TRUE(form.ImageOn->isHidden());
    EXPECT_EQ(form.ImageOff->pixmap().size(), QSize(32, 32));
    EXPECT_EQ(form.ImageOn->pixmap().size(), QSize(32, 32));
    EXPECT_NE(form.ImageOff->pixmap().toImage(), form.ImageOn->pixmap().toImage());
    // At start no chunk goes to the response handler; it only shows.
    EXPECT_FALSE(form.Link.RoutesToResponse());
    // TakeSyncByte consumes a byte, so this check advances the cycle for this form only. The sync
    // test shows the cycle 00, 40, 80, C0, then 00 again.
    EXPECT_EQ(form.Upgrade.TakeSyncByte(), 0x00) << "the sync byte cycle starts at 00";
    EXPECT_FALSE(form.tmrSync->isActive());
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_EQ(form.Timer1->interval(), 1000);
}

// The list is the system's ports first, in their order, then the settings file's entries. The
// first entry is chosen, and Comm1 takes the chosen name.
TEST(McuFrmMainPorts, ListFollowsDevicesAndSettingsFile)
{
    TempDir dir;
    PtyPair pty;
    ScriptedDialogs dialogs;
    QStringList system{"ttyS0", "ttyUSB0"};
    const QString settings = settingsWithPorts(dir, {pty.devicePath()});
    TFrmMain form(settings, [&system] { return system; });

    auto items = [&form] {
        QStringList list;
        for (int i = 0; i < form.ComboBox1->count(); ++i)
            list << form.ComboBox1->itemText(i);
        return list;
    };
    EXPECT_EQ(items(), (QStringList{"ttyS0", "ttyUSB0", pty.devicePath()}));
    EXPECT_EQ(form.ComboBox1->currentIndex(), 0);
    EXPECT_EQ(form.Comm1->CommName, QStringLiteral("ttyS0"));

    // Only ComboBox1Change passes the new index to Comm1; setting the index alone does not.
    form.ComboBox1->setCurrentIndex(2);
    form.ComboBox1Change();
    EXPECT_EQ(form.Comm1->CommName, pty.devicePath());
    form.WMDeviceChange(); // nothing came or went: the choice stays
    EXPECT_EQ(form.ComboBox1->currentIndex(), 2);

    form.btnSwitchClick();
    ASSERT_TRUE(form.Comm1->IsOpen());
    // A device change while a port is open keeps that port and its index. Here ttyUSB1 replaces
    // two entries, so the pseudo terminal moves from index 2 to index 1.
    system = {"ttyUSB1"}; // one adapter pulled out, another plugged in
    form.WMDeviceChange();
    EXPECT_EQ(items(), (QStringList{"ttyUSB1", pty.devicePath()}));
    EXPECT_EQ(form.ComboBox1->currentIndex(), 1) << "the chosen port is still there and stays chosen";
    EXPECT_EQ(form.Comm1->CommName, pty.devicePath());
    EXPECT_TRUE(form.Comm1->IsOpen()) << "the open port stays open";
    EXPECT_EQ(form.btnSwitch->text(), QStringLiteral("关闭串口"));

    // The open port's entry leaves the settings file: it keeps its name, listed, until closed.
    settingsWithPorts(dir, {});
    // With its entry gone from the file, the open port stays listed by name, because closing it
    // needs that name.
    form.WMDeviceChange();
    EXPECT_EQ(items(), (QStringList{"ttyUSB1", pty.devicePath()}));
    EXPECT_EQ(form.ComboBox1->currentText(), pty.devicePath());
    EXPECT_EQ(form.Comm1->CommName, pty.devicePath());
    form.btnSwitchClick();
    // After closing, the next device change drops the name the settings file no longer lists.
    form.WMDeviceChange();
    EXPECT_EQ(items(), (QStringList{"ttyUSB1"})) << "once closed, the list is the system's again";
    // The entry is written back and the list refreshed, so the pseudo terminal is listed again for
    // the next step.
    settingsWithPorts(dir, {pty.devicePath()});
    form.WMDeviceChange();

    // Choose ttyUSB1, the one system port, so that removing it tests the fallback.
    form.ComboBox1->setCurrentIndex(0);
    form.ComboBox1Change();
    system = {"ttyACM0"}; // the chosen adapter pulled out
    form.WMDeviceChange();
    EXPECT_EQ(items(), (QStringList{"ttyACM0", pty.devicePath()}));
    EXPECT_EQ(form.ComboBox1->currentIndex(), 0) << "a chosen port that went away gives way to the first";
    EXPECT_EQ(form.Comm1->CommName, QStringLiteral("ttyACM0"));

    // A simulator registers its port in the settings file; the watcher notices on its own.
    settingsWithPorts(dir, {pty.devicePath(), QStringLiteral("/dev/pts/loader")});
    // waitFor returns false if the condition never holds within its wait, so the ASSERT stops the
    // test rather than comparing a stale list.
    ASSERT_TRUE(waitFor([&items] { return items().size() == 3; }));
    EXPECT_EQ(items(), (QStringList{"ttyACM0", pty.devicePath(), "/dev/pts/loader"}));
}

// The third constructor argument names a port to choose at start. System names have no "/dev/"
// prefix, while settings entries are full paths.
TEST(McuFrmMainPorts, APortHandedOverAtStartIsListedAndChosen)
{
    TempDir dir;
    ScriptedDialogs dialogs;
    const QString settings = settingsWithPorts(dir, {QStringLiteral("/dev/pts/loader")});
    const QStringList system{"ttyS0", "ttyUSB0"};
    // Each case gives the handed-over name, the full list expected, and the entry that should be
    // chosen and given to Comm1.
    struct Case {
        const char *given;
        QStringList listed;
        // An unknown path is added at the end and chosen. "/dev/ttyUSB0" matches the system entry
        // "ttyUSB0" and is not added twice. A name the file already lists is chosen where it
        // stands. An empty name falls back to the first entry.
        const char *chosen;
    } cases[] = {
        {"/dev/pts/77", {"ttyS0", "ttyUSB0", "/dev/pts/loader", "/dev/pts/77"}, "/dev/pts/77"},
        {"/dev/ttyUSB0", {"ttyS0", "ttyUSB0", "/dev/pts/loader"}, "ttyUSB0"}, // the system's name, once
        {"/dev/pts/loader", {"ttyS0", "ttyUSB0", "/dev/pts/loader"}, "/dev/pts/loader"},
        {"", {"ttyS0", "ttyUSB0", "/dev/pts/loader"}, "ttyS0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given);
        // A new form for each case, destroyed at the end of each pass. The settings file and
        // system list are shared by all cases.
        TFrmMain form(settings, [&system] { return system; }, QString::fromLatin1(c.given));
        QStringList items;
        for (int i = 0; i < form.ComboBox1->count(); ++i)
            items << form.ComboBox1->itemText(i);
        EXPECT_EQ(items, c.listed);
        EXPECT_EQ(form.ComboBox1->currentText(), QString::fromLatin1(c.chosen));
        EXPECT_EQ(form.Comm1->CommName, QString::fromLatin1(c.chosen));
    }
}

// No system ports, and the only settings entry names a device that does not exist. Opening throws
// CommOpenError out of the click handler, and the window stays in its closed state.
TEST(McuFrmMainPorts, PortThatCannotOpenRaisesAndStaysClosed)
{
    TempDir dir;
    ScriptedDialogs dialogs;
    TFrmMain form(settingsWithPorts(dir, {QStringLiteral("/dev/no-such-port")}), [] { return QStringList(); });
    EXPECT_THROW(form.btnSwitchClick(), CommOpenError);
    EXPECT_EQ(form.btnSwitch->text(), QStringLiteral("打开串口"));
    EXPECT_FALSE(form.btnSend->isEnabled());
    EXPECT_TRUE(form.ComboBox1->isEnabled());
    EXPECT_FALSE(form.ImageOff->isHidden());
}

// While open, both lists are locked so port and baud cannot change under an open line. btnSend is
// enabled and the pictures swap. No dialog is shown on a normal open or close.
TEST_F(McuFrmMainTest, SwitchOpensAndClosesWithPicturesAndChecks)
{
    open();
    EXPECT_EQ(form.btnSwitch->text(), QStringLiteral("关闭串口"));
    EXPECT_FALSE(form.ComboBox1->isEnabled());
    EXPECT_FALSE(form.ComboBox2->isEnabled());
    EXPECT_TRUE(form.btnSend->isEnabled());
    EXPECT_TRUE(form.ImageOff->isHidden());
    EXPECT_FALSE(form.ImageOn->isHidden());

    form.btnSwitchClick();
    EXPECT_FALSE(form.Comm1->IsOpen());
    EXPECT_EQ(form.btnSwitch->text(), QStringLiteral("打开串口"));
    EXPECT_TRUE(form.ComboBox1->isEnabled());
    EXPECT_TRUE(form.ComboBox2->isEnabled());
    EXPECT_FALSE(form.btnSend->isEnabled());
    EXPECT_FALSE(form.ImageOff->isHidden());
    EXPECT_TRUE(form.ImageOn->isHidden());
    EXPECT_TRUE(dialogs.shown.empty());
}

// Choosing "auto" leaves the previous baud, 9600, in Comm1. The refusal happens only when opening:
// one warning dialog is shown and the port stays closed.
TEST_F(McuFrmMainTest, AutoBaudBlocksOpening)
{
    form.ComboBox2->setCurrentText(QStringLiteral("auto"));
    form.ComboBox2Change();
    EXPECT_EQ(form.Comm1->BaudRate, 9600) << "auto changes nothing";
    form.btnSwitchClick();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("波特率设定有误\r 请重新输入"));
    EXPECT_EQ(dialogs.shown[0].caption, QStringLiteral("警告"));
    EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Warning);
    EXPECT_FALSE(form.Comm1->IsOpen());
    EXPECT_EQ(form.btnSwitch->text(), QStringLiteral("打开串口"));
}

// The chosen baud reaches the terminal. The pseudo terminal's attributes, read from the master
// side, show an output speed of 115200.
TEST_F(McuFrmMainTest, BaudListTakesNumbersAndOnlyDigitKeys)
{
    form.ComboBox2->setCurrentText(QStringLiteral("115200"));
    form.ComboBox2Change();
    EXPECT_EQ(form.Comm1->BaudRate, 115200);
    open();
    termios settings{};
    ASSERT_EQ(tcgetattr(pty.masterFd(), &settings), 0);
    EXPECT_EQ(cfgetospeed(&settings), speed_t(B115200));
    // Close again, because ComboBox2 is disabled while the port is open and would ignore the keys.
    form.btnSwitchClick();

    // Keyboard search would select "auto" on 'a'; the list must refuse non-digit keys and keep
    // 115200.
    QTest::keyClick(form.ComboBox2, 'a'); // would pick "auto"
    EXPECT_EQ(form.ComboBox2->currentText(), QStringLiteral("115200"));
    // '1' selects the first entry starting with 1, which is "1200". BaudRate follows without a
    // direct ComboBox2Change call, so this path runs the handler itself.
    QTest::keyClick(form.ComboBox2, '1');
    EXPECT_EQ(form.ComboBox2->currentText(), QStringLiteral("1200"));
    EXPECT_EQ(form.Comm1->BaudRate, 1200);
}

// PortOpened tells the user and returns false when closed. When open it returns true and shows
// nothing, so the count stays at one.
TEST_F(McuFrmMainTest, PortOpenedAsksForAnOpenPort)
{
    EXPECT_FALSE(form.PortOpened());
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("请先打开串口！")});
    open();
    EXPECT_TRUE(form.PortOpened());
    EXPECT_EQ(dialogs.messages().size(), 1);
}

// In hex display each byte shows as two digits and a space, and later chunks continue the same
// line. "41 42" then "43" give "41 42 43 ", and RxCount and edRx count all three bytes.
TEST_F(McuFrmMainTest, HexChunksRunOnAlongOneLine)
{
    receive("41 42");
    receive("43");
    EXPECT_EQ(LinesText(form.Memo1), QStringLiteral("41 42 43 "));
    EXPECT_EQ(form.RxCount, 3);
    EXPECT_EQ(form.edRx->text(), QStringLiteral("Rx:3"));
}

TEST_F(McuFrmMainTest, AnswerToACommandStandsOnANewLine)
{
    receive("41");
    // Setting FrameSent stands in for a command having just gone out. The next chunk is the
    // answer: it starts a new line and clears the flag, and later chunks continue that line.
    form.Link.FrameSent = true;
    receive("FF 03 80 00 00 83");
    EXPECT_FALSE(form.Link.FrameSent);
    receive("42");
    EXPECT_EQ(LinesText(form.Memo1), QStringLiteral("41 \nFF 03 80 00 00 83 42 "));

    // After clearing, the answer is the first line of an empty area, so no line break comes before
    // it.
    form.Button6Click();
    form.Link.FrameSent = true;
    receive("FF 03 80 00 00 83"); // the first line of an empty area
    EXPECT_EQ(LinesText(form.Memo1), QStringLiteral("FF 03 80 00 00 83"));
}

// Text display shows the characters themselves; "C\r\nD" gives one line break, not two. An answer
// to a command still starts its own line in this mode.
TEST_F(McuFrmMainTest, TextDisplayShowsCharacters)
{
    form.cbRecHex->setChecked(false);
    form.Comm1ReceiveData("AB");
    form.Comm1ReceiveData("C\r\nD");
    form.Link.FrameSent = true;
    form.Comm1ReceiveData("OK");
    EXPECT_EQ(LinesText(form.Memo1), QStringLiteral("ABC\nD\nOK"));
}

// With display off the chunk is still counted (6 bytes). FrameSent stays set, so the next shown
// chunk still starts a new line.
TEST_F(McuFrmMainTest, HiddenDisplayStillCountsAndKeepsTheCommandPending)
{
    form.CheckBox4->setChecked(false);
    form.Link.FrameSent = true;
    receive("FF 03 80 00 00 83");
    EXPECT_TRUE(LinesText(form.Memo1).isEmpty());
    EXPECT_TRUE(form.Link.FrameSent);
    EXPECT_EQ(form.RxCount, 6);
}

// Both settings run on the same form; Button6Click empties the area before each pass. 51 answers
// make 51 lines, with no break before the first.
TEST_F(McuFrmMainTest, AutoCleanClearsOnlyBeyondFiftyLines)
{
    for (const bool autoClean : {true, false}) {
        form.Button6Click();
        form.cbAutoClean->setChecked(autoClean);
        for (int i = 0; i < 51; ++i) {
            form.Link.FrameSent = true;
            receive("FF 03 80 00 00 83");
        }
        EXPECT_EQ(LineCount(form.Memo1), 51) << "the 51st line is still shown";
        // The check happens when a chunk arrives with more than 50 lines shown. With auto clean,
        // the area is emptied and "41 " stands alone. Without it, "41 " joins the 51st line.
        receive("41");
        if (autoClean) {
            EXPECT_EQ(LinesText(form.Memo1), QStringLiteral("41 "));
        } else {
            EXPECT_EQ(LineCount(form.Memo1), 51);
            EXPECT_EQ(LastLineTail(form.Memo1), QStringLiteral("FF 03 80 00 00 83 41 "));
        }
    }
}

// Manual mode, so chunks are judged as responses. With nothing pending, even a confirmation-like
// "OK\x01" is only shown and logs nothing.
TEST_F(McuFrmMainTest, ChunksGoToTheResponseHandlerOnlyWhileSomethingIsPending)
{
    manualMode();
    form.Comm1ReceiveData(QByteArray("OK\x01", 3)); // nothing pending: only shown
    EXPECT_TRUE(form.Memo3->toPlainText().isEmpty());

    form.Link.FrameSent = true;
    receive("FF 03 80 00 00 84");
    EXPECT_EQ(lastLog(), kBadCheckLog);
    // Writing set also makes chunks go to the response handler. "AB" is not a command response and
    // is logged as such.
    form.Link.Writing = true;
    form.Comm1ReceiveData("AB");
    EXPECT_EQ(lastLog(), kNotResponseLog);
    form.Button9Click();
    // A frame that passes its check but is no response adds no log line, so the log area stays
    // empty after Button9Click.
    receive("FF 02 55 00 57"); // a valid frame that is no response: no line
    EXPECT_TRUE(form.Memo3->toPlainText().isEmpty());

    // With CheckBox3 off, the log area stays empty even for a chunk that was logged before.
    form.CheckBox3->setChecked(false);
    form.Comm1ReceiveData("AB");
    EXPECT_TRUE(form.Memo3->toPlainText().isEmpty()) << "log hidden";
    // Every chunk counts, whether routed, hidden or logged: 3+6+2+5+2 = 18 bytes.
    EXPECT_EQ(form.RxCount, 3 + 6 + 2 + 5 + 2);
}

TEST_F(McuFrmMainTest, SyncBytesCycleUntilConfirmedAndGoOnNextTime)
{
    manualMode();
    open();
    // CheckBox2 on: each sync byte sent is written into Memo2 on a line of its own.
    form.CheckBox2->setChecked(true);
    form.StartSyncBytes();
    EXPECT_TRUE(form.Link.Handshaking);
    EXPECT_TRUE(form.tmrSync->isActive());
    EXPECT_EQ(form.tmrSync->interval(), 10);
    // The ticks are called directly, one byte per tick, so the count does not depend on the 10 ms
    // timer.
    for (int i = 0; i < 3; ++i)
        form.tmrSyncTimer();
    EXPECT_EQ(sentHex(3), QStringLiteral("00 40 80"));
    EXPECT_EQ(form.Memo2->toPlainText(), QStringLiteral("00\n40\n80"));
    // The timer is stopped so that no extra sync byte leaves while waiting for the queue to drain.
    // It is restarted afterwards, so the test can see the confirmation stop it.
    form.tmrSync->stop(); // while Tx is read
    EXPECT_TRUE(waitFor([&] { return form.Comm1->Queued() == 0; })) << "everything queued has left";
    EXPECT_EQ(form.TxCount, 3);
    form.tmrSync->start();

    // "OK\x01" ends the handshake, stops the timer and logs the confirmation.
    form.Comm1ReceiveData(QByteArray("OK\x01", 3));
    EXPECT_FALSE(form.Link.Handshaking);
    EXPECT_FALSE(form.tmrSync->isActive());
    EXPECT_EQ(lastLog(), kConfirmLog);

    // A new handshake goes on from where the cycle stopped: after 00 40 80 it sends C0, then wraps
    // to 00.
    form.StartSyncBytes();
    form.tmrSyncTimer();
    form.tmrSyncTimer();
    EXPECT_EQ(sentHex(2), QStringLiteral("C0 00"));
    // A chunk of just "K" also stops the timer in this second handshake.
    form.Comm1ReceiveData("K");
    EXPECT_FALSE(form.tmrSync->isActive());
}

// "OK" without the byte that follows in a confirmation is logged as not a response. The handshake
// and its timer carry on.
TEST_F(McuFrmMainTest, NonConfirmationsDuringHandshakeAreLoggedAndSyncGoesOn)
{
    manualMode();
    open();
    form.StartSyncBytes();
    form.Comm1ReceiveData("OK");
    EXPECT_EQ(lastLog(), kNotResponseLog);
    EXPECT_TRUE(form.Link.Handshaking);
    EXPECT_TRUE(form.tmrSync->isActive());
}

TEST_F(McuFrmMainTest, SendsHexOrTextAndCountsWhatWasWritten)
{
    open();
    // In hex mode "01 02 0A" is three bytes. TxCount is read only once the queue is empty, because
    // it counts bytes that have left.
    form.Memo2->setPlainText(QStringLiteral("01 02 0A"));
    form.btnSendClick();
    EXPECT_EQ(sentHex(3), QStringLiteral("01 02 0A"));
    EXPECT_TRUE(waitFor([&] { return form.Comm1->Queued() == 0; })) << "everything queued has left";
    EXPECT_EQ(form.TxCount, 3);
    EXPECT_EQ(form.edTx->text(), QStringLiteral("Tx:3"));

    // In text mode the characters go out as written: the 8 characters of "01 02 0A", making 3+8 =
    // 11.
    form.cbsendHex->setChecked(false);
    form.btnSendClick();
    EXPECT_EQ(pty.read(8), QByteArray("01 02 0A"));
    EXPECT_TRUE(waitFor([&] { return form.Comm1->Queued() == 0; })) << "everything queued has left";
    EXPECT_EQ(form.TxCount, 11);

    // A send on a closed port sends nothing, counts nothing and, unlike PortOpened, shows no
    // message.
    form.btnSwitchClick(); // closed: nothing sent, nothing counted, no message
    form.btnSendClick();
    EXPECT_TRUE(waitFor([&] { return form.Comm1->Queued() == 0; })) << "everything queued has left";
    EXPECT_EQ(form.TxCount, 11);
    EXPECT_TRUE(dialogs.shown.empty());

    // Button5Click resets both counters and their display fields.
    form.Button5Click();
    EXPECT_EQ(form.edTx->text(), QStringLiteral("Tx:0"));
    EXPECT_EQ(form.edRx->text(), QStringLiteral("Rx:0"));
    EXPECT_EQ(form.RxCount, 0);
}

TEST_F(McuFrmMainTest, AutoSendTicksSendOnlyANonEmptyArea)
{
    // Auto send starts even with the port closed. The period spin box is locked while the timer
    // runs, so the interval cannot drift from the value shown.
    form.SpinEdit1->setValue(250);
    form.cbAutoSend->setChecked(true);
    form.cbAutoSendClick();
    EXPECT_TRUE(form.Timer1->isActive());
    EXPECT_EQ(form.Timer1->interval(), 250);
    EXPECT_FALSE(form.SpinEdit1->isEnabled());

    open();
    EXPECT_TRUE(form.Timer1->isActive()) << "still running after opening";
    // A tick with an empty send area sends nothing, so Tx stays 0.
    form.Timer1Timer();
    EXPECT_TRUE(waitFor([&] { return form.Comm1->Queued() == 0; })) << "everything queued has left";
    EXPECT_EQ(form.TxCount, 0);
    form.Memo2->setPlainText(QStringLiteral("55"));
    form.Timer1Timer();
    EXPECT_EQ(sentHex(1), QStringLiteral("55"));

    // Unchecking stops the timer and unlocks the period. Closing the port afterwards does not
    // restart it.
    form.cbAutoSend->setChecked(false);
    form.cbAutoSendClick();
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_TRUE(form.SpinEdit1->isEnabled());
    form.btnSwitchClick();
    EXPECT_FALSE(form.Timer1->isActive());
}

TEST_F(McuFrmMainTest, AltSInTheSendAreaSendsWhenTheButtonIsEnabled)
{
    form.Memo2->setPlainText(QStringLiteral("AA"));
    // Alt+S in Memo2 goes through the send button's enabled state: with the port closed, nothing
    // is sent.
    QTest::keyClick(form.Memo2, Qt::Key_S, Qt::AltModifier); // port closed, button disabled
    EXPECT_TRUE(waitFor([&] { return form.Comm1->Queued() == 0; })) << "everything queued has left";
    EXPECT_EQ(form.TxCount, 0);
    open();
    QTest::keyClick(form.Memo2, Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(sentHex(1), QStringLiteral("AA"));
    // The shortcut does not type an 's' into the area; its text is unchanged.
    EXPECT_EQ(form.Memo2->toPlainText(), QStringLiteral("AA"));
}

TEST_F(McuFrmMainTest, HotKeysWorkAcrossTheApplication)
{
    // The window must be shown and active for the F-keys to reach it. The keys go to Memo1, not to
    // the button or Memo2.
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.Memo2->setPlainText(QStringLiteral("BB"));
    QTest::keyClick(form.Memo1, Qt::Key_F1);
    EXPECT_TRUE(form.Comm1->IsOpen());
    QTest::keyClick(form.Memo1, Qt::Key_F3);
    EXPECT_EQ(sentHex(1), QStringLiteral("BB"));
    // The queue must be empty before closing, or closing would ask about unsent bytes and wait for
    // a dialog answer.
    ASSERT_TRUE(waitFor([&] { return form.Comm1->Queued() == 0; })) << "nothing left to ask about on closing";
    QTest::keyClick(form.Memo1, Qt::Key_F1);
    EXPECT_FALSE(form.Comm1->IsOpen());
}

TEST_F(McuFrmMainTest, SendFileGoesOutAsCrLfLines)
{
    // "a\nb" is 3 bytes; the last line has no line end of its own.
    const QString path = dir.write(QStringLiteral("lines.bin"), "a\nb");
    dialogs.fileAnswers.push_back(path);
    // The open dialog gets the bin filter first and an all-files filter second. The chosen path
    // goes into edSendFile.
    form.Button3Click();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, QStringLiteral("open"));
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("*.bin (*.bin);;*.* (*)"));
    EXPECT_EQ(form.edSendFile->text(), path);

    open();
    dialogs.shown.clear();
    dialogs.messageAnswers.push_back(MsgResult::Yes);
    form.Button4Click();
    // The confirmation states the size before and after. Every line, the last included, ends in CR
    // LF: 3 bytes become "a\r\nb\r\n", 6 bytes.
    ASSERT_EQ(dialogs.shown.size(), 1u) << "the line endings change: the user is told first";
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("文件 %1 共3字节，将作为文本发送其中全部3字节，行尾为CR LF，共发送6字节。\r确定发送吗？")
                                         .arg(path));
    EXPECT_EQ(pty.read(6), QByteArray("a\r\nb\r\n"));
    EXPECT_TRUE(waitFor([&] { return form.Comm1->Queued() == 0; })) << "everything queued has left";
    EXPECT_EQ(form.TxCount, 6);

    // A file that does not exist sends nothing, and Tx stays at 6.
    form.edSendFile->setText(dir.file(QStringLiteral("gone.bin")));
    form.Button4Click(); // a missing file: nothing happens
    EXPECT_TRUE(waitFor([&] { return form.Comm1->Queued() == 0; })) << "everything queued has left";
    EXPECT_EQ(form.TxCount, 6);
}

// A binary file goes only up to its first zero byte: the user is told how much before anything
// goes, and a file with nothing before its zero byte sends nothing, saying so.
TEST_F(McuFrmMainTest, SendFileSaysHowMuchOfABinaryFileGoes)
{
    open();
    // 8 bytes with a zero at offset 4. Only "AB\nC" goes, as "AB\r\nC\r\n", which is 7 bytes; the
    // 4 bytes after the zero are dropped.
    const QString binary = dir.write(QStringLiteral("firmware.bin"), QByteArray("AB\nC\0\x01\x02\x03", 8));
    form.edSendFile->setText(binary);
    dialogs.shown.clear();
    // Answering No sends nothing. The same file is then sent with Yes.
    dialogs.messageAnswers.push_back(MsgResult::No);
    form.Button4Click();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              QStringLiteral("文件 %1 共8字节，将作为文本发送其中偏移4处的零字节之前的4字节（其后的4字节不发送），行尾为CR LF，共发送7字节。\r确定发送吗？")
                  .arg(binary));
    EXPECT_TRUE(waitFor([&] { return form.Comm1->Queued() == 0; })) << "everything queued has left";
    EXPECT_EQ(form.TxCount, 0) << "no: nothing sent";
    dialogs.messageAnswers.push_back(MsgResult::Yes);
    form.Button4Click();
    EXPECT_EQ(pty.read(7), QByteArray("AB\r\nC\r\n"));

    // When the zero byte comes first there is nothing to send. A single notice is shown with no
    // question, which is why no answer is queued.
    const QString zeroFirst = dir.write(QStringLiteral("zero.bin"), QByteArray("\0\x01\x02", 3));
    form.edSendFile->setText(zeroFirst);
    dialogs.shown.clear();
    form.Button4Click();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              QStringLiteral("文件 %1 中没有可发送的文本（第一个字节就是零字节），未发送任何数据。").arg(zeroFirst));
    EXPECT_TRUE(waitFor([&] { return form.Comm1->Queued() == 0; })) << "everything queued has left";
    EXPECT_EQ(form.TxCount, 7);
}

// A send larger than the line takes at once: Tx counts what the port wrote, not what was queued;
// the send shows its progress on a button that stops it; closing the port with bytes still
// queued asks, and says how many were not sent. What the peer got is exactly what Tx counts.
TEST_F(McuFrmMainTest, TxCountsWhatLeftAndALongSendCanBeStoppedOrClosed)
{
    // 1 MiB of 'A' in text mode. The peer reads nothing at first, so the pseudo terminal's buffer
    // fills and most bytes stay queued.
    constexpr int kTotal = 1 << 20;
    open();
    form.cbsendHex->setChecked(false);
    form.Memo2->setPlainText(QString(kTotal, QLatin1Char('A')));
    form.btnSendClick();
    ASSERT_TRUE(waitFor([this] { return form.TxCount > 0; }));
    settle(200); // the peer reads nothing: the line is full
    EXPECT_LT(form.TxCount, kTotal);
    // The invariant for this test is that written plus queued equals the total; no byte is lost or
    // counted twice.
    EXPECT_EQ(form.TxCount + form.Comm1->Queued(), kTotal);
    EXPECT_FALSE(form.btnStopSend->isHidden());
    // The stop button's tooltip gives written and total bytes. Its caption gives a whole
    // percentage, computed in 64 bits and cut toward zero; for example 4096 written gives
    // 4096*100/1048576 = 0%.
    EXPECT_EQ(form.btnStopSend->toolTip(), QStringLiteral("已发送%1字节，共%2字节").arg(form.TxCount).arg(kTotal));
    EXPECT_EQ(form.btnStopSend->text(), QStringLiteral("停止发送（%1%）").arg(qint64(form.TxCount) * 100 / kTotal));
    EXPECT_FALSE(form.btnSend->isEnabled()) << "no second send while one goes out";
    // Reading 10000 bytes makes room on the line, so the send can go on.
    QByteArray got = pty.read(10000);
    ASSERT_GE(got.size(), 10000);

    dialogs.shown.clear();
    // Closing with bytes still queued asks first. No keeps the port open and the send running.
    dialogs.messageAnswers.push_back(MsgResult::No);
    form.btnSwitchClick();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.shown[0].text.startsWith(QStringLiteral("还有"))) << dialogs.shown[0].text.toStdString();
    EXPECT_TRUE(form.Comm1->IsOpen()) << "no: the port stays open and the send goes on";

    dialogs.messageAnswers.push_back(MsgResult::Yes);
    // Yes closes the port and logs how many bytes were dropped. Written plus dropped must again
    // equal the total.
    form.btnSwitchClick();
    EXPECT_FALSE(form.Comm1->IsOpen());
    const QRegularExpressionMatch dropped =
        QRegularExpression(QStringLiteral("^关闭串口：(\\d+)字节未发送$")).match(lastLog());
    ASSERT_TRUE(dropped.hasMatch()) << lastLog().toStdString();
    settle(200);
    EXPECT_EQ(form.TxCount + dropped.captured(1).toInt(), kTotal);
    EXPECT_TRUE(form.btnStopSend->isHidden());
    // Drain what the peer can still read until a read comes back empty. Every byte counted in Tx
    // must arrive, and none beyond them.
    for (QByteArray more = pty.read(65536, 300); !more.isEmpty(); more = pty.read(65536, 300))
        got += more;
    EXPECT_EQ(got.size(), form.TxCount) << "the peer got what Tx counts";
}

TEST_F(McuFrmMainTest, LargeSendFileIsSentWhole)
{
    QByteArray content;
    // Each line is a 15-digit number plus "\n", 16 bytes. 4375 lines make 70000 bytes, and with CR
    // LF 4375*17 = 74375 bytes go out.
    for (int i = 0; i < 4375; ++i)
        content += QByteArray::number(100000000000000 + i) + "\n"; // 16 bytes a line, 70000 in all
    ASSERT_EQ(content.size(), 70000);
    form.edSendFile->setText(dir.write(QStringLiteral("big.txt"), content));
    open();
    dialogs.messageAnswers.push_back(MsgResult::Yes);
    form.Button4Click();
    QByteArray expected = content;
    expected.replace("\n", "\r\n");
    // The read waits up to 5000 ms, since the whole file passes through the pseudo terminal in
    // pieces.
    EXPECT_EQ(pty.read(int(expected.size()), 5000), expected);
    EXPECT_TRUE(waitFor([&] { return form.Comm1->Queued() == 0; })) << "everything queued has left";
    EXPECT_EQ(form.TxCount, expected.size());
}

TEST_F(McuFrmMainTest, SavesReceivedLinesToATimeStampedFile)
{
    // The "rec" folder does not exist yet. One missing level is created when saving.
    form.edPath->setText(dir.path() + QStringLiteral("/rec/")); // created on demand
    receive("41 42");
    form.Link.FrameSent = true;
    receive("FF 03 80 00 00 83");
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    form.BtnSaveDataClick();
    const QDateTime after = QDateTime::currentDateTime();

    // One file named Rec plus a 12-digit stamp and .txt. Each shown line is written followed by CR
    // LF, trailing spaces kept.
    const QStringList files = QDir(dir.path() + QStringLiteral("/rec")).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const auto match = QRegularExpression(QStringLiteral("^Rec(\\d{12})\\.txt$")).match(files[0]);
    ASSERT_TRUE(match.hasMatch()) << files[0].toStdString();
    // "yy" parses as a year in the 1900s, so 100 years are added. The stamp has whole seconds,
    // hence the one-second margins around before and after.
    const QDateTime stamp = QDateTime::fromString(match.captured(1), QStringLiteral("yyMMddHHmmss")).addYears(100);
    EXPECT_GE(stamp, before.addSecs(-1));
    EXPECT_LE(stamp, after);
    EXPECT_EQ(dir.read(QStringLiteral("rec/") + files[0]), QByteArray("41 42 \r\nFF 03 80 00 00 83\r\n"));

    ASSERT_EQ(dialogs.shown.size(), 1u);
    // The message joins edPath and the file name directly, which relies on edPath's trailing
    // slash.
    EXPECT_EQ(dialogs.shown[0].text, form.edPath->text() + files[0] + QStringLiteral("\r\r\t已保存"));
    EXPECT_EQ(dialogs.shown[0].caption, QStringLiteral("信息"));
    EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Warning);
}

TEST_F(McuFrmMainTest, SavingIntoAFolderTwoLevelsDeepFails)
{
    // Two missing folder levels are not created: saving throws, and no dialog is shown.
    form.edPath->setText(dir.path() + QStringLiteral("/a/b/"));
    EXPECT_THROW(form.BtnSaveDataClick(), std::runtime_error);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(McuFrmMainTest, ChangeDirKeepsAChosenFolderWithSeparator)
{
    const QString before = form.edPath->text();
    // No folder answer is queued, so the dialog acts as cancelled and the path is kept. The
    // cancelled dialog is still recorded, which is why two are counted.
    form.BtnChangeDirClick(); // cancelled
    EXPECT_EQ(form.edPath->text(), before);
    dialogs.fileAnswers.push_back(dir.path());
    form.BtnChangeDirClick();
    // The chosen folder comes back without a trailing separator, and one is added.
    EXPECT_EQ(form.edPath->text(), dir.path() + QStringLiteral("/"));
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].kind, QStringLiteral("folder"));
    EXPECT_EQ(dialogs.shown[1].caption, QStringLiteral("请选择要保存接收数据的目录"));
}

TEST_F(McuFrmMainTest, ClearingButtonsClearTheirAreas)
{
    // Each case pairs a clearing handler with the areas it must empty. All three areas are
    // refilled before each call.
    struct Case {
        void (TFrmMain::*click)();
        bool memo1, memo2, memo3; // cleared
    };
    const Case cases[] = {
        {&TFrmMain::Button6Click, true, false, false},
        {&TFrmMain::Button1Click, false, true, false},
        {&TFrmMain::Button9Click, false, false, true},
        {&TFrmMain::Button12Click, true, true, true},
    };
    for (const Case &c : cases) {
        form.Memo1->setPlainText(QStringLiteral("r"));
        form.Memo2->setPlainText(QStringLiteral("s"));
        form.Memo3->setPlainText(QStringLiteral("l"));
        (form.*c.click)();
        EXPECT_EQ(LinesText(form.Memo1).isEmpty(), c.memo1);
        EXPECT_EQ(form.Memo2->toPlainText().isEmpty(), c.memo2);
        EXPECT_EQ(form.Memo3->toPlainText().isEmpty(), c.memo3);
    }
}

TEST_F(McuFrmMainTest, AboutBoxNamesToolVersionPurposeAndBuildDate)
{
    // Triggering the menu action runs the about handler as a click would.
    form.mnuAbout->trigger();
    EXPECT_EQ(form.mnuAbout->text(), QStringLiteral("关于"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].caption, QStringLiteral("关于"));
    const QString text = dialogs.shown[0].text;
    const QString first = QStringLiteral("==   ZT7系列MCU串口工具 v2.3  == \r\r");
    ASSERT_TRUE(text.startsWith(first)) << text.toStdString();
    // Only the second line's frame and the build date are checked, so its middle may change
    // without failing the test.
    const QString second = text.mid(first.size());
    EXPECT_TRUE(second.startsWith(QStringLiteral("==   mcuflash")));
    EXPECT_TRUE(second.endsWith(QStringLiteral("  ==")));
    EXPECT_TRUE(second.contains(buildinfo::date()));
}

// Real bytes through the real component: a 5 ms idle gap on the line splits chunks, so the
// display and the routing see what the loader sent as separate pieces.
TEST_F(McuFrmMainTest, EndToEndChunksFromTheLineReachTheDisplay)
{
    manualMode();
    open();
    // Each write is waited for before the next. This lets the idle gap make "AB" and "C" separate
    // chunks, though the display joins them on one line.
    pty.write("AB");
    ASSERT_TRUE(waitFor([this] { return form.RxCount == 2; })); // "AB" handed over as a chunk of its own
    pty.write("C");
    ASSERT_TRUE(waitFor([this] { return form.RxCount == 3; }));
    EXPECT_EQ(LinesText(form.Memo1), QStringLiteral("41 42 43 "));

    // The frame arrives in one chunk, so the response handler reads it whole and logs it as an
    // acknowledgement.
    form.Link.FrameSent = true;
    pty.write(HexToBytes(QStringLiteral("FF 03 80 00 00 83")));
    ASSERT_TRUE(waitFor([this] { return form.RxCount == 9; }));
    EXPECT_EQ(LinesText(form.Memo1), QStringLiteral("41 42 43 \nFF 03 80 00 00 83"));
    EXPECT_EQ(lastLog(), QStringLiteral("收到确认！")) << "arrived whole, so read as an Ack";

    form.StartSyncBytes();
    // "OK\x02" confirms as "OK\x01" did, ending the handshake through the real port.
    pty.write("OK\x02");
    ASSERT_TRUE(waitFor([this] { return !form.Link.Handshaking; }));
    EXPECT_EQ(lastLog(), kConfirmLog);
}

// The port's device goes away (the far side of the pseudo terminal closes, as when an adapter
// is pulled out): what came before is shown, the window shows the port closed exactly as after
// 关闭串口, the user is told once, and a port can be opened again.
TEST_F(McuFrmMainTest, DeviceLossShowsThePortClosedTellsOnceAndOpensAgain)
{
    // Six facts about the window, gathered as strings, so the state after the loss can be compared
    // whole with the state at start.
    const auto portView = [this] {
        return QStringList{form.btnSwitch->text(),
                           QString::number(form.ComboBox1->isEnabled()),
                           QString::number(form.ComboBox2->isEnabled()),
                           QString::number(form.btnSend->isEnabled()),
                           QString::number(form.ImageOff->isHidden()),
                           QString::number(form.ImageOn->isHidden())};
    };
    const QStringList closedView = portView();
    manualMode();
    open();
    pty.write("AB");
    ASSERT_TRUE(waitFor([this] { return form.RxCount == 2; }));

    // Closing the master makes the device go away. The form notices on its own, without any
    // handler being called, so the test polls.
    pty.closeMaster();
    ASSERT_TRUE(waitFor([this] { return form.btnSwitch->text() == QStringLiteral("打开串口"); }));
    EXPECT_FALSE(form.Comm1->IsOpen());
    EXPECT_EQ(portView(), closedView);
    EXPECT_EQ(LinesText(form.Memo1), QStringLiteral("41 42 "));
    // A single message naming the device. settle then shows no second message follows.
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].contains(pty.devicePath())) << dialogs.messages()[0].toStdString();
    EXPECT_TRUE(dialogs.messages()[0].contains(QStringLiteral("已断开")));
    settle(300);
    EXPECT_EQ(dialogs.messages().size(), 1) << "told once";
    // Sending on the lost port sends nothing and adds no message, so the count stays at one.
    form.btnSendClick(); // nothing goes out on a closed port, and nothing more is told
    EXPECT_TRUE(waitFor([&] { return form.Comm1->Queued() == 0; })) << "everything queued has left";
    EXPECT_EQ(form.TxCount, 0);

    // The adapter comes back as a new device; the settings file names it, the list follows.
    PtyPair replacement;
    // With the old device gone and no system ports, the new pseudo terminal is the only entry and
    // is chosen.
    settingsWithPorts(dir, {replacement.devicePath()});
    form.WMDeviceChange();
    ASSERT_EQ(form.Comm1->CommName, replacement.devicePath());
    open();
    EXPECT_NE(portView(), closedView);
    replacement.write("C");
    ASSERT_TRUE(waitFor([this] { return form.RxCount == 3; }));
    // The reopened port works both ways: a byte is received, and a direct write reaches the new
    // peer.
    ASSERT_TRUE(form.Comm1->WriteCommData("x"));
    EXPECT_EQ(replacement.read(1), "x");
    EXPECT_EQ(dialogs.messages().size(), 1);
}


// With hex sending on, text that is not hex is refused with a message instead of going out as
// other bytes; auto send stops rather than repeat the message.
TEST_F(McuFrmMainTest, HexSendingRefusesTextThatIsNotHex)
{
    open();
    // Each case is not plain hex: letters outside hex, a "0x" prefix, and a comma as separator.
    // Each gives exactly one dialog and sends nothing.
    for (const char *text : {"hello", "0x12", "FF,01"}) {
        SCOPED_TRACE(text);
        dialogs.shown.clear();
        form.Memo2->setPlainText(QString::fromLatin1(text));
        form.btnSendClick();
        EXPECT_EQ(dialogs.shown.size(), 1u);
        EXPECT_TRUE(pty.read(1, 100).isEmpty()) << "nothing sent";
        EXPECT_TRUE(waitFor([&] { return form.Comm1->Queued() == 0; })) << "everything queued has left";
        EXPECT_EQ(form.TxCount, 0);
    }
    // shown is cleared in each pass, so this checks the last case, "FF,01", whose message names
    // the third character, the comma.
    EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("第3个字符“,”")));

    form.Memo2->setPlainText(QStringLiteral("hello"));
    form.cbAutoSend->setChecked(true);
    form.cbAutoSendClick();
    // A tick with text that is not hex unchecks auto send and stops its timer, so the refusal is
    // not repeated on every tick.
    form.Timer1Timer();
    EXPECT_FALSE(form.cbAutoSend->isChecked());
    EXPECT_FALSE(form.Timer1->isActive());

    // Spaces, line breaks and tabs are all accepted as separators, and lower-case "0a" is read as
    // 0A.
    form.Memo2->setPlainText(QStringLiteral("01 02\n0a\t0B"));
    form.btnSendClick();
    EXPECT_EQ(sentHex(4), QStringLiteral("01 02 0A 0B")) << "blanks and line breaks are fine";
}

// 记录到文件 appends what goes out and what comes in, with time stamps, until unchecked.
TEST_F(McuFrmMainTest, RecordToFileLogsBothDirectionsWithTimeStamps)
{
    // Log files go under edPath, here the "rec" folder in dir.
    form.edPath->setText(dir.file(QStringLiteral("rec")) + QLatin1Char('/'));
    open();
    form.cbLogToFile->setChecked(true);
    form.cbLogToFileClick();
    // If opening the log file fails, the messages shown are joined into the failure output to say
    // why.
    ASSERT_TRUE(form.Traffic.IsOpen()) << dialogs.messages().join('|').toStdString();
    const QString name = form.Traffic.FileName();
    EXPECT_TRUE(QFileInfo(name).fileName().startsWith(QStringLiteral("ComLog")));

    form.Memo2->setPlainText(QStringLiteral("01 02"));
    form.btnSendClick();
    // The send is logged once its bytes have left. Waiting here keeps TX before RX in the file.
    ASSERT_TRUE(waitFor([&] { return form.Comm1->Queued() == 0; })) << "logged once it has left";
    receive("4F 4B");
    form.cbLogToFile->setChecked(false);
    form.cbLogToFileClick();
    // After unchecking, this send is not logged, so the file holds exactly two lines.
    form.btnSendClick();

    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Lines end in CR LF. Empty pieces are dropped so that the last line ending does not make a
    // third entry.
    const QStringList lines = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << "nothing after unchecking";
    // Each line starts with a date, a time to milliseconds and a space, then the direction and the
    // bytes in hex.
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    EXPECT_TRUE(stamp.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" TX: 01 02")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" RX: 4F 4B")));
}
