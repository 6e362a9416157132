// packetview: the packet decode tool as a program of its own.
#include "Application.h"
#include "DecodeDlg.h"
#include "ProgramInfo.h"

int main(int argc, char **argv)
{
    const programinfo::Program program{
        "packetview", "Explains a typed 3-byte or 4-byte packet of the laser scanner bit by bit: check bits, "
                      "distance and angle.",
        false};
    if (const auto status = programinfo::answerInfoOptions(argc, argv, program))
        return *status;
    Application app(argc, argv);
    TfrmDecode window;
    window.show();
    return app.exec();
}
