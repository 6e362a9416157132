// TFrmMain: creation, the settings file, hot keys, handler wiring and the about box.
#include "main.h"

#include "BuildInfo.h"
#include "Comm.h"
#include "Dialogs.h"
#include "IniFile.h"
#include "LoaderFrames.h"
#include "PortWatcher.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>

namespace {

const QString kCaption = QStringLiteral("ZT7系列MCU串口工具 v2.3");

// Application-wide hot keys, without modifiers. They act even when their button is disabled.
struct HotKey {
    Qt::Key key;
    void (TFrmMain::*handler)();
};
// InstallHotKeys turns each row into a shortcut calling that member on the window; adding a row is
// all a new hot key needs.
const HotKey kHotKeys[] = {
    {Qt::Key_F1, &TFrmMain::btnSwitchClick},
    {Qt::Key_F2, &TFrmMain::F2HotKey},
    {Qt::Key_F3, &TFrmMain::btnSendClick},
};

} // namespace

// The port watcher watches /dev, the settings file's folder and the file itself, so plugged-in
// adapters and edited port settings both reach WMDeviceChange.
TFrmMain::TFrmMain(const QString &settingsPath, PortLister systemPorts, QString givenPort)
    : Comm1(std::make_unique<TComm>()),
      settingsPath_(settingsPath),
      systemPorts_(std::move(systemPorts)),
      givenPort_(std::move(givenPort)),
      portWatcher_(new PortWatcher(
          {QStringLiteral("/dev"), QFileInfo(settingsPath).absolutePath(), settingsPath}, this))
{
    setWindowTitle(kCaption);
    CreateControls();
    mnuAbout = menuBar()->addAction(QStringLiteral("关于"));
    Timer1 = new QTimer(this);
    // The auto-send interval starts from the spin box, so CreateControls must come first.
    Timer1->setInterval(SpinEdit1->value());
    tmrSync = new QTimer(this);
    // tmrSync ticks every 10 ms on a precise timer, since a coarse timer may stray by several
    // percent of its interval.
    tmrSync->setInterval(10);
    tmrSync->setTimerType(Qt::PreciseTimer);
    tmrAnswer = new QTimer(this);
    tmrAnswer->setSingleShot(true);
    tmrJoin = new QTimer(this);
    tmrJoin->setSingleShot(true);
    Comm1->SetWholeChunkTest(&loader::IsWholeFrame);
    // The loader codes are read from the settings file once, at construction.
    Codes = ReadLoaderCodes(IniFile(settingsPath_));
    ConnectHandlers();
    FormCreate();
    // The window is sized to its contents before centring, since the centring uses rect().
    adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TFrmMain::~TFrmMain() = default;

void TFrmMain::FormCreate()
{
    ListSerialPorts(ComboBox1);
    // A port given at start is looked up by its listed name, so /dev/ttyUSB0 finds ttyUSB0 when
    // the system lists it; a name not in the list (findText gives -1) falls back to the first
    // entry.
    ComboBox1->setCurrentIndex(
        givenPort_.isEmpty() ? 0 : std::max(0, ComboBox1->findText(ListedPortName(givenPort_, systemPorts_()))));
    // Comm1 takes the selected name and 9600 baud directly, since setCurrentIndex and
    // setCurrentText do not emit activated and so never reach ComboBox1Change or ComboBox2Change.
    Comm1->CommName = ComboBox1->currentText();
    ComboBox2->setCurrentText(QStringLiteral("9600"));
    Comm1->BaudRate = 9600;
    CheckBox1Click();
    // Link and Manual start from their default values, and tmrSync is stopped, whatever state
    // earlier code left.
    Link = LoaderLink{};
    Manual = ManualFlags{};
    tmrSync->stop();
    InstallHotKeys();
}

void TFrmMain::InstallHotKeys()
{
    for (const HotKey &hotKey : kHotKeys) {
        auto *shortcut = new QShortcut(QKeySequence(hotKey.key), this);
        // ApplicationShortcut makes the keys work in any window of the application, not only while
        // this one has focus.
        shortcut->setContext(Qt::ApplicationShortcut);
        connect(shortcut, &QShortcut::activated, this, hotKey.handler);
    }
}

void TFrmMain::mnuAboutClick()
{
    const QString text = QStringLiteral("==   ") + kCaption + QStringLiteral("  == ") + QStringLiteral("\r\r") +
                         QStringLiteral("==   mcuflash：串口终端与MCU固件下载工具，构建日期 ") + buildinfo::date() +
                         QStringLiteral("  ==");
    Dialogs::current().messageBox(text, QStringLiteral("关于"), MsgIcon::None, MsgButtons::Ok);
}

void TFrmMain::ConnectHandlers()
{
    connect(portWatcher_, &PortWatcher::changed, this, &TFrmMain::WMDeviceChange);
    connect(Comm1.get(), &TComm::ReceiveData, this, &TFrmMain::Comm1ReceiveData);
    connect(Comm1.get(), &TComm::Lost, this, &TFrmMain::Comm1Lost);
    connect(Comm1.get(), &TComm::Written, this, &TFrmMain::Comm1Written);
    // When the queued byte count equals this packet's size, nothing else is waiting, so sendTotal_
    // restarts at zero before the packet is queued.
    connect(Comm1.get(), &TComm::ArmedQueued, this, [this](const QByteArray &bytes) {
        if (Comm1->Queued() == bytes.size())
            sendTotal_ = 0;
        Queue(bytes, false); // an image packet of the run
    });
    connect(btnStopSend, &QPushButton::clicked, this, &TFrmMain::btnStopSendClick);
    connect(btnSwitch, &QPushButton::clicked, this, &TFrmMain::btnSwitchClick);
    connect(ComboBox1, &QComboBox::activated, this, &TFrmMain::ComboBox1Change);
    connect(ComboBox2, &QComboBox::activated, this, &TFrmMain::ComboBox2Change);
    // An event filter, not a signal, catches key presses in ComboBox2 and Memo2; eventFilter
    // routes them to their handlers.
    ComboBox2->installEventFilter(this);
    connect(Button6, &QPushButton::clicked, this, &TFrmMain::Button6Click);
    connect(BtnSaveData, &QPushButton::clicked, this, &TFrmMain::BtnSaveDataClick);
    connect(BtnChangeDir, &QPushButton::clicked, this, &TFrmMain::BtnChangeDirClick);
    connect(btnSend, &QPushButton::clicked, this, &TFrmMain::btnSendClick);
    Memo2->installEventFilter(this);
    connect(cbAutoSend, &QCheckBox::clicked, this, &TFrmMain::cbAutoSendClick);
    connect(SpinEdit1, &QSpinBox::valueChanged, this, &TFrmMain::SpinEdit1Change);
    connect(Timer1, &QTimer::timeout, this, &TFrmMain::Timer1Timer);
    connect(Button3, &QPushButton::clicked, this, &TFrmMain::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TFrmMain::Button4Click);
    connect(Button1, &QPushButton::clicked, this, &TFrmMain::Button1Click);
    connect(Button5, &QPushButton::clicked, this, &TFrmMain::Button5Click);
    connect(Button9, &QPushButton::clicked, this, &TFrmMain::Button9Click);
    connect(Button12, &QPushButton::clicked, this, &TFrmMain::Button12Click);
    connect(tmrSync, &QTimer::timeout, this, &TFrmMain::tmrSyncTimer);
    connect(tmrAnswer, &QTimer::timeout, this, &TFrmMain::tmrAnswerTimer);
    connect(tmrJoin, &QTimer::timeout, this, &TFrmMain::tmrJoinTimer);
    connect(cbLogToFile, &QCheckBox::clicked, this, &TFrmMain::cbLogToFileClick);
    ConnectDownloadHandlers();
    ConnectUpgrade();
    connect(mnuAbout, &QAction::triggered, this, &TFrmMain::mnuAboutClick);
}

bool TFrmMain::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses are routed; a handler's return value decides whether the event stops there,
    // and every other event goes on to QMainWindow.
    if (event->type() == QEvent::KeyPress) {
        if (watched == ComboBox2)
            return ComboBox2KeyPress(event);
        if (watched == Memo2)
            return Memo2KeyDown(event);
    }
    return QMainWindow::eventFilter(watched, event);
}
