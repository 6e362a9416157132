// The main window of lasermon: tool bar, live readout, the notebook with the graph and settings
// pages, the history bar and the status bar, and the state the program's parts share (the node
// array, the serial channel, the decoder, the graph, the recording). The handlers are grouped
// into source files by concern; this header is the one place that lists them.
#pragma once

#include "ChannelErrorBox.h"
#include "LaserNode.h"
#include "LineOpening.h"
#include "NodeStore.h"
#include "RateChange.h"
#include "RateMeter.h"
#include "FileTime.h"
#include "LiveTime.h"
#include "RecordingRing.h"
#include "ReplyLineAssembler.h"

#include <QMainWindow>
#include <QString>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <set>

class CategoryPanel;
class GraphImage;
class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPlainTextEdit;
class QScrollBar;
class QStackedWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QPushButton;
class TLaserGraph;
class RecordingWriter;
class RecordingPreload;
class TfrmFileProcess;

class TfrmKVX : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kStatusPanels = 10;
    static const std::array<int, kStatusPanels> kStatusPanelWidths;

    // settingsPath: the settings file (normally the program's path with ".ini"). recording, when
    // given: a recording to open as soon as the event loop runs, instead of offering the port
    // dialog at start.
    // preload: the recording's read begun before the window (see StartPreload); one that does not
    // match the recording and the settings is dropped and a read of its own begun.
    explicit TfrmKVX(QString settingsPath, QWidget *parent = nullptr);
    TfrmKVX(QString settingsPath, QString recording, QWidget *parent = nullptr);
    TfrmKVX(QString settingsPath, QString recording, std::unique_ptr<RecordingPreload> preload);
    // The read and decode of the recording given at start, begun at once on a thread of its own
    // with the settings at settingsPath, so it goes on while Qt and the window start up.
    static std::unique_ptr<RecordingPreload> StartPreload(const QString &settingsPath, const QString &recording);
    ~TfrmKVX() override;

    // --- shared state (the names the program's parts use) ---
    // The node array: the live nodes (kLiveCapacity of them at most; when full, the older half
    // goes), or a loaded file's. No store at all after a load failed to allocate one.
    NodeStore nodes;
    static constexpr int kLiveCapacity = 1000000;
    int viewStart = 0;
    int viewWidth = 0; // nodes in one screen at the graph's time zoom (the graph owns the zoom)
    int maxDistance = 30000;
    int sumCount = 2;
    uint8_t dataFormat = 3;
    bool showGraph = false;
    ChannelErrorBox channelErrors; // where the channel's errors are shown; outlives the channel
    std::unique_ptr<TSerialPort> port;
    uint8_t portNumber = 0;
    int baudRate = 115200;
    int64_t rxBase = 0;
    RateMeter rates; // the node and byte rates of the live loop (thousands a second)
    int curDistance = 0;
    int curEnergy = 0;
    int statusMouseX = 0;
    int statusMouseY = 0;
    bool dragging = false;
    int dragLastX = 0;
    int dragStrip = 0;
    QString laserPath;
    int zipEntryCount = 0;
    int zipEntryIndex = 0;
    bool hisLogScrollReady = false;
    std::unique_ptr<TLaserGraph> graph;
    std::unique_ptr<TLaserDecode> decoder;

    // --- controls, under their form names ---
    QToolBar *ToolBar1 = nullptr;
    QToolButton *btnOpenFile = nullptr;
    QToolButton *btnOpenSaveLogFile = nullptr;
    QToolButton *btnSetPage = nullptr;
    QToolButton *btnComConnect = nullptr;
    QToolButton *btnPauseDisplay = nullptr;
    QToolButton *btnResetBase = nullptr;
    QToolButton *ButtonTimeZoomUp = nullptr;
    QToolButton *ButtonTimeZoomDown = nullptr;
    QToolButton *btnZoomUpDis1 = nullptr;
    QToolButton *btnZoomDownDis1 = nullptr;
    QFrame *pnlDisplayMessage = nullptr;
    QLabel *LabelGraphData = nullptr;
    QStackedWidget *nbMain = nullptr;
    QWidget *pnlGragh = nullptr;
    GraphImage *Image2 = nullptr;
    QWidget *pageSet = nullptr;
    QWidget *pagePower = nullptr;
    QFrame *pnlBottom = nullptr;
    QScrollBar *scrlbrHisLog = nullptr;
    QPushButton *btnLogPrev = nullptr;
    QPushButton *btnLogNext = nullptr;
    QFrame *statMain = nullptr;
    std::array<QLabel *, kStatusPanels> statusPanels{};
    QAction *ConnectAction = nullptr;
    QAction *DisconnectAction = nullptr;
    QTimer *tmrComport = nullptr;
    QMenu *pm1 = nullptr;

    QString panelText(int panel) const;
    void setPanelText(int panel, const QString &text);
    const QString &settingsPath() const { return settingsPath_; }

    // --- shell and settings file ---
    void LoadSettings();
    bool SaveSettings(); // false when the file could not be written
    void FormResize();

    // --- live acquisition ---
    void tmrComportTimer();
    void btnPauseDisplayClick();
    void btnResetBaseClick();
    void statMainMouseDown(int x, int y);
    void statMainDblClick();
    void FeedAverage(int Dist, int Energy);
    int PanelAt(int x) const;
    void ShowAbout();
    void ShowFormatInfo();

    // --- operations shared with the other parts ---
    void RedrawLive();
    void RedrawView();
    void UpdateViewPanel(int Start);
    void UpdateRatePanels();
    void SetFilePanel(const QString &Text);
    void UpdatePortPanel();
    void UpdateZoomPanel();
    void UpdatePauseButton();
    void UpdateConnectButton();
    void UpdateHisLogScroll();
    void btnComConnectClick();
    void ConnectActionExecute();
    void DisconnectActionExecute();
    void CloseSerial();
    // Opens COMnumber at baud (the connect command's second half); false only when the channel
    // object could not be had. A device that would not open is told and leaves no port. A
    // network port is only started opening (see PortOpening).
    bool OpenSerial(uint8_t number, int baud);
    // Closes the open port and opens it again at another rate (while the scanner's rate is being
    // changed); true when it is open. A port that does not open is told and leaves the page.
    bool ReconnectAt(int baud);
    // Opens COM portnr at rate on channel as the connect dialog does and takes the channel as
    // the window's port; false (the window unchanged, the channel left with the caller to say
    // why) when the port does not open.
    bool OpenChannel(std::unique_ptr<TSerialPort> &channel, int portnr, int rate);
    // Takes an open channel as the window's port for COM portnr at rate.
    void TakeChannel(std::unique_ptr<TSerialPort> &channel, int portnr, int rate);
    // A network port is opened without waiting: its name lookup and connect run on their own
    // thread, and portOpeningTimer looks for the end (the port then shows connected, or the
    // user's connect is told why it failed; a reconnect's failure waits for the next try).
    // Null when no opening is under way; dropped by a disconnect or a connect by hand.
    struct PortOpening {
        PortOpening(uint8_t number, int baud, const QString &address, bool byUser);
        LineOpening line;
        const uint8_t number;
        const int baud;
        const QString address;
        const bool byUser; // the connect command's, not a reconnect's
    };
    std::unique_ptr<PortOpening> portOpening;
    QTimer *portOpeningTimer = nullptr;
    void StartPortOpening(uint8_t number, int baud, const QString &address, bool byUser);
    void PortOpeningTimer();
    // The user's connect is under way (the connect button then stops it).
    bool Connecting() const { return portOpening && portOpening->byUser; }
    // Back from the settings page to the graph page with the readout and history bars.
    void LeaveSetPage();

    // --- settings page: the scanner's configuration commands and its "#RS" reports ---
    QPlainTextEdit *mmoLog = nullptr;
    CategoryPanel *catMachine = nullptr; // "机器信息"
    CategoryPanel *catBasic = nullptr;   // "基本参数"
    CategoryPanel *catProgram = nullptr; // "可编程参数"
    QLineEdit *EditSendLaser = nullptr;
    QPushButton *btnSendLazser = nullptr;
    QPushButton *btnRead = nullptr;
    QPushButton *btnSaveSet = nullptr;
    QLineEdit *edtMin = nullptr;
    QLineEdit *edtMax = nullptr;
    QPushButton *btnMinMax = nullptr;
    QLineEdit *edtAverage = nullptr;
    QPushButton *btnAverage = nullptr;
    QComboBox *cbbBand = nullptr;
    QPushButton *btnBand = nullptr;
    QLineEdit *edtTrigStart = nullptr;
    QLineEdit *edtTrigEnd = nullptr;
    QPushButton *btnTrigDistance = nullptr;
    QComboBox *cbbDO1 = nullptr;
    QComboBox *cbbDO2 = nullptr;
    QPushButton *btnTrigType = nullptr;
    QLineEdit *edtTrigTime = nullptr;
    QPushButton *btnTrigTime = nullptr;
    void btnSetPageClick();
    void AddReplyBytes(const uint8_t *bytes, int count);
    void ParseReplyLine(const char *line, int length);
    void btnSendLazserClick();
    void btnReadClick();
    void btnSaveSetClick();
    void btnBandClick();
    void btnAverageClick();
    void btnMinMaxClick();
    void btnTrigDistanceClick();
    void btnTrigTypeClick();
    void btnTrigTimeClick();
    void mniSetParaClick();
    // Beside the settings page's boxes: whether their values came from the scanner, and the
    // reminder that a change lives in the scanner only after "保存参数".
    QLabel *lblSetSource = nullptr;
    QLabel *lblSaveReminder = nullptr;
    void MarkSetPageRead(bool fromScanner);
    void SendSetChange(const QByteArray &line);
    // The change of the scanner's rate that "波特率" started, decided by reading back (null: none
    // running). Chunks go to the page's reply lines while it runs, whichever page is shown.
    std::unique_ptr<RateChange> rateChange;
    std::unique_ptr<RateChangeLine> rateChangeLine; // the port and timer as the run uses them
    QTimer *rateChangeTimer = nullptr;
    int rateAnswerWaitMs = RateChange::kAnswerWaitMs; // how long an answer to "#RS" is waited for at each rate
    void StartRateChange(int rate);
    void rateChangeTimerTimer();
    // Tells the verdict of a run that ended, in the log (and a box unless the scanner took the rate).
    void FinishRateChange();
    // Ends a running change without a verdict of its own: the port was closed or lost.
    void DropRateChange(const QString &why);

    // --- recording, history files and text export ---
    std::unique_ptr<RecordingWriter> logWriter;      // null: not recording
    std::unique_ptr<TfrmFileProcess> frmFileProcess; // progress of loads; none: loads show no progress
    bool fileLoading = false; // a load is decoding into the node array: nothing else may touch it
    QString SaveDialog1Filter; // the save dialog keeps the filter the recording button gave it
    void btnOpenSaveLogFileClick();
    // Data could not be stored as intended (disk full, a segment kept out of its archive).
    void TellRecordingTrouble(const QString &text);
    // Ends the recording once every byte handed over is archived, with a progress window when
    // that takes more than a moment; panel 4 then names the archives written, which are
    // returned (the button also tells them in a box).
    QStringList StopRecording();
    std::optional<RecordingRing> recordingRing; // the ring of the recording running or last run
    int64_t recordingNotStored = 0; // bytes the recording running or last run could not store
    // Panel 4 while the disk takes no bytes: the archive, why, and how many bytes were not
    // stored; when the disk takes bytes again, that it does and how many were lost.
    void ShowRecordingShortfall();
    bool shownStoreTrouble = false;
    void btnOpenFileClick();
    // Each load is true when the file's nodes are shown; a failure is told and changes nothing.
    // A recording opened anew fits the time span (fitTime); stepping through its entries and the
    // loads of the original interface keep the zoom.
    bool LoadZipEntry(int index);
    void LoadDataFile(const QString &FileName);
    // An archive entry that cannot be read is stepped over in the direction of step (+1 or -1),
    // and told in panel 4; damaged holds the entries already found damaged, which are stepped
    // over without reading them again.
    bool LoadArchiveEntry(const QString &path, int index, bool fitTime, int step = 1, std::set<int> damaged = {});
    std::set<int> damagedEntries; // entries of the browsed archive found damaged so far
    bool LoadRawFile(const QString &FileName, bool fitTime);
    void btnLogPrevClick();
    void btnLogNextClick();
    void scrlbrHisLogChange();
    void mniN3Click();

    // --- serial link faults: the scanner's device went away while the port was open ---
    void SerialPortLost();
    // The notice that the port was lost: not modal, so the keys and the menu keep working, and
    // closed by the window when the port is open again. Null until the first loss.
    QMessageBox *portLostNotice = nullptr;
    void ClosePortLostNotice();
    // Whether a lost device is waited for and its port opened again (the pop-up menu's
    // "断开后自动重连", kept as AutoReconnect).
    bool autoReconnect = true;
    QTimer *reconnectTimer = nullptr; // runs while a lost port is tried again every second
    // Opens the lost port again at the same rate; once it opens the window shows it connected.
    void TryReconnect();
    // Ends the trying: the user connects or disconnects by hand.
    void StopReconnecting();
    void mniAutoReconnectClick(bool checked);

    // --- packet decode tool ---
    void mniDecodeClick();

    // --- graph interaction: zoom buttons, drag, readout under the mouse, pop-up hot spot, wheel ---
    void ButtonTimeZoomUpClick();
    void ButtonTimeZoomDownClick();
    void btnZoomUpDis1Click();
    void btnZoomDownDis1Click();
    void Image2MouseDown(Qt::MouseButton Button, int X, int Y);
    void Image2MouseMove(int X, int Y);
    void Image2MouseUp();
    void FormMouseWheelDown(QPoint MousePos); // MousePos in screen coordinates
    void FormMouseWheelUp(QPoint MousePos);
    int PixelsToNodes(int FromX, int ToX) const;
    // The readout of the node under the pointer at X (the last node right of the data), and
    // the fields of a "#CART" event record in its pixel column after it.
    void ShowNodeUnderPointer(int X);
    QString EventUnderPointer(int i) const;
    // What the figures in the plot's corner and in status panel 1 are.
    static const QString kScaleCaptionHint;
    static const QString kZoomPanelHint;
    int wheelDownDelta = 0; // wheel turn of each direction not yet acted on, in eighths of a degree
    int wheelUpDelta = 0;
    void WireGraphHandlers();

    // --- view: fitting the distance scale, moving through the nodes by key, live or file data ---
    // Sets the distance scale so the far end of count nodes from first fills the plot with a
    // margin; nothing changes when none of them has a distance.
    void FitDistanceTo(int first, int count);
    void FitDistanceClick(); // the pop-up menu's item and its key: fit to the nodes in view
    // Moves a paused view by nodes (negative: back), or to a start, within the scroll range.
    void MoveViewBy(int nodes);
    void MoveViewTo(int start);
    void ViewLineBack();    // Left: a tenth of a screen
    void ViewLineForward(); // Right
    void ViewPageBack();    // PageUp: one screen
    void ViewPageForward(); // PageDown
    void ViewHome();
    void ViewEnd();
    void PauseKey(); // Space: as the pause button, when it is enabled
    // Leaves a loaded file for live data: the file's nodes, its panel text and entry buttons go.
    void DropFileForLive();
    // The readout while no live value is meaningful: what a loaded file holds.
    void ShowFileReadout();
    // Status panel 3: the maximum distance while it is below its default.
    void UpdateLimitPanel();
    void RestoreView();
    // The time zoom (the graph's: graph->timeZoom()): set to a level within the levels the window
    // offers (buttons, counter, panel and scroll bar follow), fitted so
    // that one screen spans about ten seconds, and the pop-up menu's item and key for the fit.
    void SetTimeZoomTo(int z);
    void FitTimeSpan();
    void FitTimeClick();
    // Whether the time zoom is the user's own choice (kept between starts); otherwise the first
    // live data and each load fit it.
    bool timeZoomByUser = false;
    // Nodes per second a fit of the time span assumes.
    double FitNodeRate() const;
    // Hands the graph the time axis of what it is about to draw.
    void UpdateTimeAxis();
    LiveTime liveTime{nodes.times()}; // the clock that times each live node, and the gaps between them
    FileTime fileTime;        // the time of a loaded file's nodes (while fileShown)
    // The node and byte rates measure from now on (a connect, a resume, back from the settings
    // page): a period that began while nothing was decoded would show a rate near zero.
    void RestartRates();
    // The readout when no data came for a second (the rates say so themselves).
    void ShowNoData();
    void ShowLiveReadout(); // the averaged distance and the node rate (or the node under the pointer)
    void ClearLiveReadout();
    // Back to the settings page's state before the scanner said anything: built-in values in the
    // boxes, an empty log, no reminder (a new connection may be another scanner).
    void ResetSetPage();
    // Opens a recording given from outside (command line, a second start): as "打开" does with
    // the file chosen; true when its nodes are shown. A second recording replaces the first.
    bool OpenRecording(const QString &path);
    // The pop-up menu's "机器升级": closes the port and starts mcuflash beside this program.
    void mniUpgradeClick();
    // Where the upgrade tool is looked for: mcuflash installed beside this program (or, in the
    // build tree, in its own folder next to this one's).
    QString upgradeToolPath;

signals:
    // A recording given at start was opened (ok) or could not be (told to the user).
    void startRecordingOpened(bool ok);

public:
    float savedDistScale = 0; // the settings file's distance scale, 0 for none
    bool fitOnFirstData = false; // the next live data fit the distance scale (after a connect)
    bool fileShown = false;      // the node array holds a loaded file, not live data
    int pointerX = -1;           // x of the mouse over the plot, -1 when it is elsewhere
    void BuildKeyCommands();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override; // graph interaction

private:
    void BuildForm();
    void BuildToolBar();
    void BuildStatusBar();
    void BuildPopupMenu();
    void BuildSetPage();
    void WireSetPage();
    bool SetPagePortOpen();
    void SendSetCommand(const QByteArray &line);
    void AddLogLine(const QString &line);
    void WireHandlers();
    // Shows a decoded file's nodes as ShowLoadedNodes does; false, with a box, when it holds none.
    // time: when the file's bytes arrived, as its recording kept it (none for older ones).
    bool ShowDecodedNodes(NodeStore loaded, const std::optional<segmenttime::SegmentTime> &time, bool fitTime);
    // The steps of a load once the file's nodes are decoded: the array, its time, the view and
    // the pause; then panel 4, the entry buttons and laserPath for an archive entry or a raw file.
    // time: what the recording kept of when its bytes arrived (the store holds its nodes' times).
    void ShowLoadedNodes(NodeStore loaded, const std::optional<segmenttime::SegmentTime> &time, bool fitTime);
    void ShowArchiveEntry(const QString &path, int index, int count, const QString &name, const QStringList &skipped = {});
    void UpdateEntryButtons();
    void ShowRawFile(const QString &path);
    std::unique_ptr<RecordingPreload> startPreload; // the recording given at start, being decoded
    void Construct();
    void FormCreate();
    void FormDestroy();

    TfrmKVX(QString settingsPath, QString recording, std::unique_ptr<RecordingPreload> preload, QWidget *parent);

    QString settingsPath_;
    QString startRecording_;
    ReplyLineAssembler replyLine; // the settings page's reply line, kept across chunks and pages

    // Counters of the live loop: the running average.
    static constexpr int kChunkSize = 10000;
    static constexpr int kNodesPerRedraw = 20000;
    uint8_t rxBuffer[kChunkSize];
    // The records decoded from one chunk before the store packs them (a chunk of 2-byte
    // packets gives the most).
    LaserNode rxNodes[kChunkSize / 2];
    uint16_t avgSamples = 0;
    uint16_t avgValid = 0;
    uint32_t avgDistSum = 0;
    uint32_t avgEnergySum = 0;
    // The largest sumCount the 16-bit counters hold: one result takes sumCount + 1 nodes, and
    // avgValid counts them all when every one is valid.
    static constexpr int kMaxSumCount = std::numeric_limits<uint16_t>::max() - 1;
};
