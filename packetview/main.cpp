// packetview: the packet decode tool as a program of its own.
#include "Application.h"
#include "DecodeDlg.h"

int main(int argc, char **argv)
{
    Application app(argc, argv);
    TfrmDecode window;
    window.show();
    return app.exec();
}
