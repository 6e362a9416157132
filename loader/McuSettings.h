// mcuflash's own settings file, next to the program with the extension ".ini" (GBK INI), which
// laserflash reads too (its ports and its loader codes):
//
//   [Ports]
//   Sim=/dev/pts/4          one entry per port to list besides the system's serial ports;
//                           any key, the value is a device name or path, listed in file order
//   [Loader]
//   UnlockCode=00 00 00 00  the 4 bytes the loader's Unlock command expects, in hexadecimal
//   ReadEnableCode=00       the byte the loader's EnableRead command expects, in hexadecimal
//
// A missing file, section or key gives the defaults; a code whose value does not give exactly
// the right number of bytes is ignored and its default used.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

class IniFile;

struct LoaderCodes {
    QByteArray UnlockCode = QByteArray(4, '\0');
    uint8_t ReadEnableCode = 0x00;
};

LoaderCodes ReadLoaderCodes(const IniFile &settings);
// The ports the settings file adds to the port list, in file order, without empty values.
QStringList ReadConfiguredPorts(const IniFile &settings);
