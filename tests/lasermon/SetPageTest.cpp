// The settings page in the main window: its controls, entering and leaving it, the command
// buttons with their checks (the bytes are read back from a pseudo terminal opened as COM40),
// the replies shown in the log and read back into the controls, the routing of received chunks
// while the page is shown, and the pop-up menu's "设置参数" and "距离解析工具".
#include "CategoryPanel.h"
#include "ComPorts.h"
#include "DecodeDlg.h"
#include "EventLoop.h"
#include "IniFile.h"
#include "KVXDlg.h"
#include "LiveWindow.h"
#include "PtyPair.h"
#include "ScriptedDialogs.h"
#include "SetPortDlg.h"
#include "TempDir.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The port number used by `LiveWindowTest`, `registerDevice` and `PickPort`. The expected strings
// "COM40,38400" and the baud-rate question also spell it out, so they must change with it.
constexpr int kCom = 40;
// Each command button writes this text to the log, not to a message box, when no port is open. The
// no-port test compares whole log lines against it.
const QString kNoPort = QStringLiteral("必须先打开一号机才能校验！");
// The numeric checks show this in a message box when a box's text does not parse as a whole
// number.
const QString kNotANumber = QStringLiteral("输入必须为数字!");

// An empty log becomes an empty list rather than one empty line, because splitting an empty
// QString yields a single empty string. This lets tests compare an untouched log with
// `QStringList()` or `isEmpty()`.
QStringList logLines(const TfrmKVX &window)
{
    const QString text = window.mmoLog->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Hands the bytes to the window as one received chunk, bypassing the port and the timer. Reply
// parsing can then be driven without a serial line; splitting the input into several `feed` calls
// imitates chunks arriving separately.
void feed(TfrmKVX &window, const QByteArray &bytes)
{
    window.AddReplyBytes(reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size()));
}

// A window with COM40 (the slave side of a pseudo terminal) open, timer stopped, optionally
// already on the settings page.
class SetPageConnected : public LiveWindowTest {
protected:
    // Every test of this fixture passes `kCom` to the base fixture, so each one runs against the
    // same port number.
    SetPageConnected() : LiveWindowTest(kCom) {}

    // What the window sent; count bytes are expected.
    QByteArray sent(qsizetype count) { return pty.read(int(count)); }
};

// The members are built in declaration order. `dir` must exist before the window's ini path is
// taken from it, and `dialogs` must be in place before the window's constructor raises its
// start-up port dialog.
class SetPageNoPort : public ::testing::Test {
protected:
    // Each test gets its own temporary directory, so settings written by one test do not reach the
    // next.
    TempDir dir;
    ScriptedDialogs dialogs; // the port dialog at start is cancelled
    // The window reads and writes its settings at this path inside `dir`. `settingsPath()` later
    // returns it for `IniFile` and `registerDevice`.
    TfrmKVX window{dir.file(QStringLiteral("lasermon.ini"))};
};

using Click = void (TfrmKVX::*)();

// The eight buttons that each compose and send a command. The no-port test walks them in this
// order, and the name only labels a failure. The free-text send button is left out because it
// writes nothing to the log without a port.
const std::pair<const char *, Click> kCommandButtons[] = {
    {"btnRead", &TfrmKVX::btnReadClick},
    {"btnSaveSet", &TfrmKVX::btnSaveSetClick},
    {"btnBand", &TfrmKVX::btnBandClick},
    {"btnAverage", &TfrmKVX::btnAverageClick},
    {"btnMinMax", &TfrmKVX::btnMinMaxClick},
    {"btnTrigDistance", &TfrmKVX::btnTrigDistanceClick},
    {"btnTrigType", &TfrmKVX::btnTrigTypeClick},
    {"btnTrigTime", &TfrmKVX::btnTrigTimeClick},
};

// The values of the page's controls and the output format, compared as a whole so that a
// reply that should change nothing is seen to change nothing.
struct PageState {
    // `band` holds the combo's `currentIndex`. -1 means no list item is selected while the
    // editable text still reads 9600, the start state the baud check refuses.
    int band = -1;
    QString bandText = QStringLiteral("9600");
    QString min = QStringLiteral("30"), max = QStringLiteral("1500"), average = QStringLiteral("2");
    QString trigStart = QStringLiteral("100"), trigEnd = QStringLiteral("300"), trigTime = QStringLiteral("100");
    int do1 = 0, do2 = 0;
    // Copied from the window's `uint8_t` `dataFormat`. The reply cases set it before taking their
    // snapshot, so a case can start from 0 instead of 3.
    int format = 3;
    // The whole log is compared, so an extra warning or binary line makes two states unequal.
    QStringList log;

    // The brace list is positional. It follows the field order of the struct, so a new field must
    // go at the same place in both.
    static PageState of(const TfrmKVX &w)
    {
        return {w.cbbBand->currentIndex(), w.cbbBand->currentText(), w.edtMin->text(), w.edtMax->text(),
                w.edtAverage->text(), w.edtTrigStart->text(), w.edtTrigEnd->text(), w.edtTrigTime->text(),
                w.cbbDO1->currentIndex(), w.cbbDO2->currentIndex(), w.dataFormat, logLines(w)};
    }
    // Written in terms of `==` so the two can never disagree; `ASSERT_NE` on two snapshots uses
    // it.
    bool operator!=(const PageState &o) const { return !(*this == o); }
    bool operator==(const PageState &o) const
    {
        return band == o.band && bandText == o.bandText && min == o.min && max == o.max && average == o.average
               && trigStart == o.trigStart && trigEnd == o.trigEnd && trigTime == o.trigTime && do1 == o.do1
               && do2 == o.do2 && format == o.format && log == o.log;
    }
};

// gtest finds this by argument-dependent lookup because it sits in the same namespace as
// `PageState`. A failed comparison then prints readable fields instead of raw bytes.
void PrintTo(const PageState &s, std::ostream *os)
{
    *os << "band " << s.band << " '" << s.bandText.toStdString() << "' min " << s.min.toStdString() << " max "
        << s.max.toStdString() << " avg " << s.average.toStdString() << " trig " << s.trigStart.toStdString() << ","
        << s.trigEnd.toStdString() << " time " << s.trigTime.toStdString() << " DO " << s.do1 << "," << s.do2
        << " format " << s.format << " log [" << s.log.join(QStringLiteral(" | ")).toStdString() << "]";
}

} // namespace

TEST_F(SetPageNoPort, PageHoldsEveryControlUnderItsNameWithItsStartValue)
{
    // The settings page is page 1 of the stack; the other tests treat index 1 as "on the settings
    // page" and 0 as the graph page.
    ASSERT_EQ(window.nbMain->widget(1), window.pageSet);
    const std::pair<const char *, QString> edits[] = {
        {"EditSendLaser", "#st"}, {"edtMin", "30"},        {"edtMax", "1500"}, {"edtAverage", "2"},
        {"edtTrigStart", "100"},  {"edtTrigEnd", "300"},   {"edtTrigTime", "100"},
    };
    for (const auto &[name, text] : edits) {
        // `findChild` searches recursively, so controls nested inside the category panels are
        // still found under `pageSet`. Their object names must stay exactly as listed.
        const auto *edit = window.pageSet->findChild<QLineEdit *>(QLatin1String(name));
        ASSERT_NE(edit, nullptr) << name;
        EXPECT_EQ(edit->text(), text) << name;
    }
    EXPECT_EQ(window.EditSendLaser->maxLength(), 100);
    const std::pair<const char *, const char *> buttons[] = {
        {"btnSendLazser", "发送"},       {"btnRead", "读取设置"},         {"btnSaveSet", "保存参数"},
        {"btnMinMax", "最近最远距离"},   {"btnAverage", "平均数"},        {"btnBand", "波特率"},
        {"btnTrigDistance", "设置距离区间"}, {"btnTrigType", "(DO1/2)触发方式"}, {"btnTrigTime", "脉冲时间"},
    };
    for (const auto &[name, caption] : buttons) {
        const auto *button = window.pageSet->findChild<QPushButton *>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->text(), QString::fromUtf8(caption)) << name;
    }
    // Only the save button's boldness is checked; the other buttons' fonts are not.
    EXPECT_TRUE(window.btnSaveSet->font().bold());

    EXPECT_TRUE(window.cbbBand->isEditable());
    // An editable combo can show text with no item selected. Here the index is -1 while the text
    // reads 9600, and `btnBandClick` refuses that state with its own message.
    EXPECT_EQ(window.cbbBand->currentIndex(), -1);
    EXPECT_EQ(window.cbbBand->currentText(), QStringLiteral("9600"));
    // The reply tests rely on the positions in this list: index 11 is 115200 and index 17 is
    // 1382400, counting from 1200 at 0.
    QStringList bands;
    for (int i = 0; i < window.cbbBand->count(); ++i)
        bands << window.cbbBand->itemText(i);
    // Every rate the scanner may be set to (and report): the rates the port dialog accepts.
    EXPECT_EQ(bands, QStringList({"1200", "2400", "4800", "9600", "14400", "19200", "38400", "43000", "56000", "57600",
                                  "76800", "115200", "128000", "230400", "256000", "460800", "921600", "1382400"}));
    // The DO boxes are not editable. `btnTrigTypeClick` sends their indices as they stand, e.g.
    // indices 2 and 3 give "#D56 2,3".
    for (QComboBox *box : {window.cbbDO1, window.cbbDO2}) {
        EXPECT_FALSE(box->isEditable());
        EXPECT_EQ(box->currentIndex(), 0);
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        EXPECT_EQ(items, QStringList({"常开", "常闭", "正脉冲", "负脉冲"}));
    }

    EXPECT_EQ(window.pageSet->findChild<QPlainTextEdit *>(QStringLiteral("mmoLog")), window.mmoLog);
    // A fixed width; the panels are expected to the right of it.
    EXPECT_EQ(window.mmoLog->width(), 352);
    EXPECT_EQ(window.mmoLog->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(window.mmoLog->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(SetPageNoPort, PanelsAreStackedInOrderAndFoldOnTheirCaption)
{
    const std::pair<CategoryPanel *, QWidget *> panels[] = {
        {window.catMachine, window.EditSendLaser}, {window.catBasic, window.edtMin}, {window.catProgram, window.edtTrigTime}};
    EXPECT_EQ(window.catMachine->caption(), QStringLiteral("机器信息"));
    EXPECT_EQ(window.catBasic->caption(), QStringLiteral("基本参数"));
    EXPECT_EQ(window.catProgram->caption(), QStringLiteral("可编程参数"));
    // Geometry and visibility only mean something for a shown, laid-out window. `processEvents`
    // lets the layout run before positions are compared.
    window.resize(1100, 771);
    window.show();
    window.nbMain->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_LT(window.catMachine->y(), window.catBasic->y());
    EXPECT_LT(window.catBasic->y(), window.catProgram->y());
    // The panel's left edge, mapped into page coordinates, must lie at or beyond the log's right
    // edge.
    EXPECT_GE(window.catMachine->mapTo(window.pageSet, QPoint()).x(), window.mmoLog->geometry().right())
        << "to the right of the log";
    for (const auto &[panel, control] : panels) {
        SCOPED_TRACE(panel->caption().toStdString());
        EXPECT_TRUE(panel->content()->isAncestorOf(control));
        EXPECT_TRUE(control->isVisible());
        // One click on the caption bar folds the panel and hides its control; a second click
        // unfolds it. The loop checks that each panel restores its control.
        panel->captionBar()->click();
        EXPECT_TRUE(panel->isCollapsed());
        EXPECT_FALSE(control->isVisible());
        panel->captionBar()->click();
        EXPECT_TRUE(control->isVisible());
    }
}

TEST_F(SetPageNoPort, EnteringWithoutPortOffersTheDialogAndStaysOnTheGraphPage)
{
    window.btnSetPageClick(); // the port dialog is cancelled
    // The modal dialog recorded last is the port dialog, which the fixture's `dialogs` cancel.
    EXPECT_EQ(dialogs.shown.back().kind, QStringLiteral("modal"));
    // With the port dialog cancelled there is still no port, so the window stays on the graph
    // page. The bottom panels stay visible and the tooltip still offers entering.
    EXPECT_EQ(window.nbMain->currentIndex(), 0);
    EXPECT_FALSE(window.pnlBottom->isHidden());
    EXPECT_FALSE(window.pnlDisplayMessage->isHidden());
    EXPECT_EQ(window.btnSetPage->toolTip(), QStringLiteral("进入设置界面"));
}

TEST_F(SetPageNoPort, CommandButtonsOnlyNoteThatNoPortIsOpen)
{
    window.edtAverage->setText(QStringLiteral("x")); // its own check would refuse it, but comes second
    // A pulse time of 5 would also fail the range check. Yet only `kNoPort` appears, which shows
    // that the port check comes first.
    window.edtTrigTime->setText(QStringLiteral("5"));
    QStringList expected;
    // `expected` grows by one line per click, so each button must add exactly one log line and
    // nothing else.
    for (const auto &[name, click] : kCommandButtons) {
        (window.*click)();
        expected << kNoPort;
        EXPECT_EQ(logLines(window), expected) << name;
    }
    // The no-port note reaches the log only; no message box is raised.
    EXPECT_TRUE(dialogs.messages().isEmpty());
    // The free-text box still holds its start text, so no command was composed without a port.
    EXPECT_EQ(window.EditSendLaser->text(), QStringLiteral("#st"));

    window.btnSendLazserClick();
    EXPECT_EQ(logLines(window), expected) << "发送 does nothing at all without a port";
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(SetPageConnected, EntersAndLeavesThePage)
{
    // With a port open, entering switches to page 1, hides the bottom panels and flips the tooltip
    // to offer leaving.
    window->btnSetPageClick();
    EXPECT_EQ(window->nbMain->currentIndex(), 1);
    EXPECT_TRUE(window->pnlBottom->isHidden());
    EXPECT_TRUE(window->pnlDisplayMessage->isHidden());
    EXPECT_EQ(window->btnSetPage->toolTip(), QStringLiteral("退出设置界面"));

    window->btnSetPageClick();
    EXPECT_EQ(window->nbMain->currentIndex(), 0);
    EXPECT_FALSE(window->pnlBottom->isHidden());
    EXPECT_FALSE(window->pnlDisplayMessage->isHidden());
    EXPECT_EQ(window->btnSetPage->toolTip(), QStringLiteral("进入设置界面"));

    window->btnSetPageClick();
    window->btnComConnectClick(); // closing the port leaves the page too
    // The connect button closes the port when one is open, leaving `port` null.
    EXPECT_EQ(window->port, nullptr);
    EXPECT_EQ(window->nbMain->currentIndex(), 0);
    EXPECT_FALSE(window->pnlBottom->isHidden());
}

TEST_F(SetPageNoPort, EnteringConnectsFirstWhenTheUserPicksAPort)
{
    // A local pseudo terminal, since this fixture starts with no port.
    PtyPair pty;
    IniFile settings(window.settingsPath());
    // Records the pty's device path under port 40 in the window's settings file, so picking COM40
    // in the port dialog opens this pty.
    comports::registerDevice(kCom, pty.devicePath(), settings);
    // The next modal dialog, the port dialog raised by entering, answers by picking COM40.
    dialogs.modalAnswers.push_back(PickPort{kCom});
    window.btnSetPageClick();
    ASSERT_NE(window.port, nullptr);
    EXPECT_EQ(window.nbMain->currentIndex(), 1);
    EXPECT_EQ(window.btnComConnect->toolTip(), QStringLiteral("关闭串口")) << "the connect button follows";
    // Connecting on the way into the page still sets `showGraph`.
    EXPECT_TRUE(window.showGraph);
    // `pty` is destroyed at the end of this body while the window, a fixture member, lives on.
    // Closing the port here happens while the device still exists.
    window.CloseSerial();
}

TEST_F(SetPageConnected, EachButtonSendsItsCommandLineAndShowsIt)
{
    // `set` prepares the controls, `click` is the slot under test and `line` is the exact bytes
    // expected on the wire.
    struct Case {
        const char *name;
        std::function<void(TfrmKVX &)> set;
        Click click;
        QByteArray line;
    } cases[] = {
        {"read settings", [](TfrmKVX &) {}, &TfrmKVX::btnReadClick, "#RS\r\n"},
        {"save settings", [](TfrmKVX &) {}, &TfrmKVX::btnSaveSetClick, "#SU\r\n"},
        {"average", [](TfrmKVX &w) { w.edtAverage->setText(QStringLiteral("5")); }, &TfrmKVX::btnAverageClick, "#PO 5\r\n"},
        {"negative average as typed", [](TfrmKVX &w) { w.edtAverage->setText(QStringLiteral("-2")); },
         &TfrmKVX::btnAverageClick, "#PO -2\r\n"},
        {"distances", [](TfrmKVX &) {}, &TfrmKVX::btnMinMaxClick, "#D12 30,1500\r\n"},
        {"distances, smaller first",
         [](TfrmKVX &w) {
             w.edtMin->setText(QStringLiteral("1500"));
             w.edtMax->setText(QStringLiteral("30"));
         },
         &TfrmKVX::btnMinMaxClick, "#D12 30,1500\r\n"},
        {"trigger distances as given",
         [](TfrmKVX &w) {
             w.edtTrigStart->setText(QStringLiteral("300"));
             w.edtTrigEnd->setText(QStringLiteral("-100"));
         },
         &TfrmKVX::btnTrigDistanceClick, "#D34 300,-100\r\n"},
        {"trigger types",
         [](TfrmKVX &w) {
             w.cbbDO1->setCurrentIndex(2);
             w.cbbDO2->setCurrentIndex(3);
         },
         &TfrmKVX::btnTrigTypeClick, "#D56 2,3\r\n"},
        {"pulse time 10", [](TfrmKVX &w) { w.edtTrigTime->setText(QStringLiteral("10")); }, &TfrmKVX::btnTrigTimeClick,
         "#DT 10\r\n"},
        {"pulse time 2000", [](TfrmKVX &w) { w.edtTrigTime->setText(QStringLiteral("2000")); },
         &TfrmKVX::btnTrigTimeClick, "#DT 2000\r\n"},
    };
    // All cases share one window, so text set by an earlier case stays for later ones. After
    // "distances, smaller first" the boxes keep 1500 and 30, which the checks after the loop rely
    // on.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.set(*window);
        (window.get()->*c.click)();
        // Reading exactly `line.size()` bytes means a stray extra byte would show up at the start
        // of the next case's read.
        EXPECT_EQ(sent(c.line.size()), c.line);
        // The free-text box shows the command without its CR LF, e.g. "#PO 5\r\n" leaves "#PO 5".
        EXPECT_EQ(window->EditSendLaser->text(), QString::fromLatin1(c.line.chopped(2)));
    }
    // Min 1500 and max 30 went out as "#D12 30,1500", smaller first, yet the boxes are not
    // reordered. The trigger distances 300,-100 are sent unordered.
    EXPECT_EQ(window->edtMin->text(), QStringLiteral("1500")) << "the boxes keep what the user typed";
    EXPECT_EQ(window->edtMax->text(), QStringLiteral("30"));
    EXPECT_TRUE(dialogs.messages().isEmpty());
    // Sending a command writes nothing to the log.
    EXPECT_TRUE(logLines(*window).isEmpty());
}

TEST_F(SetPageConnected, BaudRateAsksFirstThenReconnectsAtTheNewRate)
{
    window->btnSetPageClick();
    // The 5 bytes are read off so that later reads line up with the baud command.
    ASSERT_EQ(sent(5), "#RS\r\n") << "entering the page reads the scanner's settings once";
    // An item is selected, then its text is overwritten. The command and the question use the
    // edited text 38400, not item 0's 1200.
    window->cbbBand->setCurrentIndex(0);
    window->cbbBand->setEditText(QStringLiteral("38400")); // as edited after a selection

    // The confirmation is answered No.
    dialogs.messageAnswers.push_back(MsgResult::No);
    window->btnBandClick();
    const QString question = QStringLiteral("将扫描仪的波特率改为 38400？\n\n扫描仪收到后立即使用新波特率，本程序随后以 38400 重新连接 "
                                            "COM40，并读回扫描仪的设置加以确认；若无回答，则回到 115200 再询问。");
    EXPECT_EQ(dialogs.messages(), QStringList{question});
    // The box still shows "#RS" from entering, so nothing was composed after the refusal.
    EXPECT_EQ(window->EditSendLaser->text(), QStringLiteral("#RS")) << "refused: nothing sent";

    dialogs.messageAnswers.push_back(MsgResult::Yes);
    window->btnBandClick();
    EXPECT_EQ(sent(11), "#BR 38400\r\n");
    EXPECT_EQ(window->EditSendLaser->text(), QStringLiteral("#BR 38400"));
    EXPECT_TRUE(window->lblSaveReminder->isHidden()) << "not a change until the scanner confirms it";
    // The window reconnects on its own after sending. `pumpUntil` serves events until `baudRate`
    // reads 38400 or the wait ends.
    ASSERT_TRUE(pumpUntil([&] { return window->baudRate == 38400; }));
    ASSERT_NE(window->port, nullptr);
    EXPECT_EQ(window->panelText(0), QStringLiteral("COM40,38400"));
    EXPECT_EQ(window->nbMain->currentIndex(), 1);
    // After reconnecting the window sends a bare CR LF and then "#RS", 2 + 5 = 7 bytes.
    EXPECT_EQ(sent(7), "\r\n#RS\r\n") << "the settings are read back over the new rate";
    // The scanner's report of the new rate, fed as a reply, clears `rateChange` and only then
    // raises the save reminder.
    feed(*window, "#RSBA,38400\r\n");
    ASSERT_TRUE(pumpUntil([&] { return !window->rateChange; })) << "the report at the new rate ends the change";
    EXPECT_FALSE(window->lblSaveReminder->isHidden());
    EXPECT_EQ(window->baudRate, 38400);
    // Exactly the two questions were shown; the change raised no further message.
    EXPECT_EQ(dialogs.messages().size(), 2);
}

TEST_F(SetPageConnected, TheControlsStayPutWhenThePageTellsMore)
{
    // Where each control of the page is in the window, as the mouse meets it.
    const auto places = [&] {
        // Pending layout events are processed first, so the positions reflect what was just shown
        // or changed.
        QApplication::processEvents();
        QStringList out;
        for (QWidget *w : window->pageSet->findChildren<QWidget *>())
            if ((qobject_cast<QPushButton *>(w) || qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w)
                 || qobject_cast<CategoryPanel *>(w)) && w->isVisible())
                out << QStringLiteral("%1 %2,%3 %4x%5")
                           .arg(w->objectName())
                           .arg(w->mapTo(window.get(), QPoint(0, 0)).x())
                           .arg(w->mapTo(window.get(), QPoint(0, 0)).y())
                           .arg(w->width())
                           .arg(w->height());
        return out.join(QLatin1Char('\n')).toStdString();
    };
    // Two window sizes, the second smaller, so the positions must hold whether the layout has room
    // or is tight.
    for (const QSize size : {QSize(1100, 771), QSize(760, 560)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        window->show();
        // The page is entered once. In the second round the window is already on page 1, so no
        // second "#RS" is expected.
        if (window->nbMain->currentIndex() != 1) {
            window->btnSetPageClick();
            EXPECT_EQ(sent(5), "#RS\r\n");
        }
        window->ResetSetPage();
        const std::string before = places();
        // More than 20 newlines means at least 22 visible controls, guarding against an empty or
        // half-built snapshot that would compare equal trivially.
        ASSERT_GT(std::count(before.begin(), before.end(), '\n'), 20);
        window->btnMinMaxClick(); // the first change: the reminder appears
        EXPECT_EQ(sent(14), "#D12 30,1500\r\n");
        ASSERT_FALSE(window->lblSaveReminder->isHidden());
        feed(*window, "#RSDIS,30,1500\r\n"); // the page's values now come from the scanner
        EXPECT_EQ(window->lblSetSource->text(), QStringLiteral("以下数值已从扫描仪读取。"));
        // The reminder label appearing and the source label changing text must not shift any
        // control.
        EXPECT_EQ(places(), before);
        window->btnSaveSetClick(); // the reminder goes
        EXPECT_EQ(sent(5), "#SU\r\n");
        // Hiding the reminder again must also leave every control where it was.
        EXPECT_EQ(places(), before);
    }
}

TEST_F(SetPageConnected, ThePageSaysWhereItsValuesComeFromAndRemindsToSave)
{
    const QString notYet = QStringLiteral("以下数值尚未从扫描仪读取（程序默认值），请按“读取设置”。");
    EXPECT_EQ(window->lblSetSource->text(), notYet);
    window->btnSetPageClick();
    EXPECT_EQ(sent(5), "#RS\r\n");
    feed(*window, "#RSRG,1\r\n"); // a line that sets nothing
    EXPECT_EQ(window->lblSetSource->text(), notYet);
    // An average report sets a control, so the source label switches, whereas the "RG" line before
    // it left the label unchanged.
    feed(*window, "#RSAV,4\r\n");
    EXPECT_EQ(window->lblSetSource->text(), QStringLiteral("以下数值已从扫描仪读取。"));

    EXPECT_TRUE(window->lblSaveReminder->isHidden());
    window->btnReadClick();
    EXPECT_EQ(sent(5), "#RS\r\n");
    EXPECT_TRUE(window->lblSaveReminder->isHidden()) << "reading changes nothing";
    // A value changing command raises the reminder, and "#SU" hides it.
    window->edtAverage->setText(QStringLiteral("3"));
    window->btnAverageClick();
    EXPECT_EQ(sent(6), "#PO 3\r\n");
    EXPECT_FALSE(window->lblSaveReminder->isHidden());
    window->btnSaveSetClick();
    EXPECT_EQ(sent(5), "#SU\r\n");
    EXPECT_TRUE(window->lblSaveReminder->isHidden());

    window->btnComConnectClick(); // another scanner may be next
    EXPECT_EQ(window->lblSetSource->text(), notYet);
}

TEST_F(SetPageConnected, ANewConnectionShowsNothingOfTheScannerBefore)
{
    const QString notYet = QStringLiteral("以下数值尚未从扫描仪读取（程序默认值），请按“读取设置”。");
    // The snapshot of the untouched window is what every later state must return to.
    const PageState builtIn = PageState::of(*window);
    const auto readScanner = [&] {
        window->btnSetPageClick();
        ASSERT_EQ(window->nbMain->currentIndex(), 1);
        EXPECT_EQ(sent(5), "#RS\r\n");
        // One report sets every field `PageState` compares: rate, average, distances, both trigger
        // lines, pulse time and output format.
        feed(*window, "#RSBA,1382400\r\n#RSAV,5\r\n#RSDIS,50,2000\r\n#RSDO1,10,20\r\n#RSDO2,2,3\r\n#RSDT,500\r\n"
                      "#RSOT,5\r\n");
        window->edtAverage->setText(QStringLiteral("6"));
        window->btnAverageClick();
        EXPECT_EQ(sent(6), "#PO 6\r\n");
        ASSERT_FALSE(window->lblSaveReminder->isHidden());
        // This proves the report did change the page, otherwise the later equality checks against
        // `builtIn` would prove nothing.
        ASSERT_NE(PageState::of(*window), builtIn);
    };
    const auto expectNotYetRead = [&](const char *when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(PageState::of(*window), builtIn);
        EXPECT_TRUE(window->lblSaveReminder->isHidden());
        EXPECT_EQ(window->lblSetSource->text(), notYet);
    };

    // Disconnected by hand.
    readScanner();
    window->btnComConnectClick();
    expectNotYetRead("after a disconnect");

    // Connected again (the next scanner does not answer): still nothing of the first.
    dialogs.modalAnswers.push_back(PickPort{kCom});
    window->btnComConnectClick();
    // The new connection's port is open, yet the page must still show the built-in values.
    ASSERT_TRUE(window->port);
    expectNotYetRead("after connecting again");

    // The settings page was open when the device went away and came back.
    readScanner();
    // Closing the master side makes the device vanish under the window. `pumpUntil` waits until
    // the window has dropped its port.
    pty.closeMaster();
    ASSERT_TRUE(pumpUntil([&] { return window->port == nullptr; }));
    expectNotYetRead("after the device went away");
}

TEST_F(SetPageConnected, ChecksRefuseWithAMessageAndSendNothing)
{
    struct Case {
        const char *name;
        std::function<void(TfrmKVX &)> set;
        Click click;
        QString message;
    } cases[] = {
        {"no baud item selected right after start-up", [](TfrmKVX &) {}, &TfrmKVX::btnBandClick,
         QStringLiteral("必须选择正确的波特率!")},
        {"baud item selected, text edited to no number",
         [](TfrmKVX &w) {
             // Selecting item 1 and then typing "fast" shows that a selection alone does not pass;
             // the text must still be a number.
             w.cbbBand->setCurrentIndex(1);
             w.cbbBand->setEditText(QStringLiteral("fast"));
         },
         &TfrmKVX::btnBandClick, kNotANumber},
        {"average", [](TfrmKVX &w) { w.edtAverage->setText(QStringLiteral("x")); }, &TfrmKVX::btnAverageClick, kNotANumber},
        {"nearest distance", [](TfrmKVX &w) { w.edtMin->setText(QStringLiteral("1.5")); }, &TfrmKVX::btnMinMaxClick,
         kNotANumber},
        {"farthest distance empty", [](TfrmKVX &w) { w.edtMax->clear(); }, &TfrmKVX::btnMinMaxClick, kNotANumber},
        {"trigger end beyond 32 bits", [](TfrmKVX &w) { w.edtTrigEnd->setText(QStringLiteral("2147483648")); },
         &TfrmKVX::btnTrigDistanceClick, kNotANumber},
        {"no DO2 type selected", [](TfrmKVX &w) { w.cbbDO2->setCurrentIndex(-1); }, &TfrmKVX::btnTrigTypeClick,
         QStringLiteral("必须选择触发方式!")},
        {"pulse time not a number", [](TfrmKVX &w) { w.edtTrigTime->setText(QStringLiteral("abc")); },
         &TfrmKVX::btnTrigTimeClick, kNotANumber},
        {"pulse time 9", [](TfrmKVX &w) { w.edtTrigTime->setText(QStringLiteral("9")); }, &TfrmKVX::btnTrigTimeClick,
         QStringLiteral("触发时长为10~2000MS!")},
        {"pulse time 2001", [](TfrmKVX &w) { w.edtTrigTime->setText(QStringLiteral("2001")); },
         &TfrmKVX::btnTrigTimeClick, QStringLiteral("触发时长为10~2000MS!")},
    };
    // The cases share one window, so bad text from an earlier case stays in its box. This matters
    // only when a later case uses the same button.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TfrmKVX &w = *window;
        const QByteArray before = w.EditSendLaser->text().toLatin1();
        c.set(w);
        // Clearing the record makes `messages()` hold only this case's message, and exactly one of
        // it.
        dialogs.shown.clear();
        (w.*c.click)();
        EXPECT_EQ(dialogs.messages(), QStringList{c.message});
        // The free-text box is unchanged, so no command text was composed before the refusal.
        EXPECT_EQ(w.EditSendLaser->text().toLatin1(), before);
        w.btnReadClick(); // the next bytes on the line are this command's: nothing went before it
        EXPECT_EQ(sent(5), QByteArray("#RS\r\n"));
    }
}

TEST_F(SetPageConnected, PulseTimeOutOfRangeMovesTheFocusToItsBox)
{
    window->show();
    window->activateWindow();
    // `focusWidget` only reports focus inside the active window, so the window is shown and made
    // active first.
    QApplication::setActiveWindow(window.get());
    window->btnSetPageClick();
    // Focus is placed elsewhere first, so the check proves that the refusal moved it to the
    // pulse-time box.
    window->EditSendLaser->setFocus();
    window->edtTrigTime->setText(QStringLiteral("2001"));
    window->btnTrigTimeClick();
    EXPECT_EQ(QApplication::focusWidget(), window->edtTrigTime);
}

TEST_F(SetPageConnected, FreeTextIsSentUpperCasedAndTheBoxKeepsWhatWasTyped)
{
    window->btnSendLazserClick();
    // The start text "#st" goes out upper-cased while the box keeps the lower-case text.
    EXPECT_EQ(sent(5), QByteArray("#ST\r\n"));
    EXPECT_EQ(window->EditSendLaser->text(), QStringLiteral("#st"));
    window->EditSendLaser->setText(QStringLiteral("#rs"));
    window->btnSendLazserClick();
    EXPECT_EQ(sent(5), QByteArray("#RS\r\n"));

    window->EditSendLaser->clear();
    // An empty box sends nothing. The next read gets "#SU" directly, so no bytes went out in
    // between.
    window->btnSendLazserClick(); // empty: nothing
    window->EditSendLaser->setText(QStringLiteral("#su"));
    window->btnSendLazserClick();
    EXPECT_EQ(sent(5), QByteArray("#SU\r\n"));
    EXPECT_TRUE(dialogs.messages().isEmpty());
    // Free text never raises a message or writes to the log when sent.
    EXPECT_TRUE(logLines(*window).isEmpty());
}

TEST(SetPageReplies, RepliesShowInTheLogAndSetTheControls)
{
    const QString a150(150, QLatin1Char('A'));
    struct Case {
        const char *name;
        std::vector<QByteArray> chunks;
        // `expect` edits only the fields a case should change. Everything else must equal the
        // fresh window's values.
        std::function<void(PageState &)> expect; // changes from the start state
        // The output format set before the snapshot; cases that need format 0 pass it here.
        int formatBefore = 3;
    } cases[] = {
        {"baud rate of the list", {"#RSBA,115200\r"},
         [](PageState &s) {
             s.band = 11;
             s.bandText = QStringLiteral("115200");
             s.log = QStringList{"#RSBA,115200"};
         }},
        {"the fastest rate the scanner reports", {"#RSBA,1382400\r"},
         [](PageState &s) {
             s.band = 17;
             s.bandText = QStringLiteral("1382400");
             s.log = QStringList{"#RSBA,1382400"};
         }},
        {"a rate the page cannot set is shown as it came, with a warning", {"#RSBA,1234\r\n"},
         [](PageState &s) {
             s.bandText = QStringLiteral("1234");
             s.log = QStringList{"#RSBA,1234", "扫描仪报告的波特率 1234 不是可设置的波特率，请核对。"};
         }},
        {"two distances", {"#RSDIS,30,1500\r\n"}, [](PageState &s) { s.log = QStringList{"#RSDIS,30,1500"}; }},
        {"distances changed", {"#RSDIS,45,900\r\n"},
         [](PageState &s) {
             s.min = QStringLiteral("45");
             s.max = QStringLiteral("900");
             s.log = QStringList{"#RSDIS,45,900"};
         }},
        {"one distance: the second is 0", {"#RSDIS,30\r\n"},
         [](PageState &s) {
             s.max = QStringLiteral("0");
             s.log = QStringList{"#RSDIS,30"};
         }},
        {"trigger types out of range change nothing", {"#RSDO2,1,4\r\n"}, [](PageState &s) { s.log = QStringList{"#RSDO2,1,4"}; }},
        {"trigger types", {"#RSDO2,2,3\r\n"},
         [](PageState &s) {
             s.do1 = 2;
             s.do2 = 3;
             s.log = QStringList{"#RSDO2,2,3"};
         }},
        {"trigger distances", {"#RSDO1,150,250\r\n"},
         [](PageState &s) {
             s.trigStart = QStringLiteral("150");
             s.trigEnd = QStringLiteral("250");
             s.log = QStringList{"#RSDO1,150,250"};
         }},
        {"average after a space", {"#RSAV, 7\r\n"},
         [](PageState &s) {
             s.average = QStringLiteral("7");
             s.log = QStringList{"#RSAV, 7"};
         }},
        {"average before junk", {"#RSAV,7x\r\n"},
         [](PageState &s) {
             s.average = QStringLiteral("7");
             s.log = QStringList{"#RSAV,7x"};
         }},
        {"average without digits is 0", {"#RSAV,x\r\n"},
         [](PageState &s) {
             s.average = QStringLiteral("0");
             s.log = QStringList{"#RSAV,x"};
         }},
        {"pulse time", {"#RSDT,250\r\n"},
         [](PageState &s) {
             s.trigTime = QStringLiteral("250");
             s.log = QStringList{"#RSDT,250"};
         }},
        {"output format modulo 256", {"#RSOT,259\r\n"},
         [](PageState &s) {
             s.format = 3;
             s.log = QStringList{"#RSOT,259"};
         },
         0},
        {"output format 5", {"#RSOT,5\r\n"},
         [](PageState &s) {
             s.format = 5;
             s.log = QStringList{"#RSOT,5"};
         }},
        {"other report lines change nothing", {"#RSRG,1,2\r\n#ST,SCANNER\r\n"},
         [](PageState &s) { s.log = QStringList{"#RSRG,1,2", "#ST,SCANNER"}; }},
        {"a reply split across chunks is joined", {"#RSD", "T,40", "0\r", "\n"},
         [](PageState &s) {
             s.trigTime = QStringLiteral("400");
             s.log = QStringList{"#RSDT,400"};
         }},
        {"150 characters: 101 shown by themselves, then 49, which alone is parsed", {a150.toLatin1() + "\r"},
         [&](PageState &s) { s.log = QStringList{a150.left(101), a150.mid(101)}; }},
        {"an overlong report is not parsed, its tail is", {"#RSAV,9" + QByteArray(94, ' ') + "#RSAV,8\r"},
         [](PageState &s) {
             s.average = QStringLiteral("8");
             s.log = QStringList{"#RSAV,9" + QString(94, QLatin1Char(' ')), "#RSAV,8"};
         }},
        {"a high byte drops the line up to it", {"#RSAV,3\x85#RSAV,4\r"},
         [](PageState &s) {
             s.average = QStringLiteral("4");
             s.log = QStringList{"#RSAV,4"};
         }},
        {"short binary lines are hidden in format 3", {"\x70\r\x01\x9f\x70\x01\r\x9f"}, [](PageState &) {}},
        {"one and two character lines are shown in format 0", {"\x70\r\x01\x9f\x70\x31\r\x9f"},
         [](PageState &s) {
             s.format = 0;
             s.log = QStringList{"p", "p1"};
         },
         0},
        {"three characters never", {"abc\rab\r"},
         [](PageState &s) {
             s.format = 0;
             s.log = QStringList{"ab"};
         },
         0},
        {"the output format set by a line rules the lines after it", {"ab\r#RSOT,0\rcd\r"},
         [](PageState &s) {
             s.format = 0;
             s.log = QStringList{"#RSOT,0", "cd"};
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own directory, dialogs and window, so no parsed state or log
        // carries over.
        TempDir dir;
        ScriptedDialogs dialogs;
        TfrmKVX window(dir.file(QStringLiteral("lasermon.ini")));
        // `dataFormat` is set before the snapshot, so the expected state starts from the same
        // format.
        window.dataFormat = uint8_t(c.formatBefore);
        PageState expected = PageState::of(window);
        c.expect(expected);
        for (const QByteArray &chunk : c.chunks)
            feed(window, chunk);
        EXPECT_EQ(PageState::of(window), expected);
        EXPECT_TRUE(dialogs.messages().isEmpty()) << "a reply never causes a message";
    }
}

TEST_F(SetPageNoPort, LogIsClearedOnceItHoldsMoreThan200Lines)
{
    // This leaves exactly 200 lines before any reply arrives.
    for (int i = 0; i < 200; ++i)
        window.mmoLog->appendPlainText(QStringLiteral("line %1").arg(i));
    feed(window, "#RSAV,5\r\n");
    // 200 preloaded lines plus one reply make 201, and no clearing happened.
    EXPECT_EQ(logLines(window).size(), 201) << "200 lines are not more than 200";
    feed(window, "#RSAV,6\r\n#RSAV,7\r\n");
    // The next chunk finds 201 lines, more than 200, and clears the log before adding its own two
    // lines.
    EXPECT_EQ(logLines(window), QStringList({"#RSAV,6", "#RSAV,7"})) << "cleared before the chunk, then its lines";
    // Both lines were parsed, and the last one, 7, is what stays.
    EXPECT_EQ(window.edtAverage->text(), QStringLiteral("7"));
}

TEST_F(SetPageNoPort, ReplyLineLivesAcrossPageSwitches)
{
    window.nbMain->setCurrentIndex(1);
    // Only part of a line arrives, with no line end.
    feed(window, "#RSAV,");
    // The test switches pages directly with `setCurrentIndex` because there is no port for
    // `btnSetPageClick`.
    window.LeaveSetPage();
    window.nbMain->setCurrentIndex(1);
    feed(window, "42\r\n");
    // The held "#RSAV," joined "42" after the page switch, so leaving the page keeps the
    // unfinished line.
    EXPECT_EQ(window.edtAverage->text(), QStringLiteral("42"));
}

TEST_F(SetPageConnected, TimerHandsChunksToTheLogOnTheSettingsPageAndToTheDecoderElsewhere)
{
    const QByteArray packet("\x70\x01\x9f", 3); // distance 159
    window->btnSetPageClick();
    // Entering reads the settings; a send purges what the driver holds, so the scanner's
    // bytes come after the command has gone out.
    ASSERT_EQ(sent(5), "#RS\r\n");
    // Two binary packets and one report go out in one burst, so a single routing decision per
    // chunk must handle both kinds of data.
    pty.write(packet + "#RSDT,321\r\n" + packet);
    // The fixture's timer is stopped, so each poll calls the timer slot by hand until the report
    // has been applied.
    ASSERT_TRUE(pumpUntil([&] {
        window->tmrComportTimer();
        return window->edtTrigTime->text() == QStringLiteral("321");
    }));
    // Only the report reaches the log; the packets are not shown in the start format.
    EXPECT_EQ(logLines(*window), QStringList{"#RSDT,321"});
    EXPECT_EQ(window->nodes.count(), 0) << "the decoder sees nothing while the page is shown";

    // "清除接收数据" is the button behind `btnResetBaseClick`; on this page it empties the log.
    window->btnResetBaseClick();
    EXPECT_TRUE(logLines(*window).isEmpty()) << "清除接收数据 clears the log on this page";

    // Leaving the page before the second burst means the same kind of data now goes to the
    // decoder.
    window->btnSetPageClick();
    pty.write(packet + "#RSDT,654\r\n" + packet);
    ASSERT_TRUE(pumpUntil([&] {
        window->tmrComportTimer();
        // Two packets give at least two nodes, the first of them 159.
        return window->nodes.count() >= 2;
    }));
    EXPECT_EQ(window->nodes[0].dist, 159);
    // Off the page the report is not applied, so the pulse time keeps 321 and the log stays empty.
    EXPECT_EQ(window->edtTrigTime->text(), QStringLiteral("321"));
    EXPECT_TRUE(logLines(*window).isEmpty());
}

TEST_F(SetPageConnected, AReportIsReadWhenTheCommandBeforeItCutTheStreamShort)
{
    // The scanner's stream stops in the middle of a packet or record, as when the purge that
    // goes with every command throws away the rest the driver held; the reply follows.
    struct Case {
        const char *name;
        QByteArray cut; // read by the channel before the command
    } cases[] = {
        {"a packet's first bytes", QByteArray("\x70\x01\x9f\x70\x31", 5)},
        {"an event record's first bytes", QByteArray("\x70\x01\x9f#CARTF0,12,0x1A", 18)},
        {"a report's first bytes", "#RSDT,1"},
    };
    window->btnSetPageClick();
    ASSERT_EQ(sent(5), "#RS\r\n") << "entering the page reads the settings once";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log and the band index are reset each round, so the checks see only this case's
        // effect.
        window->mmoLog->clear();
        window->cbbBand->setCurrentIndex(-1);
        receive(c.cut);
        window->btnReadClick();
        // The command is collected a piece at a time while `pumpUntil` serves events, until all 5
        // bytes are in.
        QByteArray command; // read while the monitor's notifications of the cut bytes are served
        ASSERT_TRUE(pumpUntil([&] {
            command += pty.read(5 - int(command.size()), 0);
            return command.size() >= 5;
        }));
        ASSERT_EQ(command, QByteArray("#RS\r\n"));
        // The scanner's reply to "#RS" arrives after the command.
        pty.write("#RSBA,115200\r\n#RSDT,250\r\n");
        ASSERT_TRUE(pumpUntil([&] {
            window->tmrComportTimer();
            return logLines(*window).size() >= 2;
        })) << window->mmoLog->toPlainText().toStdString();
        // Exactly two lines, so the cut bytes did not stick to the front of the first reply line.
        EXPECT_EQ(logLines(*window), QStringList({"#RSBA,115200", "#RSDT,250"}));
        EXPECT_EQ(window->cbbBand->currentText(), QStringLiteral("115200"));
        // An index of 0 or more shows that the rate report was parsed, not just shown.
        EXPECT_GE(window->cbbBand->currentIndex(), 0);
    }
}

TEST_F(SetPageNoPort, SetParaChangesTheMaximumDistance)
{
    struct Case {
        QString answer; // null: cancelled
        int expected;
    } cases[] = {{QStringLiteral("500"), 500}, {QStringLiteral("abc"), 500}, {QString(), 500},
                 {QStringLiteral("-20"), -20}, {QStringLiteral("30000"), 30000}};
    for (const Case &c : cases) {
        dialogs.inputAnswers.push_back(c.answer);
        // The menu action is found by object name inside the pop-up menu `pm1` and triggered, as a
        // user would.
        window.pm1->findChild<QAction *>(QStringLiteral("mniSetPara"))->trigger();
        EXPECT_EQ(window.maxDistance, c.expected) << c.answer.toStdString();
        // Each trigger shows one input dialog with this caption and prompt.
        EXPECT_EQ(dialogs.shown.back().kind, QStringLiteral("input"));
        EXPECT_EQ(dialogs.shown.back().caption, QStringLiteral("提示："));
        EXPECT_EQ(dialogs.shown.back().text, QStringLiteral("输入最大距离值："));
    }
    EXPECT_TRUE(dialogs.messages().isEmpty());
    dialogs.inputAnswers.push_back(QStringLiteral("1234"));
    // The slot is called directly this time. `SaveSettings` then writes the value to key DisMax in
    // section Main of the ini.
    window.mniSetParaClick();
    window.SaveSettings();
    EXPECT_EQ(IniFile(window.settingsPath()).readInteger(QStringLiteral("Main"), QStringLiteral("DisMax"), 0), 1234);
    EXPECT_EQ(window.panelText(3), QStringLiteral("最大距离 1234cm")) << "a limit below the default shows";
}

TEST_F(SetPageNoPort, DecodeMenuOpensTheDecodeToolModallyOverTheWindow)
{
    const TfrmDecode *opened = nullptr;
    QWidget *parent = nullptr;
    // The modal answer is a callback that receives the dialog. It records the dialog's type and
    // parent and then rejects it.
    dialogs.modalAnswers.push_back([&](QDialog &d) {
        opened = qobject_cast<TfrmDecode *>(&d);
        parent = d.parentWidget();
        return int(QDialog::Rejected);
    });
    window.pm1->findChild<QAction *>(QStringLiteral("mniDecode"))->trigger();
    EXPECT_NE(opened, nullptr);
    // The decode tool's parent is the main window.
    EXPECT_EQ(parent, &window);
    // The caption is checked on the last dialog the scripted dialogs recorded.
    EXPECT_EQ(dialogs.shown.back().caption, QStringLiteral("Quarvel激光数据解析工具"));
}
