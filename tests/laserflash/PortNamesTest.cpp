// What a PORT on laserflash's command line stands for, given mcuflash's settings file.
#include "IniFile.h"
#include "PortNames.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

TEST(LaserFlashPorts, EachFormOfAPortNamesItsDevice)
{
    TempDir dir;
    const IniFile settings(dir.write(QStringLiteral("mcuflash.ini"),
                                     "[Ports]\r\nCOM40=/dev/pts/7\r\nBench=ttyUSB3\r\nCOM5=/dev/ttyACM9\r\n"));
    const struct {
        const char *port;
        const char *device;
    } cases[] = {
        {"COM40", "/dev/pts/7"},           // registered by a simulator
        {"com40", "/dev/pts/7"},           // names are not case sensitive
        {"bench", "/dev/ttyUSB3"},         // any entry; a device name stands for its path
        {"COM5", "/dev/ttyACM9"},          // the file's entry before the rule
        {"COM6", "/dev/ttyUSB1"},          // the rule
        {"ttyS1", "/dev/ttyS1"},           // a device name as mcuflash lists it
        {"/dev/serial/by-id/x", "/dev/serial/by-id/x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port);
        const laserflash::PortResolution r = laserflash::ResolvePorts({QString::fromLatin1(c.port)}, settings);
        ASSERT_TRUE(r.ports) << r.error.toStdString();
        EXPECT_EQ(r.ports->at(0).device, QString::fromLatin1(c.device));
        EXPECT_EQ(r.ports->at(0).name, QString::fromLatin1(c.port));
    }
}

TEST(LaserFlashPorts, APortWithoutDeviceOrTwoNamesOfOneDeviceAreRefused)
{
    TempDir dir;
    const IniFile settings(dir.write(QStringLiteral("mcuflash.ini"), "[Ports]\r\nCOM40=/dev/pts/7\r\n"));
    const struct {
        QStringList ports;
        const char *error;
    } cases[] = {
        {{"COM41"}, "COM41 names no device"},
        {{"COM40", "/dev/pts/7"}, "COM40 and /dev/pts/7 are the same device /dev/pts/7"},
        {{"ttyUSB0", "COM5"}, "ttyUSB0 and COM5 are the same device /dev/ttyUSB0"},
    };
    for (const auto &c : cases) {
        const laserflash::PortResolution r = laserflash::ResolvePorts(c.ports, settings);
        EXPECT_FALSE(r.ports);
        EXPECT_TRUE(r.error.startsWith(QString::fromLatin1(c.error))) << r.error.toStdString();
    }
}

} // namespace
