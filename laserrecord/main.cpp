// laserrecord: records a laser scanner's serial stream into lasermon's ring of archives without a
// window, for unattended use (a service beside the road). See --help.
#include "Options.h"
#include "SettingsFile.h"
#include "UnattendedRecorder.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void OnStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM arrive as a readable pipe in the event loop, where stopping is safe.
bool CatchStopSignals()
{
    if (::pipe(signalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("laserrecord"));
    laserrecord::Parsed parsed = laserrecord::ParseOptions(QCoreApplication::arguments());
    if (!parsed.options) {
        std::fprintf(parsed.status == 0 ? stdout : stderr, "%s", parsed.text.toLocal8Bit().constData());
        return parsed.status;
    }
    laserrecord::Options options = *parsed.options;
    if (options.settings.isEmpty())
        options.settings = settingsfile::ofProgramIn(QCoreApplication::applicationDirPath(), QStringLiteral("lasermon"));

    if (!CatchStopSignals()) {
        std::perror("laserrecord: signal handlers");
        return laserrecord::kCannotStart;
    }
    laserrecord::UnattendedRecorder recorder(options);
    QSocketNotifier stopRequests(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopRequests, &QSocketNotifier::activated, &recorder, [&] {
        stopRequests.setEnabled(false);
        recorder.Stop();
    });
    const int started = recorder.Start();
    if (started != laserrecord::kStopped)
        return started;
    return QCoreApplication::exec();
}
