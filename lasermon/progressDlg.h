// The progress window of file loads: the decoder's progress reports of a long decode show here
// with the elapsed time in the caption, and each report lets the event loop run.
#pragma once

#include <QDialog>
#include <cstdint>

class QLabel;
class QProgressBar;
class QTimer;

class TfrmFileProcess : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFileProcess(QWidget *parent = nullptr);

    void ShowProgress(const QString &text, int position, int maximum);
    void Timer1Timer();

    QLabel *Label1 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QTimer *Timer1 = nullptr;
    QString BaseCaption;
    uint32_t StartTick = 0;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    QString ElapsedCaption() const;
};
