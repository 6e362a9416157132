/*
 * Builds the port dialog by hand with fixed geometry, fills the port list by probing each COM
 * number's device, and checks the entries when 确认 is pressed. The list is filled at construction
 * and again when the combo gains focus while empty; the device label follows the combo text. On
 * show, the preset selPort and selBaud are written into the combos; 确认 checks the rate first and
 * then the port name, accepting only when both pass, so selBaud is already updated when the port
 * name is rejected.
 */
#include "SetPortDlg.h"

#include "ComPorts.h"
#include "Dialogs.h"
#include "IniFile.h"
#include "PortMessages.h"
#include "LineRates.h"
#include "SerialDevice.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <algorithm>
#include <cerrno>

// The rates listed in the baud combo; the combo is editable, so a typed rate outside this list is
// judged by IsAcceptedRate instead.
const int TSetPortForm::kOfferedRates[8] = {9600, 19200, 38400, 115200, 230400, 460800, 921600, 1382400};

namespace {

enum class Probe { Absent, Free, InUse };

// Tries the device the way the channel opens it. A built-in UART node with no hardware behind
// it counts as absent, as the driver reports no port type for it.
Probe probeDevice(const QString &path)
{
    SerialDevice device;
    if (!device.open(path.toStdString()))
        return (errno == ENOENT || errno == ENXIO || errno == ENODEV) ? Probe::Absent : Probe::InUse;
    if (device.isEmptyUartNode())
        return Probe::Absent;
    return Probe::Free;
}

} // namespace

TSetPortForm::TSetPortForm(QString settingsPath, QWidget *parent)
    : QDialog(parent), settingsPath_(std::move(settingsPath))
{
    setObjectName(QStringLiteral("SetPortForm"));
    setWindowTitle(QStringLiteral("串口设置窗口"));
    setFixedSize(260, 144);

    Label2 = new QLabel(QStringLiteral("选择串口     "), this);
    Label2->setGeometry(16, 18, 80, 22);
    ComboBoxComList = new QComboBox(this);
    ComboBoxComList->setObjectName(QStringLiteral("ComboBoxComList"));
    ComboBoxComList->setEditable(true);
    ComboBoxComList->setGeometry(100, 16, 140, 24);
    ComboBoxComList->installEventFilter(this);
    deviceLabel = new QLabel(this);
    deviceLabel->setGeometry(100, 40, 150, 18);
    QFont small = deviceLabel->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    deviceLabel->setFont(small);
    Label1 = new QLabel(QStringLiteral("波特率    "), this);
    Label1->setGeometry(16, 64, 80, 22);
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->setEditable(true);
    ComboBox2->setGeometry(100, 62, 140, 24);
    Button1 = new QPushButton(QStringLiteral("确认"), this);
    Button1->setGeometry(40, 104, 75, 26);
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    Button2->setGeometry(145, 104, 75, 26);

    connect(Button1, &QPushButton::clicked, this, &TSetPortForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(ComboBoxComList, &QComboBox::currentTextChanged, this, &TSetPortForm::UpdateDeviceLabel);

    // Set before FormCreate so the baud combo starts on 9600.
    selBaud = 9600;
    ProbePorts();
    selPort = 0;
    allowClose = true;
    FormCreate();
}

void TSetPortForm::FormCreate()
{
    for (const int rate : kOfferedRates)
        ComboBox2->addItem(QString::asprintf("%d", rate));
    // findText gives -1 for a rate not offered, which leaves no item selected.
    ComboBox2->setCurrentIndex(ComboBox2->findText(QString::number(selBaud)));
}

QString TSetPortForm::DeviceOf(int port) const
{
    return comports::devicePath(port, IniFile(settingsPath_));
}

void TSetPortForm::ProbePorts()
{
    ComboBoxComList->clear();
    const IniFile settings(settingsPath_);
    // COM numbers with no device in the mapping, or whose device is absent, are skipped; ports in
    // use are still offered, with the device path as the item's tooltip.
    for (int n = 1; n <= kProbeLast; ++n) {
        const QString device = comports::devicePath(n, settings);
        if (device.isEmpty() || probeDevice(device) == Probe::Absent)
            continue;
        ComboBoxComList->addItem(QStringLiteral("COM%1").arg(n));
        ComboBoxComList->setItemData(ComboBoxComList->count() - 1, device, Qt::ToolTipRole);
    }
    if (ComboBoxComList->count() > 0)
        ComboBoxComList->setCurrentIndex(0);
}

void TSetPortForm::UpdateDeviceLabel()
{
    // ParsePortName gives 0 for text that is not a port name, so the label and tooltip are
    // cleared.
    const int port = ParsePortName(ComboBoxComList->currentText());
    const QString device = port ? DeviceOf(port) : QString();
    deviceLabel->setText(device.isEmpty() ? QString() : QStringLiteral("设备：%1").arg(device));
    ComboBoxComList->setToolTip(device);
}

void TSetPortForm::ComboBoxComListEnter()
{
    // Probes again only when the list is empty, so ports that appeared after the dialog opened
    // show up on the next focus.
    if (ComboBoxComList->count() == 0)
        ProbePorts();
}

void TSetPortForm::ShowBaudRate()
{
    Label1->setVisible(true);
    ComboBox2->setVisible(true);
    ComboBox2->setEnabled(true);
}

void TSetPortForm::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TSetPortForm::FormShow()
{
    const int offered = ComboBox2->findText(QString::number(selBaud));
    if (offered >= 0)
        ComboBox2->setCurrentIndex(offered);
    // With selPort 0 the first probed port stays shown.
    if (selPort != 0)
        ComboBoxComList->setEditText(QStringLiteral("COM%1").arg(selPort));
    // Written as edit text, so a preset rate not among the offered ones still shows.
    ComboBox2->setEditText(QString::number(selBaud));
    UpdateDeviceLabel();
    // Centres the dialog on the primary screen each time it is shown.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

bool TSetPortForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ComboBoxComList && event->type() == QEvent::FocusIn)
        ComboBoxComListEnter();
    return QDialog::eventFilter(watched, event);
}

void TSetPortForm::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu;
    menu.addSeparator();
    menu.addAction(QStringLiteral("显示波特率(&S)"), this, &TSetPortForm::ShowBaudRate);
    menu.exec(event->globalPos());
}

int TSetPortForm::ParsePortName(const QString &text)
{
    // One or two digits only: "COM5" gives 5, "com12" gives 12, while "COM100" and "COM" do not
    // match and give 0.
    static const QRegularExpression form(QStringLiteral("^[Cc][Oo][Mm]([0-9]{1,2})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return 0;
    return match.captured(1).toInt(); // 0 for "COM0" and "COM00"
}

bool TSetPortForm::IsAcceptedRate(int rate)
{
    return linerates::IsAccepted(rate);
}

void TSetPortForm::Button1Click()
{
    // Stays false while either entry is rejected; it becomes true again only just before accept.
    allowClose = false;
    bool isNumber = false;
    // A non-numeric text such as "96OO" leaves isNumber false and is rejected like an unaccepted
    // rate.
    const int rate = ComboBox2->currentText().toInt(&isNumber);
    if (!isNumber || !IsAcceptedRate(rate)) {
        Dialogs::current().messageBox(QStringLiteral("波特率输入有误!"), windowTitle(), MsgIcon::Warning);
        return;
    }
    selBaud = rate;
    const int port = ParsePortName(ComboBoxComList->currentText());
    if (port == 0) {
        Dialogs::current().messageBox(portmessages::BadPortName(ComboBoxComList->currentText()), windowTitle(),
                                      MsgIcon::Warning);
        return;
    }
    // ParsePortName never gives more than 99, so the value fits in uint8_t.
    selPort = uint8_t(port);
    allowClose = true;
    accept();
}
