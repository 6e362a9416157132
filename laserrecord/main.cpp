// laserrecord: records a laser scanner's serial stream into lasermon's ring of archives without a
// window, for unattended use (a service beside the road). See --help.
#include "Options.h"
#include "SettingsFile.h"
#include "StopSignals.h"
#include "UnattendedRecorder.h"

#include <QCoreApplication>
#include <cstdio>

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

    if (!stopsignals::Catch()) {
        std::perror("laserrecord: signal handlers");
        return laserrecord::kCannotStart;
    }
    laserrecord::UnattendedRecorder recorder(options);
    stopsignals::OnStop(&recorder, [&recorder] { recorder.Stop(); });
    const int started = recorder.Start();
    if (started != laserrecord::kStopped)
        return started;
    return QCoreApplication::exec();
}
