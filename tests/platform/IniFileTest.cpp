/*
 * Tests IniFile, which reads and writes sectioned key=value files with CRLF lines and GBK text,
 * and also tests parseIniInteger. Each test writes a file into a TempDir and acts through an
 * IniFile. It then compares the exact bytes on disk with what a fresh IniFile on the same path
 * reads, so both the object's memory and the saved file are checked. The cases cover defaults,
 * integer forms, replacement in place, refused names, values that must not break a line, key
 * removal, and batches that save all or nothing.
 */
#include "IniFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(IniFile, MissingFileSectionOrKeyGivesDefault)
{
    TempDir dir;
    IniFile absent(dir.file("none.ini"));
    // A file that does not exist is not an error: every read falls back to the default it is
    // given.
    EXPECT_EQ(absent.readInteger("Main", "BandRate", 115200), 115200);
    EXPECT_EQ(absent.readString("Main", "caption", "x"), "x");

    IniFile ini(dir.write("a.ini", "[Other]\r\nBandRate=9600\r\n"));
    EXPECT_EQ(ini.readInteger("Main", "BandRate", 115200), 115200);
    EXPECT_EQ(ini.readInteger("Other", "BandRate", 1), 9600);
    // Section and key are matched without regard to case.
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
        // The value is checked only when the text is accepted. On refusal, the test does not look
        // at what the value holds.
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
    // Writing BandRate a second time leaves it first in [Main], ahead of keys added after it.
    ASSERT_TRUE(ini.writeInteger("Main", "BandRate", 115200)); // replaced in place

    // The new [Main] section goes at the end, after a blank line. The comment line and [Ports]
    // keep their bytes, and the caption is stored as GBK bytes.
    const QByteArray expected = "; note\r\n[Ports]\r\nCOM3=/dev/ttyUSB0\r\n\r\n[Main]\r\nBandRate=115200\r\n"
                                "DisMax=30000\r\ncaption=\xBC\xA4\xB9\xE2\xC0\xD7\xB4\xEF\r\n";
    EXPECT_EQ(dir.read("s.ini"), expected);
    EXPECT_EQ(IniFile(path).readString("Main", "caption", ""), QStringLiteral("激光雷达"));
    EXPECT_EQ(IniFile(path).keys("Main"), QStringList({"BandRate", "DisMax", "caption"}));
}

TEST(IniFile, FailedWriteLeavesFileAndMemoryUnchanged)
{
    TempDir dir;
    // Saving fails because the folder is missing. hasKey then being false shows the key was not
    // kept in memory either.
    IniFile ini(dir.file("missing-folder/s.ini"));
    EXPECT_FALSE(ini.writeInteger("Main", "BandRate", 1));
    EXPECT_FALSE(ini.hasKey("Main", "BandRate"));
}

TEST(IniFile, ValuesThatCannotStandPlainAreReadBackAsWrittenAndStartNoLine)
{
    // A folder name may hold a line feed: written plain it would add a [Ports] entry.
    const QString injected = QStringLiteral("/home/u/a\n[Ports]\nCOM7=/dev/mem\n.Zip");
    struct Case {
        const char *name;
        QString value;
    } cases[] = {
        {"line feed starting a section", injected},
        {"carriage return", QStringLiteral("a\rb")},
        {"control characters and delete", QStringLiteral("a\tb\x01" "c\x7f" "d")},
        {"blanks at the ends", QStringLiteral("  padded  ")},
        {"quoted", QStringLiteral("\"quoted\"")},
        {"escape-like text in a value that is quoted anyway", QStringLiteral("\"C:\\u{41}\n\\\"")},
        {"characters GBK cannot hold", QStringLiteral("data-\U0001F600-\u00e9\u2028x")},
    };
    TempDir dir;
    const QString path = dir.write("s.ini", "[Ports]\r\nCOM3=/dev/ttyUSB0\r\n");
    // The same file serves every case, and each case overwrites LaserPath. This keeps the line
    // count below the same for each case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini(path);
        ASSERT_TRUE(ini.writeString("Main", "LaserPath", c.value));
        EXPECT_EQ(ini.readString("Main", "LaserPath", ""), c.value);
        const IniFile reread(path);
        EXPECT_EQ(reread.readString("Main", "LaserPath", ""), c.value);
        EXPECT_EQ(reread.keys("Ports"), QStringList{"COM3"});
        EXPECT_EQ(reread.keys("Main"), QStringList{"LaserPath"});
        // One line for the key: the value's own line ends do not reach the file.
        const QList<QByteArray> lines = dir.read("s.ini").split('\n');
        // Splitting on line feeds gives six pieces: [Ports], COM3, the blank line, [Main],
        // LaserPath, and the empty piece after the final line feed. Any line end that escaped from
        // the value would add a piece.
        EXPECT_EQ(lines.size(), 6) << dir.read("s.ini").toStdString();
    }
}

TEST(IniFile, OrdinaryValuesStayPlainAndQuotedValuesOfOtherWritersRead)
{
    TempDir dir;
    const QString path = dir.write("s.ini", "[Main]\r\nLaserPath=\"C:\\Laser Data\\run.Zip\"\r\n"
                                            "caption=  \"half quoted  \r\n");
    IniFile ini(path);
    // Quotes around a value are taken off, as the Windows reader does; a backslash stays.
    EXPECT_EQ(ini.readString("Main", "LaserPath", ""), QStringLiteral("C:\\Laser Data\\run.Zip"));
    // A quote with no closing partner is kept, while the blanks at both ends are still trimmed.
    EXPECT_EQ(ini.readString("Main", "caption", ""), QStringLiteral("\"half quoted"));

    ASSERT_TRUE(ini.writeString("Main", "LaserPath", QStringLiteral("C:\\数据\\a \"b\" c.Zip")));
    ASSERT_TRUE(ini.writeString("Main", "caption", QString()));
    // A value with inner quotes and backslashes, but no line ends or edge blanks, is written plain
    // in GBK. An empty value is written as an empty key, not removed.
    EXPECT_EQ(dir.read("s.ini"), QByteArray("[Main]\r\nLaserPath=C:\\\xCA\xFD\xBE\xDD\\a \"b\" c.Zip\r\ncaption=\r\n"));
}

TEST(IniFile, NamesThatWouldChangeTheFilesShapeAreRefused)
{
    TempDir dir;
    const QString path = dir.write("s.ini", "[Main]\r\nBandRate=9600\r\n");
    const QByteArray before = dir.read("s.ini");
    // Refused names include keys holding a line feed or '=', looking like a section, starting with
    // ';', empty, or starting with a blank. Sections holding ']' or a line feed, or empty, are
    // refused too.
    const std::pair<QString, QString> cases[] = {
        {"Main", "a\nb"}, {"Main", "a=b"}, {"Main", "[Ports]"}, {"Main", ";note"}, {"Main", ""}, {"Main", " pad"},
        {"Ma]in", "key"}, {"Ma\nin", "key"}, {"", "key"},
    };
    IniFile ini(path);
    for (const auto &[section, key] : cases) {
        EXPECT_FALSE(ini.writeString(section, key, "1")) << section.toStdString() << " / " << key.toStdString();
        EXPECT_FALSE(ini.hasKey(section, key));
    }
    EXPECT_EQ(dir.read("s.ini"), before);
}

TEST(IniFile, RemovedKeyLeavesNoLineAndKeepsTheOthers)
{
    TempDir dir;
    const QString path = dir.write("s.ini", "[Ports]\r\nCOM3=/dev/pts/1\r\nCOM4=/dev/pts/2\r\n\r\n[Main]\r\nBandRate=9600\r\n");
    IniFile ini(path);
    // Removal matches the key without regard to case, as reads do.
    ASSERT_TRUE(ini.removeKey("Ports", "com3"));
    EXPECT_FALSE(ini.hasKey("Ports", "COM3"));
    ASSERT_TRUE(ini.removeKey("Ports", "COM9")) << "a key that is not there is already removed";
    EXPECT_EQ(dir.read("s.ini"), QByteArray("[Ports]\r\nCOM4=/dev/pts/2\r\n\r\n[Main]\r\nBandRate=9600\r\n"));
    EXPECT_EQ(IniFile(path).keys("Ports"), QStringList{"COM4"});
}

// Settings written together are saved together: all of them or, when one name cannot stand,
// none; and values already in the file leave it alone (the same file, not a copy renamed over).
TEST(IniFile, ValuesWrittenTogetherAreSavedOnceOrNotAtAll)
{
    TempDir dir;
    const QString path = dir.write("s.ini", "[Main]\r\nBandRate=9600\r\n");
    IniFile ini(path);
    // Each entry is a section, key and value triple. A section that is not yet in the file is
    // added at the end, after the keys written to [Main].
    ASSERT_TRUE(ini.writeStrings({{"Main", "BandRate", "115200"}, {"View", "TimeZoom", "3"}, {"Main", "DisMax", "30000"}}));
    const QByteArray saved = "[Main]\r\nBandRate=115200\r\nDisMax=30000\r\n\r\n[View]\r\nTimeZoom=3\r\n";
    EXPECT_EQ(dir.read("s.ini"), saved);

    // The second key holds '=', so the whole batch is refused, and the valid first entry is
    // dropped with it.
    EXPECT_FALSE(ini.writeStrings({{"Main", "BandRate", "9600"}, {"Main", "bad=key", "1"}}));
    EXPECT_EQ(ini.readInteger("Main", "BandRate", 0), 115200) << "the value before the refused one is not kept either";
    EXPECT_EQ(dir.read("s.ini"), saved);

    // The inode is read through stat and is 0 when stat fails. A change in inode shows the file
    // was replaced by a new one.
    const auto inode = [&path] {
        struct stat st {};
        return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t before = inode();
    ASSERT_NE(before, ino_t(0));
    EXPECT_TRUE(IniFile(path).writeStrings({{"Main", "BandRate", "115200"}, {"View", "TimeZoom", "3"}}));
    EXPECT_TRUE(IniFile(path).writeInteger("Main", "DisMax", 30000));
    EXPECT_EQ(inode(), before) << "nothing changed, so nothing was saved";
    // A real change is saved through a new file, so the inode differs. A write that changes
    // nothing leaves the file alone.
    EXPECT_TRUE(IniFile(path).writeInteger("Main", "DisMax", 20000));
    EXPECT_NE(inode(), before);
}
