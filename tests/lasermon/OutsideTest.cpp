// lasermon with the world outside it: a recording given when the program starts (as a file
// manager or the command line gives it), the file type its desktop entry and package declare,
// and the pop-up menu's "机器升级", which hands the port over to mcuflash.
#include "EventLoop.h"
#include "KVXDlg.h"
#include "LaserPackets.h"
#include "LiveWindow.h"
#include "ScriptedDialogs.h"
#include "TempDir.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

constexpr int kCom = 43;

// An archive made by the system's zip program, as a recording's entries.
void MakeArchive(const TempDir &dir, const QString &archive, const QList<QPair<QString, QByteArray>> &entries)
{
    // Entries are written under a src subfolder and zipped with -j, so each is stored under its
    // bare name; removing src afterwards leaves only the archive beside the other files in the
    // temp folder.
    QDir(dir.path()).mkpath(QStringLiteral("src"));
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-j"), archive};
    // dir.write returns the path it wrote, which is passed straight to zip as an input file.
    for (const auto &[name, bytes] : entries)
        arguments << dir.write(QStringLiteral("src/") + name, bytes);
    // QProcess::execute gives -2 when zip cannot be started, so a missing zip fails here too; as
    // an ASSERT in a void helper it returns only from this helper, not from the calling test.
    ASSERT_EQ(QProcess::execute(QStringLiteral("zip"), arguments), 0);
    QDir(dir.file(QStringLiteral("src"))).removeRecursively();
}

// Counts the recorded dialogs of kind "modal"; the tests use a count of 0 to show that no port
// dialog was opened.
int ModalsShown(const ScriptedDialogs &dialogs)
{
    int n = 0;
    for (const auto &shown : dialogs.shown)
        n += shown.kind == QStringLiteral("modal");
    return n;
}

} // namespace

TEST(Outside, ARecordingGivenAtStartOpensWithoutThePortDialogAndASecondReplacesIt)
{
    TempDir dir;
    ScriptedDialogs dialogs;
    const QByteArray first = PacketRun(3000, 800, 0);
    // The capital-Z ".Zip" extension matches the case-sensitive *.Zip glob that the MIME test
    // expects the package to declare.
    const QString archive = dir.file("road.Zip");
    MakeArchive(dir, archive, {{"road.000", first}, {"road.001", PacketRun(10, 100)}});
    TfrmKVX window(dir.file("lasermon.ini"), archive);
    bool opened = false;
    bool told = false;
    // The signal is connected after the constructor has returned and is waited for below, so the
    // start file finishes opening only once the event loop runs.
    QObject::connect(&window, &TfrmKVX::startRecordingOpened, [&](bool ok) {
        told = true;
        opened = ok;
    });
    EXPECT_EQ(ModalsShown(dialogs), 0) << "no port dialog";
    EXPECT_EQ(window.port, nullptr);
    // The window shows while the file decodes, and counts as loading: "打开" asks for no file,
    // and no other file can take the start file's place.
    EXPECT_TRUE(window.fileLoading);
    // An answer is queued so that a file dialog, had "打开" shown one, would use it up; the size
    // check below proves none was asked for.
    dialogs.fileAnswers.push_back(dir.write("early.000", PacketRun(10, 100, 0)));
    window.btnOpenFileClick();
    // While the start file is loading, OpenRecording refuses another file and returns false.
    EXPECT_FALSE(window.OpenRecording(dir.file("early.000")));
    ASSERT_TRUE(pumpUntil([&] { return told; }));
    EXPECT_FALSE(window.fileLoading);
    EXPECT_EQ(dialogs.fileAnswers.size(), 1u) << "no file was asked for";
    EXPECT_TRUE(opened);
    EXPECT_EQ(window.nodes.count(), 3000);
    EXPECT_EQ(window.laserPath, archive);
    // The panel gives the archive, then the entry's index and the entry count, then the entry's
    // name: road.000 is entry 0 of the 2 zipped, hence "0/2:road.000".
    EXPECT_EQ(window.panelText(4), archive + QStringLiteral(" , 0/2:road.000"));
    // The archive holds a further entry, road.001, and this button is enabled; after the single
    // raw file below it is disabled.
    EXPECT_TRUE(window.btnLogNext->isEnabled());
    EXPECT_TRUE(dialogs.messages().isEmpty());

    // A second file replaces the first, as "打开" does.
    const QString raw = dir.write("other.000", PacketRun(500, 300, 0));
    // Once the start file has loaded, OpenRecording returns with the nodes already in place, so no
    // event pumping is needed before the checks.
    ASSERT_TRUE(window.OpenRecording(raw));
    EXPECT_EQ(window.nodes.count(), 500);
    EXPECT_EQ(window.laserPath, raw);
    // A raw file that is not an archive shows its bare path, with no entry suffix.
    EXPECT_EQ(window.panelText(4), raw);
    EXPECT_FALSE(window.btnLogNext->isEnabled());
    EXPECT_EQ(ModalsShown(dialogs), 0);
}

TEST(Outside, ARecordingThatCannotBeOpenedAtStartIsToldAndLeavesTheWindowEmpty)
{
    TempDir dir;
    ScriptedDialogs dialogs;
    TfrmKVX window(dir.file("lasermon.ini"), dir.file("missing.000"));
    bool told = false;
    // Starts true, so a false can only come from the signal.
    bool opened = true;
    QObject::connect(&window, &TfrmKVX::startRecordingOpened, [&](bool ok) {
        told = true;
        opened = ok;
    });
    ASSERT_TRUE(pumpUntil([&] { return told; }));
    EXPECT_FALSE(opened);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("文件不存在！")});
    EXPECT_EQ(window.nodes.count(), 0);
    EXPECT_EQ(window.laserPath, QString());
    EXPECT_EQ(window.panelText(4), QStringLiteral("No File Opened!"));
}

TEST(Outside, TheDesktopEntryOpensRecordingsOfTheTypeThePackageDeclares)
{
    // The type, as the package installs it, read by the desktop's own MIME database tool.
    TempDir dir;
    // A private MIME folder: update-mime-database builds globs2 and subclasses from whatever is
    // under its packages subfolder.
    const QString mime = dir.file("mime");
    QDir().mkpath(mime + QStringLiteral("/packages"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(LASERMON_SOURCE_DIR "/lasermon-recording.xml"),
                            mime + QStringLiteral("/packages/lasermon-recording.xml")));
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    // GTEST_SKIP returns from the test, so nothing below runs without the tool.
    if (tool.isEmpty())
        GTEST_SKIP() << "update-mime-database (shared-mime-info) is not installed";
    ASSERT_EQ(QProcess::execute(tool, {mime}), 0);
    QFile globs(mime + QStringLiteral("/globs2"));
    ASSERT_TRUE(globs.open(QIODevice::ReadOnly));
    // A globs2 line is weight:type:pattern:flags; "cs" marks the *.Zip pattern as case-sensitive,
    // at weight 60.
    EXPECT_TRUE(globs.readAll().contains("60:application/x-lasermon-recording:*.Zip:cs"));
    QFile subclasses(mime + QStringLiteral("/subclasses"));
    ASSERT_TRUE(subclasses.open(QIODevice::ReadOnly));
    // A subclasses line gives the type, then its parent type.
    EXPECT_TRUE(subclasses.readAll().contains("application/x-lasermon-recording application/zip"));

    // The desktop entry is read as an INI file, so its keys are addressed as "Desktop Entry/key".
    const QSettings entry(QStringLiteral(LASERMON_SOURCE_DIR "/lasermon.desktop"), QSettings::IniFormat);
    // %f passes one file path as the argument, the same form as the start recording given to the
    // window.
    EXPECT_EQ(entry.value(QStringLiteral("Desktop Entry/Exec")).toString(), QStringLiteral("lasermon %f"));
    // A trailing semicolon in MimeType yields an empty last element, which contains() ignores.
    const QStringList types = entry.value(QStringLiteral("Desktop Entry/MimeType")).toString().split(QLatin1Char(';'));
    EXPECT_TRUE(types.contains(QStringLiteral("application/x-lasermon-recording")));
}

namespace {

class Upgrade : public LiveWindowTest {
protected:
    Upgrade() : LiveWindowTest(kCom) {}
    // The action is looked up by its object name among pm1's children.
    QAction &Item() { return *window->pm1->findChild<QAction *>(QStringLiteral("mniUpgrade")); }
};

} // namespace

TEST_F(Upgrade, HandsThePortToMcuflashAfterClosingItAndTellingTheUser)
{
    // A stand-in for mcuflash that notes the arguments it was started with.
    const QString started = dir.file("started");
    // The script writes its arguments to a .part file and renames it, so once "started" exists it
    // holds the whole line and the wait below never reads half of it.
    const QString tool = dir.write("mcuflash", QStringLiteral("#!/bin/sh\necho \"$@\" > '%1.part' && mv '%1.part' '%1'\n")
                                                   .arg(started)
                                                   .toUtf8());
    // setPermissions replaces every permission bit; the owner execute bit lets QProcess run the
    // script.
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    window->upgradeToolPath = tool;
    ASSERT_NE(window->port, nullptr);
    // Starts true and can only turn false inside the hook, so a hook that never ran also fails the
    // check.
    bool startedBeforeTheNote = true;
    // The hook runs while the message box is shown; seeing neither file then means mcuflash starts
    // only after the note.
    dialogs.whileMessageShown = [&](const ScriptedDialogs::Shown &) {
        startedBeforeTheNote = QFile::exists(started) || QFile::exists(started + QStringLiteral(".part"));
    };
    Item().trigger();
    EXPECT_EQ(window->port, nullptr) << "the port is free for mcuflash";
    EXPECT_EQ(window->panelText(0), QStringLiteral("COM Closed"));
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_FALSE(startedBeforeTheNote) << "the note is read before mcuflash's window covers it";
    const QString told = dialogs.messages()[0];
    EXPECT_TRUE(told.contains(pty.devicePath())) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("COM%1").arg(kCom))) << told.toStdString();
    ASSERT_TRUE(pumpUntil([&] { return QFile::exists(started); })) << "mcuflash was started";
    // echo "$@" writes the arguments and a newline, so the file matching exactly the device path
    // plus "\n" shows a single argument.
    EXPECT_EQ(dir.read("started"), pty.devicePath().toUtf8() + "\n") << "the device is handed over as mcuflash's argument";
}

TEST_F(Upgrade, SaysSoWhenMcuflashIsMissingAndKeepsThePort)
{
    // A path inside a folder that does not exist, so the tool cannot be started.
    window->upgradeToolPath = dir.file("no-such-folder/mcuflash");
    Item().trigger();
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].contains(QStringLiteral("未找到升级程序 mcuflash"))) << dialogs.messages()[0].toStdString();
    EXPECT_NE(window->port, nullptr) << "nothing to hand the port to";
}
