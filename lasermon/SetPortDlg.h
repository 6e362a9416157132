// The port selection dialog: the user picks a COM port (probed from COM1..COM39) and a baud
// rate; 确认 checks both and keeps the dialog open on a rejected entry. The caller presets
// selPort and selBaud and reads them after the dialog closed with OK.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>

class QComboBox;
class QLabel;
class QPushButton;

class TSetPortForm : public QDialog {
    Q_OBJECT
public:
    static const int kOfferedRates[8];
    static constexpr int kProbeLast = 39;

    // settingsPath: the settings file whose "Ports" section may name the devices of COM ports.
    explicit TSetPortForm(QString settingsPath, QWidget *parent = nullptr);

    uint8_t selPort = 0;
    int selBaud = 9600;
    bool allowClose = true;

    QLabel *Label2 = nullptr;
    QComboBox *ComboBoxComList = nullptr;
    QLabel *deviceLabel = nullptr; // which device the port in ComboBoxComList stands for
    QLabel *Label1 = nullptr;
    QComboBox *ComboBox2 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;

    void ProbePorts();
    void Button1Click();
    void ComboBoxComListEnter();
    void ShowBaudRate(); // the window menu's "显示波特率(&S)"

    // Reads "COM" (any case) followed by one or two digits naming 1..99; 0 for anything else.
    static int ParsePortName(const QString &text);
    static bool IsAcceptedRate(int rate);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The window menu's item "显示波特率(&S)" lives in the dialog's context menu here.
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void UpdateDeviceLabel();
    QString DeviceOf(int port) const;

    QString settingsPath_;
};
