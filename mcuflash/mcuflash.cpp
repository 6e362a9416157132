// mcuflash: serial terminal and download tool for the loader of the scanner's microcontroller.
//
// Usage: mcuflash [PORT]. With PORT (a device path such as /dev/ttyUSB0, as lasermon's "机器升级"
// hands its port over), the port is listed and chosen when the window opens.
#include "Application.h"
#include "ProgramInfo.h"
#include "main.h"

#include <QStringList>

int main(int argc, char **argv)
{
    const programinfo::Program program{
        "mcuflash", "Serial terminal and download tool for the loader of the scanner's microcontroller: "
                    "download, read back and one-key upgrade of a firmware image. mcuflash PORT lists and chooses PORT (a "
                    "device path such as /dev/ttyUSB0) when the window opens.",
        true};
    if (const auto status = programinfo::answerInfoOptions(argc, argv, program))
        return *status;
    Application app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1); // Qt's own options removed
    TFrmMain window(Application::settingsPath(), SystemSerialPorts, arguments.isEmpty() ? QString() : arguments.first());
    window.show();
    return app.exec();
}
