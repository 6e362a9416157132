// The progress window of file loads.
#include "progressDlg.h"

#include "Tick.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

// The window flags give a title bar with no close, minimise or maximise buttons, so the user
// cannot dismiss the dialog while a load runs.
TfrmFileProcess::TfrmFileProcess(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmFileProcess"));
    setWindowTitle(QStringLiteral("正在加载文件，请耐心等待..."));
    setFixedSize(576, 88);
    // While it is shown, a load decodes into the node array: input to other windows waits.
    setWindowModality(Qt::ApplicationModal);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(16);
    Label1->setFont(font);
    Label1->setGeometry(48, 24, 576 - 48, 24);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // The bar fills the bottom 32 pixels of the 88-pixel-high window across its full width; the
    // label sits above it.
    ProgressBar1->setGeometry(0, 88 - 32, 576, 32);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The caption is redrawn every 100 ms, which is as fine as the tenths of a second that
    // ElapsedCaption shows.
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TfrmFileProcess::Timer1Timer);
    FormCreate();
}

void TfrmFileProcess::FormCreate()
{
    // The constructor's title is kept here, so each later caption is this text plus the time, and
    // never the time appended to an earlier caption.
    BaseCaption = windowTitle();
    Timer1->start();
}

void TfrmFileProcess::FormShow()
{
    Timer1->start();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // The dialog is centred on the primary screen; on 1920x1080, x = (1920-576)>>1 = 672 and y
        // = (1080-88)>>1 = 496.
        move((area.width() - width()) >> 1, (area.height() - height()) >> 1);
    }
    // The clock restarts on every show, so the time counts from this load and not from an earlier
    // one.
    StartTick = tick::now();
}

void TfrmFileProcess::FormClose()
{
    Timer1->stop();
}

QString TfrmFileProcess::ElapsedCaption() const
{
    const int32_t elapsed = int32_t(tick::now() - StartTick);
    // The tick count is formatted as milliseconds: 12345 gives "12.3" seconds.
    return BaseCaption + QString::asprintf("  共耗时 :%d.%d 秒", elapsed / 1000, (elapsed / 100) % 10);
}

void TfrmFileProcess::Timer1Timer()
{
    setWindowTitle(ElapsedCaption());
}

void TfrmFileProcess::ShowProgress(const QString &text, int position, int maximum)
{
    setWindowTitle(ElapsedCaption());
    Label1->setText(text);
    ProgressBar1->setMaximum(maximum);
    ProgressBar1->setValue(position);
    // The event loop runs here, so the timer's caption updates and any repaints are handled while
    // the caller decodes.
    QApplication::processEvents();
}

void TfrmFileProcess::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TfrmFileProcess::closeEvent(QCloseEvent *event)
{
    FormClose();
    QDialog::closeEvent(event);
}
