#include "BoardRun.h"

#include "PortOpenFailure.h"
#include "VerdictText.h"

#include <QThread>

namespace laserflash {

BoardRun::BoardRun(ResolvedPort port, UpgradeSettings settings) : port_(std::move(port)), settings_(std::move(settings))
{
    qRegisterMetaType<laserflash::BoardProgress>();
}

BoardRun::~BoardRun() = default;

// The line and the run are made here, on the board's thread, where their notifier and timers live.
void BoardRun::start()
{
    line_ = std::make_unique<BoardLine>();
    run_ = std::make_unique<UpgradeRun>(static_cast<UpgradeLine &>(*this));
    connect(line_.get(), &BoardLine::received, run_.get(), &UpgradeRun::Receive);
    connect(line_.get(), &BoardLine::lost, run_.get(), [this] { run_->DeviceLost(); });
    connect(run_.get(), &UpgradeRun::ProgressChanged, this, &BoardRun::progress);
    // Nobody is there to ask: a port other programs have open is refused (the verdict names
    // them); the rate notices are printed and the run goes on.
    connect(run_.get(), &UpgradeRun::Question, this, [this](const UpgradeQuestion &question) {
        if (question.topic == UpgradeQuestion::Topic::PortShared) {
            run_->Answer(false);
            return;
        }
        emit notice(question.Text(upgradetexts::Language::English));
        run_->Answer(true);
    });
    connect(run_.get(), &UpgradeRun::Finished, this, &BoardRun::finished);

    const QString error = line_->open(port_.device, UpgradeRun::kHandshakeBaud);
    if (!error.isEmpty()) {
        emit ended(false, QStringLiteral("FAILED: %1; the board was not touched").arg(error));
        return;
    }
    if (!run_->Start(settings_)) {
        line_->close();
        emit ended(false, QStringLiteral("FAILED: the run did not start; the board was not touched"));
    }
}

// A new step is told at once, packets at most every kProgressMs: each report wakes the main
// thread, which is not worth doing for every packet.
void BoardRun::progress(const UpgradeProgress &p)
{
    const bool newStep = p.step != shownStep_;
    const bool last = p.total > 0 && p.done >= p.total;
    if (!newStep && !last && sinceShown_.isValid() && sinceShown_.elapsed() < kProgressMs)
        return;
    shownStep_ = p.step;
    sinceShown_.start();
    emit progressed({StepName(p.step, upgradetexts::Language::English), p.done, p.total});
}

void BoardRun::stop()
{
    if (run_)
        run_->Stop(QStringLiteral("stopped by a signal"));
}

void BoardRun::finished(const UpgradeVerdict &verdict)
{
    line_->close();
    emit ended(verdict.Succeeded(), VerdictLine(verdict));
}

bool BoardRun::Write(const QByteArray &bytes, Outgoing)
{
    return line_->write(bytes);
}

int BoardRun::BaudRate() const
{
    return line_->rate();
}

QStringList BoardRun::OtherOpeners() const
{
    return portopen::DeviceOpeners(port_.device);
}

void BoardRun::Pause(int ms)
{
    QThread::msleep(ulong(ms));
}

// A POSIX line changes its rate in place; the pause still gives the loader its time to switch.
bool BoardRun::Reopen(int baudRate, int closedMs)
{
    if (closedMs > 0)
        QThread::msleep(ulong(closedMs));
    return line_->setRate(baudRate);
}

} // namespace laserflash
