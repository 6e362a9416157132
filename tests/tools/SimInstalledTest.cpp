// A simulator installed beside the program it serves, started without --settings, registers its
// port in that program's settings file and removes it again when stopped.
#include "ComPorts.h"
#include "IniFile.h"
#include "ScannerSimProcess.h"
#include "TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(ScannerSimInstalled, RegistersInTheSettingsFileOfLasermonBesideIt)
{
    TempDir dir;
    const QString simulator = dir.file(QStringLiteral("scanner-sim"));
    // The simulator is copied into the temporary directory so that whatever else is put there sits
    // beside it.
    ASSERT_TRUE(QFile::copy(QStringLiteral(SCANNER_SIM), simulator));
    const QString lasermon = dir.write(QStringLiteral("lasermon"), "#!/bin/sh\n");
    // Giving the file owner read, write and execute bits makes it an executable named lasermon
    // beside the simulator.
    ASSERT_TRUE(QFile::setPermissions(lasermon, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Only a path: nothing creates this file before the simulator starts, so registering must
    // write it.
    const QString settings = dir.file(QStringLiteral("lasermon.ini"));

    ScannerSimProcess sim(simulator, {QStringLiteral("--com"), QStringLiteral("41")});
    const QString device = sim.waitReady(41);
    ASSERT_FALSE(device.isEmpty());
    EXPECT_EQ(comports::devicePath(41, IniFile(settings)), device);

    sim.process().terminate();
    ASSERT_TRUE(sim.process().waitForFinished(10000));
    // Once the entry is removed, devicePath gives an empty string, unlike the rule device the
    // other process tests expect.
    EXPECT_EQ(comports::devicePath(41, IniFile(settings)), QString()) << "registration removed";
}

TEST(ScannerSimInstalled, WithoutLasermonBesideItRegistersNowhere)
{
    TempDir dir;
    const QString simulator = dir.file(QStringLiteral("scanner-sim"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(SCANNER_SIM), simulator));

    ScannerSimProcess sim(simulator, {QStringLiteral("--com"), QStringLiteral("41")});
    // Without a settings file to register in, the simulator still comes up with a device.
    ASSERT_FALSE(sim.waitReady(41).isEmpty());
    sim.process().terminate();
    ASSERT_TRUE(sim.process().waitForFinished(10000));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("lasermon.ini"))));
    // The unregistered branch of announce prints the Ports line to add on stderr.
    EXPECT_TRUE(sim.process().readAllStandardError().contains("add this line"));
}
