/*
 * Tests how settingsfile chooses a program's settings file. The file sits next to the program when
 * that folder can be written, and otherwise in a per-user folder. A missing user file is seeded
 * from the program folder's copy, or made empty. The folder check is passed in, so most tests fix
 * the answer instead of relying on real permissions. folderTakesSettings, the real check, is
 * tested on its own. Each test gets fresh folders from Folders.
 */
#include "SettingsFile.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Fixed answers for the folder check: every folder is writable, or none is.
const settingsfile::FolderCheck kWritable = [](const QString &) { return true; };
const settingsfile::FolderCheck kReadOnly = [](const QString &) { return false; };

// A program folder and a per-user folder (not created yet) in one temporary folder.
struct Folders {
    TempDir dir;
    QString bin = dir.file(QStringLiteral("bin"));
    QString user = dir.file(QStringLiteral("home/.config/lasertools"));
    // Only the program folder is made. The user folder is left for locate to create.
    Folders() { QDir().mkpath(bin); }
    QString program(const char *name) const { return bin + QLatin1Char('/') + QLatin1String(name); }
};

QByteArray contents(const QString &path)
{
    QFile file(path);
    // "<missing>" tells an absent file apart from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(SettingsFile, WritableFolderKeepsTheFileNextToTheProgramUnwritableOneTheUserFolder)
{
    struct Case {
        const char *program;
        bool writable;
        const char *expected; // relative to the program folder or the user folder
        bool inUserFolder;
    };
    const Case cases[] = {
        {"lasermon", true, "lasermon.ini", false},
        {"mcuflash", true, "mcuflash.ini", false},
        {"lasermon", false, "lasermon.ini", true},
        {"mcuflash", false, "mcuflash.ini", true},
        {"lasermon.exe", false, "lasermon.ini", true},
    };
    for (const Case &c : cases) {
        Folders f;
        const QString path = settingsfile::locate(f.program(c.program), f.user, c.writable ? kWritable : kReadOnly);
        const QString expected = (c.inUserFolder ? f.user : f.bin) + QLatin1Char('/') + QLatin1String(c.expected);
        EXPECT_EQ(path, expected) << c.program << ' ' << c.writable;
        // Choosing a place does not write a file there.
        EXPECT_EQ(QFileInfo::exists(f.bin + QLatin1Char('/') + QLatin1String(c.expected)), false)
            << "nothing is written next to the program";
    }
}

TEST(SettingsFile, MissingUserFileIsCreatedFromTheFileNextToTheProgram)
{
    Folders f;
    const QByteArray kept("[Main]\r\nDisMax=1234\r\n[Ports]\r\nCOM40=/dev/pts/9\r\n");
    f.dir.write(QStringLiteral("bin/lasermon.ini"), kept);

    const QString path = settingsfile::locate(f.program("lasermon"), f.user, kReadOnly);
    // The user copy matches the program folder's file byte for byte and can be written, and the
    // original stays as it was.
    EXPECT_EQ(contents(path), kept);
    EXPECT_TRUE(QFileInfo(path).isWritable());
    EXPECT_EQ(contents(f.bin + QStringLiteral("/lasermon.ini")), kept);
}

TEST(SettingsFile, MissingUserFileWithoutOneNextToTheProgramIsCreatedEmpty)
{
    Folders f;
    const QString path = settingsfile::locate(f.program("mcuflash"), f.user, kReadOnly);
    EXPECT_EQ(contents(path), QByteArray());
}

TEST(SettingsFile, ExistingUserFileIsKeptAsItIs)
{
    Folders f;
    f.dir.write(QStringLiteral("bin/lasermon.ini"), "[Main]\r\nDisMax=1\r\n");
    QDir().mkpath(f.user);
    const QByteArray users("[Main]\r\nDisMax=2\r\n");
    f.dir.write(QStringLiteral("home/.config/lasertools/lasermon.ini"), users);

    // An existing user file is not overwritten by the program folder's copy.
    EXPECT_EQ(contents(settingsfile::locate(f.program("lasermon"), f.user, kReadOnly)), users);
}

TEST(SettingsFile, FolderCheckTriesToCreateAFile)
{
    TempDir dir;
    // The check creates a file and removes it again, leaving the folder empty.
    EXPECT_TRUE(settingsfile::folderTakesSettings(dir.path()));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        << "the probe file is removed";
    // Not even root creates files here, whatever the permission bits say.
    EXPECT_FALSE(settingsfile::folderTakesSettings(QStringLiteral("/proc/self")));
    EXPECT_FALSE(settingsfile::folderTakesSettings(dir.file(QStringLiteral("missing"))));
    if (QFileInfo::exists(QStringLiteral(LASER_INSTALL_BINDIR))) {
        EXPECT_FALSE(settingsfile::folderTakesSettings(QStringLiteral(LASER_INSTALL_BINDIR)))
            << "installed programs keep their settings in the user's folder";
    }
}

TEST(SettingsFile, ProgramInAFolderIsFoundOnlyWhenItIsThere)
{
    Folders f;
    // ofProgramIn gives an empty path while the program is absent or not executable. Once it is
    // executable, the folder check decides the place as in locate.
    EXPECT_EQ(settingsfile::ofProgramIn(f.bin, QStringLiteral("lasermon"), f.user, kReadOnly), QString());
    f.dir.write(QStringLiteral("bin/lasermon"), "#!/bin/sh\n");
    EXPECT_EQ(settingsfile::ofProgramIn(f.bin, QStringLiteral("lasermon"), f.user, kReadOnly), QString())
        << "a file that is no program";
    QFile::setPermissions(f.program("lasermon"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(settingsfile::ofProgramIn(f.bin, QStringLiteral("lasermon"), f.user, kReadOnly),
              f.user + QStringLiteral("/lasermon.ini"));
    EXPECT_EQ(settingsfile::ofProgramIn(f.bin, QStringLiteral("lasermon"), f.user, kWritable),
              f.bin + QStringLiteral("/lasermon.ini"));
}
