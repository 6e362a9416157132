// Connecting to and disconnecting from the scanner's serial port.
#include "KVXDlg.h"

#include "SerialPort.h"

#include <QAction>
#include <QToolButton>

void TfrmKVX::ConnectActionExecute()
{
    // The port selection dialog comes with the acquisition loop; until then the window starts
    // without a port.
}

void TfrmKVX::CloseSerial()
{
    if (port) {
        port->ShutdownPort();
        port.reset();
    }
    btnSetPage->setEnabled(true);
}

void TfrmKVX::DisconnectActionExecute()
{
    DisconnectAction->setEnabled(false);
    ConnectAction->setEnabled(true);
    CloseSerial();
    UpdatePortPanel();
}
