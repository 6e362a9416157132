// The settings page's handlers: entering and leaving the page, the configuration command
// buttons, the scanner's replies shown in the log and read back into the page's controls, and
// the maximum distance of the pop-up menu's "设置参数".
#include "KVXDlg.h"

#include "Dialogs.h"
#include "SerialPort.h"
#include "SetCommands.h"
#include "SettingReport.h"
#include "ToolPictures.h"

#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

namespace {

// Index of the settings page in nbMain; index 0 is the graph page, and btnSetPageClick leaves the
// settings page whenever the current index is anything but 0.
constexpr int kSetPage = 1;
// AddReplyBytes clears the log once it holds more than this many lines, before the new chunk is
// added, so the log can briefly exceed 200 lines by what one chunk brings.
constexpr int kMaxLogLines = 200;
// Trigger-type replies are taken only when both values fall in 0..3, the combo boxes' index range;
// any other pair leaves both boxes unchanged.
constexpr int kTriggerTypes = 4;

void tell(const QString &text, const QString &caption)
{
    Dialogs::current().messageBox(text, caption, MsgIcon::Warning);
}

const QString &notANumber()
{
    static const QString text = QStringLiteral("输入必须为数字!");
    return text;
}

// The port and the timer of the settings page as a rate change uses them.
class SetPageRateLine : public RateChangeLine {
public:
    explicit SetPageRateLine(TfrmKVX &window) : window_(window) {}
    // Does nothing without an open port. The send box shows the command trimmed and without its
    // line end, while the bytes sent include the line end.
    void send(const QByteArray &line) override
    {
        if (!window_.port)
            return;
        window_.EditSendLaser->setText(setcommands::withoutLineEnd(line).trimmed());
        window_.port->SendBytes(reinterpret_cast<const uint8_t *>(line.constData()), int(line.size()));
    }
    // A rate change drives the window through these: reopenAt reconnects at the new rate, wait
    // arms the page's rate-change timer for ms milliseconds, and rateIsGiven marks a network port,
    // where no reconnect is done.
    bool reopenAt(int rate) override { return window_.ReconnectAt(rate); }
    void wait(int ms) override { window_.rateChangeTimer->start(ms); }
    bool rateIsGiven() const override { return window_.port && window_.port->RateIsGiven(); }

private:
    TfrmKVX &window_;
};

// Lines the log memo holds: an empty memo holds none.
int logLines(const QPlainTextEdit &memo)
{
    // An empty QTextDocument still has one block, so blockCount alone would count an empty memo as
    // one line.
    return memo.document()->isEmpty() ? 0 : memo.document()->blockCount();
}

} // namespace

// Toggles the page. From the graph page it first tries to connect and stays put if there is still
// no port; from any other page it leaves.
void TfrmKVX::btnSetPageClick()
{
    if (nbMain->currentIndex() != 0) {
        LeaveSetPage();
        return;
    }
    if (!port)
        ConnectActionExecute();
    if (!port)
        return;
    UpdateConnectButton();
    nbMain->setCurrentIndex(kSetPage);
    pnlBottom->setVisible(false);
    pnlDisplayMessage->setVisible(false);
    btnSetPage->setToolTip(QStringLiteral("退出设置界面"));
    btnSetPage->setIcon(toolpictures::picture(toolpictures::GraphPage));
    btnReadClick(); // the page shows the scanner's values, not the built-in ones
}

void TfrmKVX::MarkSetPageRead(bool fromScanner)
{
    lblSetSource->setText(fromScanner ? QStringLiteral("以下数值已从扫描仪读取。")
                                      : QStringLiteral("以下数值尚未从扫描仪读取（程序默认值），请按“读取设置”。"));
    lblSetSource->setStyleSheet(fromScanner ? QStringLiteral("color: darkgreen") : QStringLiteral("color: #b00000"));
}

// Goes back to built-in values. The rate combo gets index -1 and the text 9600, so no item is
// selected and btnBandClick refuses until one is picked. Resetting replyLine drops any partial
// reply line from the previous device.
void TfrmKVX::ResetSetPage()
{
    const std::pair<QLineEdit *, const char *> edits[] = {
        {edtMin, "30"},         {edtMax, "1500"},     {edtAverage, "2"},
        {edtTrigStart, "100"},  {edtTrigEnd, "300"},  {edtTrigTime, "100"},
    };
    for (const auto &[box, text] : edits)
        box->setText(QLatin1String(text));
    cbbBand->setCurrentIndex(-1);
    cbbBand->setEditText(QStringLiteral("9600"));
    cbbBand->setStyleSheet(QString());
    cbbBand->setToolTip(QString());
    cbbDO1->setCurrentIndex(0);
    cbbDO2->setCurrentIndex(0);
    mmoLog->clear();
    lblSaveReminder->setVisible(false);
    replyLine = ReplyLineAssembler();
    dataFormat = 3;
    MarkSetPageRead(false);
}

void TfrmKVX::AddLogLine(const QString &line)
{
    mmoLog->appendPlainText(line);
}

// Bytes may end mid-line; the assembler keeps the partial line until its end arrives. Overlong
// lines are only logged. Complete lines are logged only when showsReplyLine allows it for the
// current dataFormat, but every complete line is parsed.
void TfrmKVX::AddReplyBytes(const uint8_t *bytes, int count)
{
    if (logLines(*mmoLog) > kMaxLogLines)
        mmoLog->clear();
    replyLine.add(bytes, count, [this](std::string_view line, ReplyLineAssembler::LineEnd end) {
        // Latin-1 maps each byte to one character, so no reply byte is dropped as invalid text.
        const QString text = QString::fromLatin1(line.data(), qsizetype(line.size()));
        if (end == ReplyLineAssembler::LineEnd::Overlong) {
            AddLogLine(text);
            return;
        }
        if (showsReplyLine(int(line.size()), dataFormat))
            AddLogLine(text);
        ParseReplyLine(line.data(), int(line.size()));
    });
}

void TfrmKVX::ParseReplyLine(const char *line, int length)
{
    // Any recognised report marks the page as read. A running rate change sees every report, None
    // included, before the controls are updated.
    const SettingReport report = parseSettingReport(std::string_view(line, size_t(length)));
    const QString first = QString::number(report.first);
    const QString second = QString::number(report.second);
    if (report.kind != SettingReport::None)
        MarkSetPageRead(true);
    if (rateChange) {
        rateChange->report(report);
        if (!rateChange->running()) {
            // Told once this chunk is handled: a box here would run the timer's ticks inside it.
            rateChangeTimer->stop();
            // Queued rather than called, so the warning box opens after this chunk is handled. It
            // may still run after another FinishRateChange, and its guard then returns at once.
            QMetaObject::invokeMethod(this, &TfrmKVX::FinishRateChange, Qt::QueuedConnection);
        }
    }
    switch (report.kind) {
    case SettingReport::None: break;
    case SettingReport::BaudRate:
        // Needs an exact item text; for example, "115200" selects that item and clears any earlier
        // red warning.
        if (const int item = cbbBand->findText(first, Qt::MatchExactly); item >= 0) {
            cbbBand->setCurrentIndex(item);
            cbbBand->setStyleSheet(QString());
            cbbBand->setToolTip(QString());
        } else {
            // Shown as it came, never as another rate; it cannot be sent back as it is.
            const QString warning = QStringLiteral("扫描仪报告的波特率 %1 不是可设置的波特率，请核对。").arg(first);
            cbbBand->setCurrentIndex(-1);
            cbbBand->setEditText(first);
            cbbBand->setStyleSheet(QStringLiteral("color: #b00000"));
            cbbBand->setToolTip(warning);
            AddLogLine(warning);
        }
        break;
    case SettingReport::Average: edtAverage->setText(first); break;
    // Only the low eight bits are kept; for example, 259 becomes 3.
    case SettingReport::OutputFormat: dataFormat = uint8_t(uint32_t(report.first)); break;
    case SettingReport::PulseTime: edtTrigTime->setText(first); break;
    case SettingReport::DistanceRange:
        edtMin->setText(first);
        edtMax->setText(second);
        break;
    case SettingReport::TriggerDistance:
        edtTrigStart->setText(first);
        edtTrigEnd->setText(second);
        break;
    case SettingReport::TriggerType:
        if (report.first >= 0 && report.first < kTriggerTypes && report.second >= 0 && report.second < kTriggerTypes) {
            cbbDO1->setCurrentIndex(report.first);
            cbbDO2->setCurrentIndex(report.second);
        }
        break;
    }
}

// Reports a closed port in the log, not with a box, and returns false so the caller sends nothing.
bool TfrmKVX::SetPagePortOpen()
{
    if (port)
        return true;
    AddLogLine(QStringLiteral("必须先打开一号机才能校验！"));
    return false;
}

// Uses port without checking it, so callers must confirm it first, as btnReadClick and the other
// handlers do through SetPagePortOpen.
void TfrmKVX::SendSetCommand(const QByteArray &line)
{
    EditSendLaser->setText(setcommands::withoutLineEnd(line));
    port->SendBytes(reinterpret_cast<const uint8_t *>(line.constData()), int(line.size()));
}

// A command that changes a setting: it holds in the scanner only until "保存参数" stores it.
void TfrmKVX::SendSetChange(const QByteArray &line)
{
    SendSetCommand(line);
    lblSaveReminder->setVisible(true);
}

// Sends the send box's free text as given; unlike the setting buttons, this does not show the save
// reminder.
void TfrmKVX::btnSendLazserClick()
{
    if (!port || EditSendLaser->text().isEmpty())
        return;
    const QByteArray line = setcommands::freeText(EditSendLaser->text());
    port->SendBytes(reinterpret_cast<const uint8_t *>(line.constData()), int(line.size()));
}

void TfrmKVX::btnReadClick()
{
    if (SetPagePortOpen())
        SendSetCommand(setcommands::readSettings());
}

// The reminder is hidden as soon as the command is sent, without waiting for a reply.
void TfrmKVX::btnSaveSetClick()
{
    if (!SetPagePortOpen())
        return;
    SendSetCommand(setcommands::saveSettings());
    lblSaveReminder->setVisible(false);
}

void TfrmKVX::btnBandClick()
{
    if (!SetPagePortOpen())
        return;
    // Index -1 means the combo holds typed or reported text (a reset 9600, or a rate the scanner
    // reported that is not an item), which is never sent.
    if (cbbBand->currentIndex() < 0) {
        tell(QStringLiteral("必须选择正确的波特率!"), windowTitle());
        return;
    }
    const std::optional<int> rate = setcommands::toInteger(cbbBand->currentText());
    if (!rate) {
        tell(notANumber(), windowTitle());
        return;
    }
    // The scanner changes its rate at once, so the link is lost unless the port follows it. A
    // network port's line follows only when its server is set to the new rate.
    const QString question =
        port->RateIsGiven()
            ? QStringLiteral("将扫描仪的波特率改为 %1？\n\nCOM%2 是网络端口，其波特率由串口服务器决定：本程序只发送命令，不改变连接，也不读回。"
                             "扫描仪收到后立即使用新波特率，之后须在串口服务器上把该串口的波特率也改为 %1。")
                  .arg(*rate)
                  .arg(portNumber)
            : QStringLiteral("将扫描仪的波特率改为 %1？\n\n扫描仪收到后立即使用新波特率，本程序随后以 %1 重新连接 COM%2，"
                             "并读回扫描仪的设置加以确认；若无回答，则回到 %3 再询问。")
                  .arg(*rate)
                  .arg(portNumber)
                  .arg(baudRate);
    // Only an explicit Yes starts the change.
    if (Dialogs::current().messageBox(question, windowTitle(), MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
        return;
    StartRateChange(*rate);
}

// The line object is made once and reused. The new RateChange replaces any earlier one, and the
// band button stays disabled until FinishRateChange or DropRateChange enables it again. While the
// change is still running, the FinishRateChange call at the end returns at once.
void TfrmKVX::StartRateChange(int rate)
{
    if (!rateChangeLine)
        rateChangeLine = std::make_unique<SetPageRateLine>(*this);
    rateChange = std::make_unique<RateChange>(*rateChangeLine, baudRate, rate, rateAnswerWaitMs);
    btnBand->setEnabled(false); // one change at a time
    AddLogLine(rateChangeLine->rateIsGiven() ? QStringLiteral("波特率改为 %1：发送命令（网络端口，不重新连接，不读回）。").arg(rate)
                                             : QStringLiteral("波特率改为 %1：发送命令，随后以 %1 读回扫描仪的设置。").arg(rate));
    rateChange->start();
    FinishRateChange(); // a network port's change ends with the command
}

void TfrmKVX::rateChangeTimerTimer()
{
    if (!rateChange)
        return;
    // Read before timedOut so that it counts the rates asked before this expiry; with none asked,
    // the retry message is skipped.
    const size_t asked = rateChange->ratesTried().size();
    rateChange->timedOut();
    if (!rateChange->running()) {
        FinishRateChange();
        return;
    }
    if (asked > 0) // the new rate went unanswered: asking at the old one
        AddLogLine(QStringLiteral("以 %1 询问无回答，回到 %2 再询问。").arg(rateChange->newRate()).arg(rateChange->oldRate()));
}

// Moves the change out first, so rateChange is already null while boxes run their own event loops,
// and a later queued call stops at the guard. Taken only logs and shows the save reminder; every
// other verdict logs and also shows a warning box.
void TfrmKVX::FinishRateChange()
{
    if (!rateChange || rateChange->running())
        return;
    const std::unique_ptr<RateChange> run = std::move(rateChange);
    rateChangeTimer->stop();
    btnBand->setEnabled(true);
    QStringList tried;
    for (const int rate : run->ratesTried())
        tried.append(QString::number(rate));
    QString text;
    switch (run->verdict()) {
    case RateChange::Verdict::Running: break; // not reached: a running change is not finished
    case RateChange::Verdict::Taken:
        AddLogLine(QStringLiteral("扫描仪已改用波特率 %1（以新波特率读回确认）。").arg(run->newRate()));
        lblSaveReminder->setVisible(true);
        return;
    case RateChange::Verdict::Kept:
        text = QStringLiteral("扫描仪未接受波特率 %1，仍使用 %2（以 %2 读回确认）。本程序已回到 %2。")
                   .arg(run->newRate())
                   .arg(run->oldRate());
        break;
    case RateChange::Verdict::Unknown:
        text = QStringLiteral("扫描仪的波特率未知：以 %1 询问均无回答。本程序串口现为 COM%2,%3，请检查扫描仪及其波特率。")
                   .arg(tried.join(QStringLiteral(" 和 ")))
                   .arg(portNumber)
                   .arg(baudRate);
        cbbBand->setCurrentIndex(-1); // the page shows no rate the scanner did not report
        cbbBand->setEditText(QString());
        MarkSetPageRead(false);
        break;
    // The port could not be reopened, so the page keeps whatever rate it showed; the message lists
    // the rates asked, if there were any.
    case RateChange::Verdict::PortLost:
        text = QStringLiteral("波特率更改未完成：串口未能重新打开，扫描仪的波特率未知%1。")
                   .arg(tried.isEmpty() ? QString() : QStringLiteral("（已询问：%1）").arg(tried.join(QStringLiteral("、"))));
        break;
    case RateChange::Verdict::LeftToServer:
        // The time axis keeps the rate given in the port dialog until the port is opened again
        // with another.
        text = QStringLiteral("已向扫描仪发送波特率 %1 的命令，未读回确认。COM%2 是网络端口：请在串口服务器上把该串口的波特率改为 %1，"
                              "再以 %1 重新打开 COM%2。在此之前本程序仍按 %3 计算时间。")
                   .arg(run->newRate())
                   .arg(portNumber)
                   .arg(baudRate);
        // The page shows what the scanner reported; the rate sent is not among it.
        cbbBand->setStyleSheet(QStringLiteral("color: #b00000"));
        cbbBand->setToolTip(QStringLiteral("已发送，扫描仪未读回确认"));
        lblSetSource->setText(QStringLiteral("以下数值已从扫描仪读取；波特率 %1 已发送，未经扫描仪确认。").arg(run->newRate()));
        lblSetSource->setStyleSheet(QStringLiteral("color: #b00000"));
        break;
    }
    AddLogLine(text);
    Dialogs::current().messageBox(text, windowTitle(), MsgIcon::Warning);
}

// Abandons the change without a verdict. It re-enables the band button and records only the reason
// in the log, with no box.
void TfrmKVX::DropRateChange(const QString &why)
{
    if (!rateChange)
        return;
    const int rate = rateChange->newRate();
    rateChange.reset();
    rateChangeTimer->stop();
    btnBand->setEnabled(true);
    AddLogLine(QStringLiteral("波特率改为 %1 未确认：%2").arg(rate).arg(why));
}

void TfrmKVX::btnAverageClick()
{
    if (!SetPagePortOpen())
        return;
    const std::optional<int> count = setcommands::toInteger(edtAverage->text());
    if (!count) {
        tell(notANumber(), windowTitle());
        return;
    }
    // SendSetChange shows the save reminder, since the value lasts in the scanner only until
    // saved.
    SendSetChange(setcommands::average(*count));
}

void TfrmKVX::btnMinMaxClick()
{
    if (!SetPagePortOpen())
        return;
    const std::optional<int> a = setcommands::toInteger(edtMin->text());
    const std::optional<int> b = setcommands::toInteger(edtMax->text());
    // Both fields must parse; if either fails, nothing is sent.
    if (!a || !b) {
        tell(notANumber(), windowTitle());
        return;
    }
    SendSetChange(setcommands::distanceRange(*a, *b));
}

void TfrmKVX::btnTrigDistanceClick()
{
    if (!SetPagePortOpen())
        return;
    const std::optional<int> start = setcommands::toInteger(edtTrigStart->text());
    const std::optional<int> end = setcommands::toInteger(edtTrigEnd->text());
    if (!start || !end) {
        tell(notANumber(), windowTitle());
        return;
    }
    SendSetChange(setcommands::triggerDistance(*start, *end));
}

void TfrmKVX::btnTrigTypeClick()
{
    if (!SetPagePortOpen())
        return;
    // Index -1 means a combo has no selection, which can happen when a reported trigger pair was
    // rejected earlier and the boxes kept older values.
    if (cbbDO1->currentIndex() < 0 || cbbDO2->currentIndex() < 0) {
        tell(QStringLiteral("必须选择触发方式!"), windowTitle());
        return;
    }
    SendSetChange(setcommands::triggerType(cbbDO1->currentIndex(), cbbDO2->currentIndex()));
}

void TfrmKVX::btnTrigTimeClick()
{
    if (!SetPagePortOpen())
        return;
    const std::optional<int> ms = setcommands::toInteger(edtTrigTime->text());
    if (!ms) {
        tell(notANumber(), windowTitle());
        return;
    }
    // Out of range keeps the typed value and returns focus to the edit box so it can be corrected.
    if (!setcommands::pulseTimeInRange(*ms)) {
        tell(QStringLiteral("触发时长为10~2000MS!"), windowTitle());
        edtTrigTime->setFocus();
        return;
    }
    SendSetChange(setcommands::pulseTime(*ms));
}

void TfrmKVX::mniSetParaClick()
{
    const QString current = QString::number(maxDistance);
    // A cancelled input falls back to the current value, so a cancel changes nothing.
    const QString answer =
        Dialogs::current().inputBox(QStringLiteral("提示："), QStringLiteral("输入最大距离值："), current).value_or(current);
    const std::optional<int> value = setcommands::toInteger(answer);
    // Non-numeric or unchanged input returns without redrawing; otherwise the limit panel and the
    // view are refreshed with the new maximum.
    if (!value || *value == maxDistance)
        return;
    maxDistance = *value;
    UpdateLimitPanel();
    RedrawView();
}
