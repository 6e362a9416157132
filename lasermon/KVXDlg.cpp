// The main window's shell: construction, creation and destruction of what it owns, the layout
// of the graph on resize, and the settings file.
#include "KVXDlg.h"

#include "BuildInfo.h"
#include "GraphImage.h"
#include "IniFile.h"
#include "LaserGraph.h"
#include "RecordingPreload.h"
#include "RecordingWriter.h"
#include "SerialPort.h"
#include "progressDlg.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

namespace {

const QString kMain = QStringLiteral("Main");
// What the user last looked at and connected to, so the next start begins there.
const QString kView = QStringLiteral("View");
int ReadMaxDistance(const IniFile &ini)
{
    return ini.readInteger(kMain, QStringLiteral("DisMax"), 30000);
}

// Shown in status panel 9 when the settings file gives no "stat" text.
const QString kDefaultStat = QStringLiteral("就绪");

} // namespace

TfrmKVX::TfrmKVX(QString settingsPath, QWidget *parent) : TfrmKVX(std::move(settingsPath), QString(), parent) {}

TfrmKVX::TfrmKVX(QString settingsPath, QString recording, QWidget *parent)
    : TfrmKVX(std::move(settingsPath), std::move(recording), nullptr, parent)
{
}

TfrmKVX::TfrmKVX(QString settingsPath, QString recording, std::unique_ptr<RecordingPreload> preload)
    : TfrmKVX(std::move(settingsPath), std::move(recording), std::move(preload), nullptr)
{
}

TfrmKVX::TfrmKVX(QString settingsPath, QString recording, std::unique_ptr<RecordingPreload> preload, QWidget *parent)
    : QMainWindow(parent), settingsPath_(std::move(settingsPath)), startRecording_(std::move(recording))
{
    // The recording given at start is read and decoded while the window is built.
    if (!startRecording_.isEmpty()) {
        const QString path = QFileInfo(startRecording_).absoluteFilePath();
        const int maxDistance = ReadMaxDistance(IniFile(settingsPath_));
        startPreload = preload && preload->path() == path && preload->maxDistance() == maxDistance
                           ? std::move(preload)
                           : std::make_unique<RecordingPreload>(path, maxDistance, kLiveCapacity);
    }
    BuildForm();
    Construct();
    FormCreate();
}

std::unique_ptr<RecordingPreload> TfrmKVX::StartPreload(const QString &settingsPath, const QString &recording)
{
    return std::make_unique<RecordingPreload>(QFileInfo(recording).absoluteFilePath(),
                                              ReadMaxDistance(IniFile(settingsPath)), kLiveCapacity);
}

TfrmKVX::~TfrmKVX()
{
    FormDestroy();
}

void TfrmKVX::Construct()
{
    port.reset();
    maxDistance = 30000;
    dataFormat = 3;
    DisconnectAction->setEnabled(false);
    ConnectAction->setEnabled(true);
    tmrComport->start();
    nodes.Allocate(kLiveCapacity);
    graph = std::make_unique<TLaserGraph>(Image2, 2);
    showGraph = false;
    UpdatePauseButton();
    scrlbrHisLog->setEnabled(false);
    zipEntryCount = 0;
    zipEntryIndex = 0;
    dragging = false;
    setPanelText(0, QStringLiteral("COM Closed"));
    UpdatePortPanel();
    UpdateZoomPanel();
    nbMain->setCurrentIndex(0);
    sumCount = 2;
    rxBase = 0;
}

void TfrmKVX::FormCreate()
{
    LoadSettings();
    RestoreView();
    decoder = std::make_unique<TLaserDecode>();
    if (!startRecording_.isEmpty()) {
        // Opened for review: no port dialog. The window shows, and counts as loading, while the
        // file decodes; the file is shown once decoded. Meanwhile the plot's bitmap is given its
        // memory, so the first draw of the file does not wait for it.
        fileLoading = true;
        startPreload->whenDone(this, [this] {
            fileLoading = false;
            emit startRecordingOpened(OpenRecording(startRecording_));
        });
        QTimer::singleShot(0, this, [this] { graph->PrepareBuffer(); });
    } else {
        ConnectActionExecute();
    }
    UpdateConnectButton();
    showGraph = port != nullptr;
    UpdatePauseButton();
}

void TfrmKVX::FormDestroy()
{
    // The window is going: a settings file that cannot be written is told on standard error.
    if (!SaveSettings())
        qWarning("lasermon: the settings could not be saved to %s", qUtf8Printable(QDir::toNativeSeparators(settingsPath_)));
    StopReconnecting();
    tmrComport->stop();
    if (logWriter)
        StopRecording();
    CloseSerial();
    nodes.Release();
    graph.reset();
    decoder.reset();
}

void TfrmKVX::FormResize()
{
    Image2->setGeometry(0, 0, pnlGragh->width(), pnlGragh->height());
    if (!graph)
        return;
    graph->SetLayout(1, Image2->width(), Image2->height());
    viewWidth = graph->GetViewNodes();
    RedrawView();
}

bool TfrmKVX::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pnlGragh && event->type() == QEvent::Resize) {
        FormResize();
    } else if (watched == statMain) {
        // Clicks on the panel labels reach the status frame too (labels take no clicks), in its
        // own coordinates.
        if (event->type() == QEvent::MouseButtonPress) {
            const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
            statMainMouseDown(at.x(), at.y());
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            statMainDblClick();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmKVX::LoadSettings()
{
    const IniFile ini(settingsPath_);
    setPanelText(8, buildinfo::date());
    setPanelText(9, ini.readString(kMain, QStringLiteral("stat"), kDefaultStat));
    baudRate = ini.readInteger(kMain, QStringLiteral("BandRate"), 115200);
    maxDistance = ReadMaxDistance(ini);
    sumCount = std::clamp(ini.readInteger(kMain, QStringLiteral("SumCount"), 2), 0, kMaxSumCount);
    laserPath = ini.readString(kMain, QStringLiteral("LaserPath"), QString());
    setWindowTitle(ini.readString(kMain, QStringLiteral("caption"), windowTitle()));
    autoReconnect = ini.readInteger(kMain, QStringLiteral("AutoReconnect"), 1) != 0;
    pm1->findChild<QAction *>(QStringLiteral("mniAutoReconnect"))->setChecked(autoReconnect);
    UpdateLimitPanel();
    SetTimeZoomTo(ini.readInteger(kView, QStringLiteral("TimeZoom"), 0));
    timeZoomByUser = ini.readInteger(kView, QStringLiteral("TimeZoomByUser"), 0) != 0;
    const int port = ini.readInteger(kView, QStringLiteral("ComPort"), 0);
    portNumber = port >= 1 && port <= 99 ? uint8_t(port) : 0;
    bool isNumber = false;
    const float scale = ini.readString(kView, QStringLiteral("DistScale"), QString()).toFloat(&isNumber);
    savedDistScale = isNumber && scale > 0 ? scale : 0;
}

// The distance scale read from the settings file, handed to the graph.
void TfrmKVX::RestoreView()
{
    if (savedDistScale > 0)
        graph->SetDistScale(0, savedDistScale);
}

bool TfrmKVX::SaveSettings()
{
    const auto number = [](int value) { return QString::number(value); };
    return IniFile(settingsPath_).writeStrings({
        {kMain, QStringLiteral("BandRate"), number(baudRate)},
        {kMain, QStringLiteral("DisMax"), number(maxDistance)},
        {kMain, QStringLiteral("SumCount"), number(sumCount)},
        {kMain, QStringLiteral("LaserPath"), laserPath},
        {kMain, QStringLiteral("caption"), windowTitle()},
        {kView, QStringLiteral("TimeZoom"), number(graph->timeZoom())},
        {kView, QStringLiteral("TimeZoomByUser"), number(timeZoomByUser ? 1 : 0)},
        {kView, QStringLiteral("DistScale"), QString::number(double(graph->distScale(0)), 'g', 9)},
        {kView, QStringLiteral("ComPort"), number(portNumber)},
        {kMain, QStringLiteral("AutoReconnect"), number(autoReconnect ? 1 : 0)},
    });
}
