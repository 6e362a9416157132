// mcuflash: serial terminal and download tool for the loader of the scanner's microcontroller.
#include "Application.h"
#include "main.h"

int main(int argc, char **argv)
{
    Application app(argc, argv);
    TFrmMain window(Application::settingsPath());
    window.show();
    return app.exec();
}
