// mcuflash's settings file: the loader codes with their defaults, and the ports it adds.
#include "IniFile.h"
#include "McuSettings.h"
#include "PortList.h"
#include "TempDir.h"

#include <gtest/gtest.h>

TEST(McuLoaderCodes, DefaultsWithoutFile)
{
    TempDir dir;
    const LoaderCodes codes = ReadLoaderCodes(IniFile(dir.file(QStringLiteral("mcuflash.ini"))));
    EXPECT_EQ(codes.UnlockCode, QByteArray(4, '\0'));
    EXPECT_EQ(codes.ReadEnableCode, 0x00);
}

// Hex bytes are read whether upper or lower case, separated by blanks, from a file with CRLF line
// endings.
TEST(McuLoaderCodes, ReadFromLoaderSection)
{
    TempDir dir;
    const QString path = dir.write(QStringLiteral("mcuflash.ini"),
                                   "[Loader]\r\nUnlockCode=12 34 ab CD\r\nReadEnableCode=5a\r\n");
    const LoaderCodes codes = ReadLoaderCodes(IniFile(path));
    EXPECT_EQ(codes.UnlockCode, QByteArray("\x12\x34\xAB\xCD", 4));
    EXPECT_EQ(codes.ReadEnableCode, 0x5A);
}

// Three bytes for the four-byte unlock code and two for the one-byte read-enable code are both
// refused, and each field falls back to its own default.
TEST(McuLoaderCodes, WrongByteCountKeepsTheDefault)
{
    TempDir dir;
    const QString path = dir.write(QStringLiteral("mcuflash.ini"),
                                   "[Loader]\r\nUnlockCode=12 34 56\r\nReadEnableCode=12 34\r\n");
    const LoaderCodes codes = ReadLoaderCodes(IniFile(path));
    EXPECT_EQ(codes.UnlockCode, QByteArray(4, '\0'));
    EXPECT_EQ(codes.ReadEnableCode, 0x00);
}

TEST(McuConfiguredPorts, ValuesInFileOrderWithoutEmptyOrRepeated)
{
    TempDir dir;
    // Only the values under [Ports] count, in file order, whatever their keys: Spare's empty value
    // is dropped and Again repeats Sim's path, so it is kept once.
    const QString path = dir.write(QStringLiteral("mcuflash.ini"),
                                   "[Loader]\r\nUnlockCode=00 00 00 00\r\n[Ports]\r\nSim=/dev/pts/7\r\n"
                                   "Spare=\r\nAdapter=ttyUSB9\r\nAgain=/dev/pts/7\r\n");
    EXPECT_EQ(ReadConfiguredPorts(IniFile(path)), (QStringList{"/dev/pts/7", "ttyUSB9"}));
    // A missing file yields no ports.
    EXPECT_TRUE(ReadConfiguredPorts(IniFile(dir.file(QStringLiteral("none.ini")))).isEmpty());
}

TEST(McuMergePortLists, SystemPortsFirstThenNewConfiguredOnes)
{
    // The configured ttyUSB0 is already among the system ports, so only /dev/pts/3 is appended
    // after them.
    EXPECT_EQ(MergePortLists({"ttyS0", "ttyUSB0"}, {"/dev/pts/3", "ttyUSB0"}),
              (QStringList{"ttyS0", "ttyUSB0", "/dev/pts/3"}));
    EXPECT_EQ(MergePortLists({}, {"/dev/pts/3"}), QStringList{"/dev/pts/3"});
}
