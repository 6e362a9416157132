// lasermon: monitor, recorder, reviewer and configurator of the laser distance scanner.
#include "Application.h"
#include "KVXDlg.h"
#include "ProgramInfo.h"
#include "progressDlg.h"

int main(int argc, char **argv)
{
    const programinfo::Program program{
        "lasermon", "Monitor of the laser distance scanner on a serial port: live graph, recording, "
                    "review of recordings and the scanner's settings.",
        true};
    if (const auto status = programinfo::answerInfoOptions(argc, argv, program))
        return *status;
    Application app(argc, argv);
    TfrmKVX window(Application::settingsPath());
    // Created hidden after the main window, which owns it so it outlives every load.
    window.frmFileProcess = std::make_unique<TfrmFileProcess>();
    window.showMaximized();
    return app.exec();
}
