// Unit main: TFrmMain, the only window of mcuflash. It is a serial terminal (port, receive and
// send areas, counters, log) and the place where the loader's frames are sent and its answers
// routed. The handlers are grouped by concern:
//   main.cpp          creation, settings, hot keys, about box
//   main_layout.cpp   the controls and their places
//   main_port.cpp     port list, baud list, opening and closing
//   main_receive.cpp  the receive event: routing, display, counting, saving
//   main_send.cpp     sending by hand, periodically and from a file; counters; clearing
//   main_loader.cpp   frames on the line, the log, sync bytes, the response handler
//   main_layout_download.cpp  the download commands' controls and the mode rule
//   main_manual.cpp   the manual loader commands
//   main_readwrite.cpp  writing images and the send area, packets, reading and saving read data
//   main_upgrade.cpp  the one-key upgrade's steps
// The protocol itself lives in widget-free units (LoaderFrames, LoaderLink, HexText,
// TerminalText, ImageTransfer, NumberEntry, ManualResponse, UpgradeRun).
#pragma once

#include "FrameJoiner.h"
#include "ImageTransfer.h"
#include "LoaderLink.h"
#include "ManualResponse.h"
#include "McuSettings.h"
#include "PortList.h"
#include "TerminalText.h"
#include "TrafficLog.h"
#include "UpgradeRun.h"

#include <QMainWindow>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class PortWatcher;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;
class TComm;

// The window is also the line of the one-key upgrade's run.
class TFrmMain : public QMainWindow, public UpgradeLine {
    Q_OBJECT
public:
    // settingsPath: the tool's settings file; systemPorts: where the system's port list comes from;
    // givenPort: a port handed over at start (a device path, as lasermon's "机器升级" gives it),
    // listed and chosen.
    explicit TFrmMain(const QString &settingsPath, PortLister systemPorts = SystemSerialPorts, QString givenPort = {});
    ~TFrmMain() override;

    // Port controls
    QLabel *lblPort;
    QComboBox *ComboBox1; // port list
    QLabel *lblBaud;
    QComboBox *ComboBox2; // the tool's own baud rate
    QPushButton *btnSwitch;
    QLabel *ImageOff;
    QLabel *ImageOn;

    // Receive side
    QPlainTextEdit *Memo1;
    QPushButton *Button6;
    QCheckBox *cbRecHex;
    QCheckBox *cbAutoClean;
    QCheckBox *CheckBox4;
    QPushButton *BtnSaveData;
    QPushButton *BtnChangeDir;
    QLineEdit *edPath;

    // Send side
    QLabel *lblSend;
    QPlainTextEdit *Memo2;
    QPushButton *Button1;
    QCheckBox *cbsendHex;
    QPushButton *btnSend;
    QPushButton *btnStopSend; // beside btnSend while a long send goes out
    QCheckBox *cbAutoSend;
    QLabel *lblPeriod;
    QSpinBox *SpinEdit1;
    QLabel *lblMs;
    QPushButton *Button3;
    QLineEdit *edSendFile;
    QPushButton *Button4;
    QCheckBox *CheckBox2;
    QCheckBox *cbLogToFile; // 记录到文件: received and sent bytes go to a time-stamped file

    // Counters and log
    QLineEdit *edRx;
    QLineEdit *edTx;
    QPushButton *Button5;
    QLabel *lblLog;
    QPlainTextEdit *Memo3;
    QCheckBox *CheckBox3;
    QPushButton *Button9;
    QPushButton *Button12;

    // One-key upgrade panel
    QCheckBox *CheckBox1; // mode: one-key upgrade (checked) or manual commands
    QPushButton *Button20;
    QCheckBox *CheckBox5; // verify the crystal oscillator
    QPushButton *Button18;
    QLineEdit *Edit7; // Xdata file
    QPushButton *Button19;
    QLineEdit *Edit8; // Flash file
    QLabel *lblMcuBaud;
    QComboBox *ComboBox7; // baud index the loader is asked to use
    QPushButton *btnStop;      // 停止: ends a one-key run or a manual transfer cleanly
    QCheckBox *cbVerify;       // read the FLASH image back after writing it and compare
    QProgressBar *pbProgress;  // packets of the step in progress

    // Manual commands
    QPushButton *Button11;
    QPushButton *Button10;
    QPushButton *BtnUnlock;
    QPushButton *BtnSetMcuBaudRate;
    QComboBox *cbSetMCUBaudRate;
    QPushButton *BtnErCode;
    QComboBox *cbCodeSelect;
    QPushButton *Button15;
    QComboBox *ComboBox6; // page to erase
    QPushButton *Button2;
    QLineEdit *Edit2; // data file
    QLabel *lblWriteAddress;
    QLineEdit *Edit1; // write start address
    QComboBox *ComboBox3; // write source
    QComboBox *cbDataToWhere;
    QPushButton *BtnWriteData;
    QPushButton *BtnEnableRead;
    QComboBox *cbReadWhereData;
    QPushButton *BtnReadData;
    QLabel *lblReadAddress;
    QLineEdit *Edit3; // read start address
    QLabel *lblReadLength;
    QLineEdit *Edit4; // read length
    QPushButton *Button7;
    QPushButton *Button8;
    QLineEdit *Edit5; // folder for saved read data
    QLabel *lblFunctionAddress;
    QLineEdit *Edit6; // function address
    QPushButton *BtnXdataFunc;
    QComboBox *ComboBox4; // Flash size
    QComboBox *ComboBox5; // RAM size
    QPushButton *Button13;
    QPushButton *Button16;
    QPushButton *Button14;

    QAction *mnuAbout;
    QTimer *Timer1;  // auto send
    QTimer *tmrSync; // one sync byte per tick during the handshake
    QTimer *tmrAnswer; // the wait for the loader's answer to the last frame sent
    QTimer *tmrJoin;   // the wait for the rest of a frame the line split

    std::unique_ptr<TComm> Comm1;
    int32_t RxCount = 0;
    int32_t TxCount = 0;
    LoaderLink Link;
    LoaderCodes Codes; // UnlockCode and ReadEnableCode from the settings file
    ImageTransfer Transfer; // Image, PacketIndex, PacketCount, PacketCode, PacketArea
    ManualFlags Manual;     // BaudTesting, ReadVerify
    UpgradeRun Upgrade{*this}; // the one-key upgrade on this port
    FrameJoiner Joiner;  // answers split across chunks, put back together
    TrafficLog Traffic;  // the record of the line while 记录到文件 is checked
    ReceivedText RxText; // received text, carried over from one chunk to the next

    // Port (main_port.cpp)
    void ListSerialPorts(QComboBox *list) const;
    void WMDeviceChange();
    void btnSwitchClick();
    void ComboBox1Change();
    void ComboBox2Change();
    bool PortOpened();
    void Comm1Lost();
    // Closes the port and opens it again at the rate of the baud list's item baudIndex; false,
    // with the window showing the port closed and any run stopped, when it does not open again.
    bool SwitchPortBaud(int baudIndex, int closedMs);

    // Receiving (main_receive.cpp)
    void Comm1ReceiveData(const QByteArray &chunk);
    void Button6Click();
    void BtnSaveDataClick();
    void BtnChangeDirClick();
    std::optional<QString> BrowseFolder(const QString &title) const;

    // Sending, counters, clearing (main_send.cpp)
    void btnSendClick();
    void cbAutoSendClick();
    void SpinEdit1Change();
    void Timer1Timer();
    void Button3Click();
    void Button4Click();
    void SendFileText(const QString &path);
    void Button1Click();
    void Button5Click();
    void Button9Click();
    void Button12Click();
    void cbLogToFileClick();
    void UpdateRxCount();
    void UpdateTxCount();
    void Comm1Written(const QByteArray &bytes);
    void btnStopSendClick();
    // Bytes queued and not sent may be dropped: asks when there are any (doing: what drops them).
    bool QueuedMayBeDropped(const QString &doing);
    static constexpr qsizetype kLongSend = 4096; // bytes waiting that make a send a long one

    // Loader link (main_loader.cpp)
    bool SendFrame(const QByteArray &bytes);
    void ShowSent(const QString &text);
    void AddLog(const QString &text);
    void StartSyncBytes();
    void tmrSyncTimer();
    void HandleResponse(const QByteArray &chunk);
    void tmrAnswerTimer();
    void tmrJoinTimer();
    // A manual transfer, a command awaiting its answer or a handshake.
    bool ManualInProgress() const;
    // Stops whatever runs on the loader now (the one-key run or a manual command), with its
    // failure lines and verdict, and brings every flag and timer of the link back to idle. False
    // when nothing was running.
    bool AbortRun(const QString &reason);
    void btnStopClick();

    // Mode (main_layout_download.cpp)
    void CheckBox1Click();

    // Manual commands (main_manual.cpp)
    void Button11Click();
    void BtnSetMcuBaudRateClick();
    void Button10Click();
    void BtnUnlockClick();
    void BtnErCodeClick();
    void Button15Click();
    void BtnEnableReadClick();
    void BtnXdataFuncClick();
    void Button13Click();
    void Button16Click();
    void Button14Click();

    // Writing, reading, saving read data (main_readwrite.cpp)
    void Button2Click();
    void BtnWriteDataClick();
    void SendPacket(int k);
    // An image packet to the port, not counted in Tx; false when the port is closed.
    bool WritePacket(const QByteArray &frame);
    void BtnReadDataClick();
    void Button7Click();
    void Button8Click();

    // One-key upgrade (main_upgrade.cpp)
    void Button18Click();
    void Button19Click();
    void Button20Click();
    void F2HotKey();
    void StartUpgrade();
    // The run's line (UpgradeLine)
    bool Write(const QByteArray &bytes, Outgoing kind) override;
    int BaudRate() const override;
    bool Reopen(int baudRate, int closedMs) override;
    QStringList OtherOpeners() const override;
    void Pause(int ms) override;
    bool Arm(const QByteArray &frame, bool (*answered)(const QByteArray &chunk)) override;
    bool Disarm() override;
    // What the run tells the window
    void UpgradeSent(const QByteArray &bytes, Outgoing kind);
    void UpgradeQuestionAsked(const UpgradeQuestion &question);
    void UpgradeEnded(const UpgradeVerdict &verdict);

    void mnuAboutClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // While the close question is open a verdict waits here, so that the two never stand on
    // top of each other.
    bool askingToClose_ = false;
    std::optional<UpgradeVerdict> heldVerdict_;

    void CreateControls(); // main_layout.cpp
    QLayout *CreatePortControls();
    QLayout *CreateReceiveControls();
    QLayout *CreateSendControls();
    QLayout *CreateCounterControls();
    void CreateLogControls();
    QWidget *CreateDownloadColumn(); // main_layout_download.cpp
    QLayout *CreateUpgradeControls();
    QLayout *CreateManualControls();
    std::vector<QWidget *> OneKeyControls() const;
    std::vector<QWidget *> ManualControls() const;
    void FormCreate();
    void InstallHotKeys();
    void ConnectHandlers();
    void ConnectDownloadHandlers(); // main_layout_download.cpp
    void ConnectUpgrade();          // main_upgrade.cpp
    void ShowVerdict(const UpgradeVerdict &verdict);
    QStringList AvailablePorts() const; // main_port.cpp
    void ShowPortState(bool open);
    void ShowSending(); // main_send.cpp
    void ShowReceived(const QByteArray &chunk); // main_receive.cpp
    QString SaveReceiveArea(const QString &folder, const QString &prefix);
    void SendCommand(const QByteArray &frame, const QString &logText); // main_loader.cpp
    void ExpectAnswer(const QByteArray &frame, const QString &what);
    void RouteResponse(const QByteArray &chunk);
    void HandleManualResponse(const QByteArray &chunk);
    void ManualFailed(const QString &reason);
    void ResetLinkState();
    void ShowProgress(const QString &step, int done, int total);
    bool AddressAccepted(QLineEdit *edit); // main_manual.cpp
    void StartImageTransfer(loader::Area area, const QString &path, const QString &logText); // main_readwrite.cpp
    void WriteFromSendArea(uint16_t start);
    // The images of a one-key run, read when it starts (main_upgrade.cpp).
    std::optional<image::UpgradeImage> LoadUpgradeImage(loader::Area area, QLineEdit *edit, QPushButton *chooser);
    // The user confirms the run, told the images, the port and any doubt about an image.
    bool UpgradeConfirmed(const UpgradeSettings &settings);
    // Tells the user that a run is going on, at which step, and that neither a new run nor the
    // manual mode can start now, in a notice that the run's end closes.
    void ShowUpgradeGoingOn();
    QString UpgradeGoingOnText() const;
    bool ComboBox2KeyPress(QEvent *event);
    bool Memo2KeyDown(QEvent *event);
    bool SendAreaIsHex(); // main_send.cpp

    QString awaited_; // what the last frame sent waits for, as the log names it
    uint32_t transferStartTick_ = 0; // when the last image transfer started
    qsizetype sendTotal_ = 0; // bytes queued since the queue was last empty
    // The blocks queued and not yet written, in order: their bytes left, and whether Tx counts
    // them (image packets it does not).
    struct QueuedBlock {
        qsizetype bytes;
        bool counted;
    };
    std::deque<QueuedBlock> queuedBlocks_;
    void Queue(const QByteArray &bytes, bool counted); // main_send.cpp
    void Dropped(qsizetype bytes);
    const QString settingsPath_;
    const PortLister systemPorts_;
    const QString givenPort_;
    PortWatcher *portWatcher_;
};
