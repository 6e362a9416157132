// laserflash: mcuflash's one-key upgrade from the command line, for a production line: one
// command, several boards at once, a clear verdict for each. See --help.
#include "BoardRun.h"
#include "Images.h"
#include "IniFile.h"
#include "McuSettings.h"
#include "Options.h"
#include "PortNames.h"
#include "ProgressView.h"
#include "SettingsFile.h"
#include "StopSignals.h"
#include "TerminalWidth.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Flushed at once, so the text is out before whatever the program does next.
void Print(std::FILE *out, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), out);
    std::fflush(out);
}

// One board: its run on a thread of its own, and its verdict once the run has ended.
struct Board {
    std::unique_ptr<QThread> thread;
    laserflash::BoardRun *run = nullptr; // deleted on its thread when the thread ends
    bool ended = false;
    bool success = false;
    QString verdict;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("laserflash"));
    const laserflash::Parsed parsed = laserflash::ParseOptions(QCoreApplication::arguments());
    if (!parsed.options) {
        // Status 0 is help, which goes to standard output. Any other status is a usage error and
        // goes to standard error.
        Print(parsed.status == 0 ? stdout : stderr, parsed.text);
        return parsed.status;
    }
    const laserflash::Options &options = *parsed.options;
    const QString settingsPath = options.settings.isEmpty()
                                     ? settingsfile::ofProgramIn(QCoreApplication::applicationDirPath(), QStringLiteral("mcuflash"))
                                     : options.settings;
    // Only a file named with --settings must exist. The default path is not checked here.
    if (!options.settings.isEmpty() && !QFileInfo(options.settings).isFile()) {
        Print(stderr, QStringLiteral("laserflash: --settings %1: no such file\n").arg(options.settings));
        return laserflash::kUsage;
    }
    const IniFile settings(settingsPath);

    // Everything is checked before any port is touched.
    const laserflash::ImageCheck images = laserflash::ReadImages(options.xdata, options.flash);
    if (!images.images) {
        Print(stderr, QStringLiteral("laserflash: refused: %1\n").arg(images.refusal));
        return laserflash::kUsage;
    }
    const laserflash::PortResolution ports = laserflash::ResolvePorts(options.ports, settings);
    if (!ports.ports) {
        Print(stderr, QStringLiteral("laserflash: %1\n").arg(ports.error));
        return laserflash::kUsage;
    }
    // The handlers are set only after every check has passed, so a refusal above leaves with
    // kUsage.
    if (!stopsignals::Catch()) {
        std::perror("laserflash: signal handlers");
        return laserflash::kSomeFailed;
    }

    UpgradeSettings run;
    run.xdata = images.images->xdata;
    run.flash = images.images->flash;
    run.baudIndex = options.baudIndex;
    run.verify = options.verify;
    run.crystal = options.crystal;
    run.readEnableCode = ReadLoaderCodes(settings).ReadEnableCode;

    // Live lines are used only when standard error has a width. A width of 0 falls back to 80
    // columns.
    const std::optional<int> columns = terminalwidth::Of(stderr);
    laserflash::ProgressView view(options.ports, columns.has_value(), columns.value_or(0) > 0 ? *columns : 80, stderr);
    std::vector<Board> boards(size_t(ports.ports->size()));
    int running = int(boards.size());
    for (int i = 0; i < int(boards.size()); ++i) {
        Board &board = boards[size_t(i)];
        board.thread = std::make_unique<QThread>();
        // Each run is created on the main thread and moved to its own thread before that thread
        // starts, so start, called through started, runs there.
        board.run = new laserflash::BoardRun((*ports.ports)[i], run);
        board.run->moveToThread(board.thread.get());
        QObject::connect(board.thread.get(), &QThread::started, board.run, &laserflash::BoardRun::start);
        // The run is deleted on its own thread once that thread finishes after quit() below.
        QObject::connect(board.thread.get(), &QThread::finished, board.run, &QObject::deleteLater);
        // With app as the context, these lambdas run queued on the main thread, so view and boards
        // are touched only there.
        QObject::connect(board.run, &laserflash::BoardRun::progressed, &app,
                         [&view, i](const laserflash::BoardProgress &progress) { view.show(i, progress); });
        QObject::connect(board.run, &laserflash::BoardRun::notice, &app, [&options, i](const QString &text) {
            Print(stderr, QStringLiteral("%1: note: %2\n").arg(options.ports[i], text));
        });
        QObject::connect(board.run, &laserflash::BoardRun::ended, &app,
                         [&, i](bool success, const QString &verdict) {
                             Board &b = boards[size_t(i)];
                             b.ended = true;
                             b.success = success;
                             b.verdict = verdict;
                             view.ended(i, success);
                             // running counts down once per ended signal. The event loop returns
                             // when the last board has ended.
                             if (--running == 0)
                                 QCoreApplication::quit();
                         });
    }
    stopsignals::OnStop(&app, [&] {
        Print(stderr, QStringLiteral("laserflash: stopping every run\n"));
        for (Board &board : boards)
            QMetaObject::invokeMethod(board.run, &laserflash::BoardRun::stop, Qt::QueuedConnection);
    });
    for (Board &board : boards)
        board.thread->start();
    QCoreApplication::exec();

    view.close();
    bool allSucceeded = true;
    for (int i = 0; i < int(boards.size()); ++i) {
        Board &board = boards[size_t(i)];
        // Each thread is stopped and joined before its verdict is printed. Verdicts go out in
        // command-line order, whatever order the runs ended in.
        board.thread->quit();
        board.thread->wait();
        allSucceeded = allSucceeded && board.success;
        Print(stdout, QStringLiteral("%1: %2\n").arg(options.ports[i], board.verdict));
    }
    // A single failed or stopped board gives kSomeFailed.
    return allSucceeded ? laserflash::kAllVerified : laserflash::kSomeFailed;
}
