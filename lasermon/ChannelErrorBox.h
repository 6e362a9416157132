// The window's end of the serial channel's error reports: each one in an error message box.
#pragma once

#include "SerialPort.h"

class ChannelErrorBox : public ChannelErrorSink {
public:
    void ChannelError(const QString &text) override;
};
