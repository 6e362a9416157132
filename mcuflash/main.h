// Unit main: TFrmMain, the only window of mcuflash. It is a serial terminal (port, receive and
// send areas, counters, log) and the place where the loader's frames are sent and its answers
// routed. The handlers are grouped by concern:
//   main.cpp          creation, settings, hot keys, about box
//   main_layout.cpp   the controls and their places
//   main_port.cpp     port list, baud list, opening and closing
//   main_receive.cpp  the receive event: routing, display, counting, saving
//   main_send.cpp     sending by hand, periodically and from a file; counters; clearing
//   main_loader.cpp   frames on the line, the log, sync bytes and answers that are no frame
// The protocol itself lives in widget-free units (LoaderFrames, LoaderLink, HexText,
// TerminalText).
#pragma once

#include "LoaderLink.h"
#include "McuSettings.h"
#include "PortList.h"

#include <QMainWindow>
#include <cstdint>
#include <memory>
#include <optional>

class PortWatcher;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class TComm;

class TFrmMain : public QMainWindow {
    Q_OBJECT
public:
    // settingsPath: the tool's settings file; systemPorts: where the system's port list comes from.
    explicit TFrmMain(const QString &settingsPath, PortLister systemPorts = SystemSerialPorts);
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
    QCheckBox *cbAutoSend;
    QLabel *lblPeriod;
    QSpinBox *SpinEdit1;
    QLabel *lblMs;
    QPushButton *Button3;
    QLineEdit *edSendFile;
    QPushButton *Button4;
    QCheckBox *CheckBox2;

    // Counters and log
    QLineEdit *edRx;
    QLineEdit *edTx;
    QPushButton *Button5;
    QLabel *lblLog;
    QPlainTextEdit *Memo3;
    QCheckBox *CheckBox3;
    QPushButton *Button9;
    QPushButton *Button12;

    QAction *mnuAbout;
    QTimer *Timer1;  // auto send
    QTimer *tmrSync; // one sync byte per tick during the handshake

    std::unique_ptr<TComm> Comm1;
    int32_t RxCount = 0;
    int32_t TxCount = 0;
    LoaderLink Link;
    LoaderCodes Codes; // UnlockCode and ReadEnableCode from the settings file

    // Port (main_port.cpp)
    void ListSerialPorts(QComboBox *list) const;
    void WMDeviceChange();
    void btnSwitchClick();
    void ComboBox1Change();
    void ComboBox2Change();
    bool PortOpened();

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
    void UpdateRxCount();
    void UpdateTxCount();

    // Loader link (main_loader.cpp)
    bool SendFrame(const QByteArray &bytes);
    void ShowSent(const QString &text);
    void AddLog(const QString &text);
    void StartSyncBytes();
    void tmrSyncTimer();
    void HandleResponse(const QByteArray &chunk);

    void mnuAboutClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateControls(); // main_layout.cpp
    QLayout *CreatePortControls();
    QLayout *CreateReceiveControls();
    QLayout *CreateSendControls();
    QLayout *CreateCounterControls();
    void CreateLogControls();
    void FormCreate();
    void InstallHotKeys();
    void ConnectHandlers();
    QStringList AvailablePorts() const; // main_port.cpp
    void ShowPortState(bool open);
    void ShowReceived(const QByteArray &chunk); // main_receive.cpp
    void HandleNonFrame(const QByteArray &chunk); // main_loader.cpp
    bool ComboBox2KeyPress(QEvent *event);
    bool Memo2KeyDown(QEvent *event);

    const QString settingsPath_;
    const PortLister systemPorts_;
    PortWatcher *portWatcher_;
};
