// mcuflash: serial terminal and download tool for the loader of the scanner's microcontroller.
#include "Application.h"
#include "ProgramInfo.h"
#include "main.h"

int main(int argc, char **argv)
{
    const programinfo::Program program{
        "mcuflash", "Serial terminal and download tool for the loader of the scanner's microcontroller: "
                    "download, read back and one-key upgrade of a firmware image.",
        true};
    if (const auto status = programinfo::answerInfoOptions(argc, argv, program))
        return *status;
    Application app(argc, argv);
    TFrmMain window(Application::settingsPath());
    window.show();
    return app.exec();
}
