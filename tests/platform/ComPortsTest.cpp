/*
 * Checks how a COM number becomes a device path: a fixed rule maps ranges of numbers to ttyS,
 * ttyUSB and ttyACM devices, and an entry in the settings file's [Ports] section overrides the
 * rule until it is unregistered.
 */
#include "ComPorts.h"
#include "IniFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

TEST(ComPorts, FixedRule)
{
    // Ranges shown by the cases: 1 to 4 give ttyS0 to ttyS3, 5 to 20 give ttyUSB0 to ttyUSB15, and
    // 21 to 36 give ttyACM0 to ttyACM15. For example, 20 gives ttyUSB(20-5) = ttyUSB15, while 0,
    // 37 and 100 give an empty path.
    const std::pair<int, const char *> cases[] = {
        {1, "/dev/ttyS0"},    {4, "/dev/ttyS3"},     {5, "/dev/ttyUSB0"}, {20, "/dev/ttyUSB15"},
        {21, "/dev/ttyACM0"}, {36, "/dev/ttyACM15"}, {37, ""},            {0, ""},
        {100, ""},
    };
    for (const auto &[number, device] : cases)
        EXPECT_EQ(comports::ruleDevice(number), QString::fromLatin1(device)) << number;
}

TEST(ComPorts, SettingsFileOverridesAndUnregisterRestoresRule)
{
    TempDir dir;
    IniFile ini(dir.file("s.ini"));
    ASSERT_TRUE(comports::registerDevice(5, "/dev/pts/7", ini));
    ASSERT_TRUE(comports::registerDevice(50, "/dev/pts/8", ini));
    IniFile reread(ini.path());
    EXPECT_EQ(comports::devicePath(5, reread), "/dev/pts/7");
    EXPECT_EQ(comports::devicePath(50, reread), "/dev/pts/8");
    // COM6 has no entry, so the rule applies: 6-5 gives ttyUSB1.
    EXPECT_EQ(comports::devicePath(6, reread), "/dev/ttyUSB1");
    ASSERT_TRUE(comports::unregisterDevice(5, reread));
    EXPECT_EQ(comports::devicePath(5, IniFile(ini.path())), "/dev/ttyUSB0");
    // No empty "COM5=" entry stays behind; the other registration does.
    EXPECT_EQ(IniFile(ini.path()).keys("Ports"), QStringList{"COM50"});
    // The exact bytes show CRLF line ends and that the [Ports] section survives with its one
    // remaining key.
    EXPECT_EQ(dir.read("s.ini"), QByteArray("[Ports]\r\nCOM50=/dev/pts/8\r\n"));
}
