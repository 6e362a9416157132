// The platform units that stand for single system calls, on real files and pseudo terminals:
// waits that wake for bytes, for a hang-up and for time; the terminal's width; a file's identity
// through a replace and a delete; a device's hold refused to a second taker.
#include "DeviceLock.h"
#include "DeviceWait.h"
#include "FileIdentity.h"
#include "FileSync.h"
#include "FolderHandle.h"
#include "PtyPair.h"
#include "SerialDevice.h"
#include "TempDir.h"
#include "TerminalWidth.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/ioctl.h>

namespace {

using namespace std::chrono_literals;

// The SerialDevice opens the pseudo terminal's device side, and the Watch is given that
// descriptor. Wait returns how many watches woke, which is 0 when the time runs out.
TEST(DeviceWaitTest, WakesForBytesForAHangUpAndForTime)
{
    PtyPair pty;
    SerialDevice device;
    ASSERT_TRUE(device.open(pty.devicePath().toStdString()));
    devicewait::Watch watch;
    watch.handle = device.fd();

    EXPECT_EQ(devicewait::Wait(&watch, 1, 20ms), 0);
    EXPECT_FALSE(watch.woke());
    EXPECT_FALSE(devicewait::HungUp(device.fd()));

    // A byte written on the master side makes the device readable. With no time given, Wait blocks
    // until then.
    pty.write("x");
    EXPECT_EQ(devicewait::Wait(&watch, 1), 1);
    EXPECT_TRUE(watch.readable);
    EXPECT_FALSE(watch.hungUp);

    // Watched for a hang-up only: bytes waiting do not wake it.
    watch.forInput = false;
    // With forInput off, the byte still waiting is ignored, so only the 20 ms limit ends the wait.
    EXPECT_EQ(devicewait::Wait(&watch, 1, 20ms), 0);
    EXPECT_FALSE(watch.readable);

    // Closing the master hangs up the device side. HungUp reports this straight from the
    // descriptor, without a Watch.
    pty.closeMaster();
    EXPECT_EQ(devicewait::Wait(&watch, 1), 1);
    EXPECT_TRUE(watch.hungUp);
    EXPECT_TRUE(devicewait::HungUp(device.fd()));
}

TEST(TerminalWidthTest, TellsATerminalsColumnsAndNothingForAFile)
{
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // A temporary file is no terminal, so no width is given.
    EXPECT_FALSE(terminalwidth::Of(file).has_value());
    std::fclose(file);

    PtyPair pty;
    winsize size{};
    size.ws_col = 123;
    size.ws_row = 40;
    // The size set on the master is what the device side reports. The stream opened by the
    // device's path therefore tells 123 columns.
    ASSERT_EQ(ioctl(pty.masterFd(), TIOCSWINSZ, &size), 0);
    std::FILE *terminal = std::fopen(QFile::encodeName(pty.devicePath()).constData(), "w");
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminalwidth::Of(terminal), std::optional<int>(123));
    std::fclose(terminal);
}

TEST(FileIdentityTest, FollowsTheFileNotItsName)
{
    TempDir dir;
    const QString a = dir.write("a", "first");
    const QString b = dir.write("b", "second, longer");
    const auto first = fileidentity::Of(a);
    const auto second = fileidentity::Of(b);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->sameFile(*second));
    // 14 is the length of "second, longer". There is one link because the file has a single name.
    EXPECT_EQ(second->size, 14);
    EXPECT_EQ(second->links, 1);

    const FolderHandle folder(dir.path());
    ASSERT_TRUE(folder.isOpen());
    // The rename through the folder handle replaces a with b. The name b disappears, and a now
    // carries b's identity and contents.
    ASSERT_TRUE(folder.Rename(QStringLiteral("b"), QStringLiteral("a")));
    EXPECT_FALSE(fileidentity::Of(b).has_value());
    const auto now = fileidentity::Of(a);
    ASSERT_TRUE(now);
    EXPECT_TRUE(now->sameFile(*second));
    EXPECT_TRUE(folder.Identity(QStringLiteral("a")) && folder.Identity(QStringLiteral("a"))->sameFile(*second));
    EXPECT_EQ(dir.read("a"), QByteArray("second, longer"));
    EXPECT_TRUE(folder.Sync());
    EXPECT_TRUE(durable::SyncFolderOf(a));

    // Deleted while open: the open file has no name left.
    QFile open(a);
    ASSERT_TRUE(open.open(QIODevice::ReadOnly));
    ASSERT_TRUE(QFile::remove(a));
    // OfOpen works from the descriptor once the name is deleted. The file still exists, with 0
    // links, and it is the same file as before.
    const auto gone = fileidentity::OfOpen(open.handle());
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->links, 0);
    EXPECT_TRUE(gone->sameFile(*second));
}

// A folder's files reached through the folder stay in it: once its path is moved away and made
// again, nothing opened, made or removed through it reaches the new folder.
TEST(FolderHandleTest, ItsFilesStayInTheFolderItOpenedWhateverItsPathBecomes)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("rec"));
    ASSERT_TRUE(QDir().mkpath(path));
    const FolderHandle folder(path);
    ASSERT_TRUE(folder.isOpen());
    // With true, OpenFile only makes a new file, so a second attempt fails with EEXIST.
    const int made = folder.OpenFile(QStringLiteral("x"), true);
    ASSERT_GE(made, 0);
    EXPECT_LT(folder.OpenFile(QStringLiteral("x"), true), 0) << "a new file only";
    EXPECT_EQ(errno, EEXIST);
    QFile file;
    // AutoCloseHandle hands the descriptor to QFile, which closes it.
    ASSERT_TRUE(file.open(made, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle));
    ASSERT_EQ(file.write("ours"), 4);
    EXPECT_TRUE(durable::SyncOpen(file.handle()));
    file.close();

    // The folder is moved away and a new one is made at the old path. The handle still refers to
    // the moved folder.
    ASSERT_TRUE(QDir().rename(path, dir.file(QStringLiteral("moved"))));
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_TRUE(folder.StillThere());
    const int again = folder.OpenFile(QStringLiteral("x"), false);
    ASSERT_GE(again, 0) << "the file of the folder it opened";
    QFile reopened;
    ASSERT_TRUE(reopened.open(again, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    EXPECT_EQ(reopened.readAll(), QByteArray("ours"));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("/x")));

    // Once the moved folder is deleted, StillThere turns false. Making or removing files through
    // the handle then fails instead of touching the new folder.
    ASSERT_TRUE(QDir(dir.file(QStringLiteral("moved"))).removeRecursively());
    EXPECT_FALSE(folder.StillThere());
    EXPECT_LT(folder.OpenFile(QStringLiteral("y"), true), 0) << "nothing is made in a removed folder";
    EXPECT_FALSE(folder.Remove(QStringLiteral("x")));
    EXPECT_EQ(QDir(path).entryList(QDir::Files | QDir::Hidden), QStringList()) << "the new folder is untouched";
}

TEST(DeviceLockTest, OneHoldAtATime)
{
    PtyPair pty;
    int held = -1;
    // On success, the descriptor of the hold is stored in held. A second Take on the same device
    // fails with EBUSY and leaves other at -1.
    ASSERT_EQ(devicelock::Take(pty.devicePath(), &held), devicelock::Taken::Yes);
    int other = -1;
    EXPECT_EQ(devicelock::Take(pty.devicePath(), &other), devicelock::Taken::HeldElsewhere);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(other, -1);
    devicelock::Release(held);
    // After Release, the device can be taken again.
    ASSERT_EQ(devicelock::Take(pty.devicePath(), &other), devicelock::Taken::Yes);
    devicelock::Release(other);

    TempDir dir;
    // A path that does not exist gives NotOpened, with errno ENOENT.
    EXPECT_EQ(devicelock::Take(dir.file("none"), &other), devicelock::Taken::NotOpened);
    EXPECT_EQ(errno, ENOENT);
}

} // namespace
