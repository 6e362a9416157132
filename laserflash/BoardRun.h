// One board's upgrade in laserflash: its line and its UpgradeRun, on a thread of its own. It
// opens the port, starts the run, passes the bytes that arrive to it, and tells the main thread
// the run's progress and, once, its verdict (in English). A notice the run shows the user (the
// loader's port 0 limits the rate) is told and the run goes on, as nobody is there to ask.
#pragma once

#include "BoardLine.h"
#include "PortNames.h"
#include "ProgressView.h"
#include "UpgradeRun.h"

#include <QElapsedTimer>
#include <QObject>
#include <memory>

namespace laserflash {

class BoardRun : public QObject, private UpgradeLine {
    Q_OBJECT
public:
    BoardRun(ResolvedPort port, UpgradeSettings settings);
    ~BoardRun() override;

    // Called on the board's thread.
    void start();
    // Ends a run going on with its verdict (SIGINT); nothing when none is going on.
    void stop();

signals:
    void progressed(const laserflash::BoardProgress &progress);
    void notice(const QString &text);
    // Once per board: whether it succeeded, and the verdict line.
    void ended(bool success, const QString &verdict);

private:
    bool Write(const QByteArray &bytes, Outgoing kind) override;
    int BaudRate() const override;
    bool Reopen(int baudRate, int closedMs) override;
    QStringList OtherOpeners() const override;
    void Pause(int ms) override;

    void progress(const UpgradeProgress &progress);
    void finished(const UpgradeVerdict &verdict);

    static constexpr int kProgressMs = 50;

    const ResolvedPort port_;
    const UpgradeSettings settings_;
    std::unique_ptr<BoardLine> line_;
    std::unique_ptr<UpgradeRun> run_;
    UpgradeStep shownStep_ = UpgradeStep::Idle;
    QElapsedTimer sinceShown_;
};

} // namespace laserflash

Q_DECLARE_METATYPE(laserflash::BoardProgress)
