// The port watcher reports a burst of changes in a watched folder once, after it has settled.
// Real file-system events, so the waits are real, with generous bounds.
#include "PortWatcher.h"
#include <QFile>
#include "TempDir.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

TEST(McuPortWatcher, BurstOfChangesIsReportedOnce)
{
    TempDir dir;
    PortWatcher watcher({dir.path(), dir.file(QStringLiteral("missing"))});
    int reports = 0;
    QObject::connect(&watcher, &PortWatcher::changed, [&reports] { ++reports; });
    settle(50);
    EXPECT_EQ(reports, 0);

    dir.write(QStringLiteral("ttyUSB7"), "");
    dir.write(QStringLiteral("ttyUSB8"), "");
    QFile::remove(dir.file(QStringLiteral("ttyUSB7")));
    ASSERT_TRUE(waitFor([&reports] { return reports > 0; }));
    settle(500);
    EXPECT_EQ(reports, 1);
}

TEST(McuPortWatcher, WatchedFileChangesAreReportedAlsoAfterReplacement)
{
    TempDir dir;
    const QString settings = dir.write(QStringLiteral("mcuflash.ini"), "[Ports]\r\n");
    PortWatcher watcher({settings}); // the file alone, not its folder
    int reports = 0;
    QObject::connect(&watcher, &PortWatcher::changed, [&reports] { ++reports; });

    dir.write(QStringLiteral("mcuflash.ini"), "[Ports]\r\nA=/dev/pts/1\r\n"); // written in place
    ASSERT_TRUE(waitFor([&reports] { return reports == 1; }));

    const QString replacement = dir.write(QStringLiteral("new.ini"), "[Ports]\r\nB=/dev/pts/2\r\n");
    QFile::remove(settings);
    QFile::rename(replacement, settings); // written through a temporary file renamed over it
    ASSERT_TRUE(waitFor([&reports] { return reports == 2; }));
    dir.write(QStringLiteral("mcuflash.ini"), "[Ports]\r\n");
    ASSERT_TRUE(waitFor([&reports] { return reports == 3; })) << "still watched after the rename";
}
