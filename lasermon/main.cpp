// lasermon: monitor, recorder, reviewer and configurator of the laser distance scanner.
//
// Usage: lasermon [FILE]. With FILE (a recording archive *.Zip, or a raw stream file), the window
// opens it for review instead of offering the port dialog, as "打开" does.
//
// LASERMON_EXIT_AFTER_DRAW=1 (for the start-up benchmark only): with FILE, the program paints
// the loaded trace on screen and exits with status 0 as soon as the display has it, without
// closing its window. A file that cannot be opened is told as usual, and the program exits with
// status 1 once that message is closed.
#include "Application.h"
#include "GraphImage.h"
#include "KVXDlg.h"
#include "ProgramInfo.h"
#include "RecordingPreload.h"
#include "progressDlg.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace {

// Ends the process at once after the next paint of the object it filters has reached the display
// (a round trip to the window system), without the window's teardown: what the start-up benchmark
// times is the start until the user sees the trace.
class ExitAfterPaint : public QObject {
protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            // Queued: the painted picture is sent to the display after the paint event.
            QMetaObject::invokeMethod(
                this,
                [] {
                    QGuiApplication::sync();
                    std::fflush(nullptr);
                    std::_Exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    const programinfo::Program program{
        "lasermon", "Monitor of the laser distance scanner on a serial port: live graph, recording, "
                    "review of recordings and the scanner's settings. lasermon FILE opens a recording (*.Zip, or a raw "
                    "stream file) for review instead of offering the port dialog.",
        true};
    if (const auto status = programinfo::answerInfoOptions(argc, argv, program))
        return *status;
    // A recording given as the only argument is read and decoded from here on, on the second
    // core while Qt starts up (the window checks it is the one its arguments name).
    std::unique_ptr<RecordingPreload> preload;
    if (argc == 2 && argv[1][0] != '-') {
        if (const QString settings = Application::settingsPathBeforeStart(); !settings.isEmpty())
            preload = TfrmKVX::StartPreload(settings, QString::fromLocal8Bit(argv[1]));
    }
    Application app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1); // Qt's own options removed
    const QString recording = arguments.isEmpty() ? QString() : arguments.first();
    TfrmKVX window(Application::settingsPath(), recording, std::move(preload));
    // Created hidden after the main window, which owns it so it outlives every load.
    window.frmFileProcess = std::make_unique<TfrmFileProcess>();
    ExitAfterPaint exitAfterPaint;
    if (!recording.isEmpty() && qEnvironmentVariableIntValue("LASERMON_EXIT_AFTER_DRAW") == 1) {
        QObject::connect(&window, &TfrmKVX::startRecordingOpened, &app, [&](bool ok) {
            if (!ok) {
                QCoreApplication::exit(1);
                return;
            }
            window.Image2->installEventFilter(&exitAfterPaint);
            window.Image2->update();
        });
    }
    window.showMaximized();
    return app.exec();
}
