/*
 * Builds a window connected to a pseudo terminal: the terminal is registered as COMn, a PickPort
 * answer is queued before the window is made so the port dialog at start finds it, and the port
 * timer is then stopped; receive pumps events until the port's receive total has grown by exactly
 * the bytes written.
 */
#include "LiveWindow.h"

#include "ComPorts.h"
#include "EventLoop.h"
#include "IniFile.h"
#include "PtyWriter.h"
#include "SerialPort.h"
#include "SetPortDlg.h"

#include <QComboBox>
#include <QTimer>

int PickPort::operator()(QDialog &dialog) const
{
    auto &form = static_cast<TSetPortForm &>(dialog);
    if (presetPort)
        *presetPort = form.selPort;
    if (presetBaud)
        *presetBaud = form.selBaud;
    form.ComboBoxComList->setEditText(QStringLiteral("COM%1").arg(com));
    form.ComboBox2->setEditText(baud);
    form.Button1Click();
    return form.result();
}

LiveWindowTest::LiveWindowTest(int com)
{
    IniFile ini(settings());
    comports::registerDevice(com, pty.devicePath(), ini);
    dialogs.modalAnswers.push_back(PickPort{com});
    window = std::make_unique<TfrmKVX>(settings());
    window->tmrComport->stop();
}

void LiveWindowTest::receive(const QByteArray &bytes)
{
    const int64_t before = window->port->GetRxTotal();
    PtyWriter writer(pty, bytes);
    ASSERT_TRUE(pumpUntil([&] { return window->port->GetRxTotal() == before + bytes.size(); }));
}
