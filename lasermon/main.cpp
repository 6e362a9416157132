// lasermon: monitor, recorder, reviewer and configurator of the laser distance scanner.
#include "Application.h"
#include "KVXDlg.h"

int main(int argc, char **argv)
{
    Application app(argc, argv);
    TfrmKVX window(Application::settingsPath());
    window.showMaximized();
    return app.exec();
}
