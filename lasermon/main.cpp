// lasermon: monitor, recorder, reviewer and configurator of the laser distance scanner.
#include "Application.h"
#include "KVXDlg.h"
#include "progressDlg.h"

int main(int argc, char **argv)
{
    Application app(argc, argv);
    TfrmKVX window(Application::settingsPath());
    // Created hidden after the main window, which owns it so it outlives every load.
    window.frmFileProcess = std::make_unique<TfrmFileProcess>();
    window.showMaximized();
    return app.exec();
}
