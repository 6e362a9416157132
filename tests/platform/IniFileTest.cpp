#include "IniFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

TEST(IniFile, MissingFileSectionOrKeyGivesDefault)
{
    TempDir dir;
    IniFile absent(dir.file("none.ini"));
    EXPECT_EQ(absent.readInteger("Main", "BandRate", 115200), 115200);
    EXPECT_EQ(absent.readString("Main", "caption", "x"), "x");

    IniFile ini(dir.write("a.ini", "[Other]\r\nBandRate=9600\r\n"));
    EXPECT_EQ(ini.readInteger("Main", "BandRate", 115200), 115200);
    EXPECT_EQ(ini.readInteger("Other", "BandRate", 1), 9600);
    EXPECT_EQ(ini.readInteger("other", "bandrate", 1), 9600) << "names are not case sensitive";
}

TEST(IniFile, IntegerParsing)
{
    struct Case {
        const char *text;
        bool ok;
        int value;
    } cases[] = {
        {"30000", true, 30000},     {" -12 ", true, -12},         {"0x1A", true, 26},
        {"$FFFFFFFF", true, -1},    {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},   {"12abc", false, 0},          {"abc", false, 0},
        {"", false, 0},             {"1.5", false, 0},            {"0x123456789", false, 0},
    };
    for (const Case &c : cases) {
        int value = 0;
        EXPECT_EQ(parseIniInteger(QString::fromLatin1(c.text), value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(IniFile, WritesKeepOrderOtherLinesAndGbk)
{
    TempDir dir;
    const QString path = dir.write("s.ini", "; note\r\n[Ports]\r\nCOM3=/dev/ttyUSB0\r\n");
    IniFile ini(path);
    ASSERT_TRUE(ini.writeInteger("Main", "BandRate", 9600));
    ASSERT_TRUE(ini.writeInteger("Main", "DisMax", 30000));
    ASSERT_TRUE(ini.writeString("Main", "caption", QStringLiteral("激光雷达")));
    ASSERT_TRUE(ini.writeInteger("Main", "BandRate", 115200)); // replaced in place

    const QByteArray expected = "; note\r\n[Ports]\r\nCOM3=/dev/ttyUSB0\r\n\r\n[Main]\r\nBandRate=115200\r\n"
                                "DisMax=30000\r\ncaption=\xBC\xA4\xB9\xE2\xC0\xD7\xB4\xEF\r\n";
    EXPECT_EQ(dir.read("s.ini"), expected);
    EXPECT_EQ(IniFile(path).readString("Main", "caption", ""), QStringLiteral("激光雷达"));
    EXPECT_EQ(IniFile(path).keys("Main"), QStringList({"BandRate", "DisMax", "caption"}));
}

TEST(IniFile, FailedWriteLeavesFileAndMemoryUnchanged)
{
    TempDir dir;
    IniFile ini(dir.file("missing-folder/s.ini"));
    EXPECT_FALSE(ini.writeInteger("Main", "BandRate", 1));
    EXPECT_FALSE(ini.hasKey("Main", "BandRate"));
}
