// mcuflash: serial terminal and download tool for the scanner's microcontroller loader.
#include "Application.h"

#include <QMainWindow>

int main(int argc, char **argv)
{
    Application app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("mcuflash"));
    window.show();
    return app.exec();
}
