// laserflash's progress on standard error: a line per step in a log, live lines redrawn in place
// on a terminal, never wider than the terminal (a wrapped line would break the redraw).
#include "ProgressView.h"

#include <QByteArray>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// What the view wrote into a temporary file.
QByteArray written(std::FILE *file)
{
    std::fflush(file);
    const long size = std::ftell(file);
    QByteArray bytes(int(size), '\0');
    std::rewind(file);
    EXPECT_EQ(std::fread(bytes.data(), 1, size_t(size), file), size_t(size));
    return bytes;
}

TEST(LaserFlashProgress, ALogGetsOneLinePerStepOfEachBoard)
{
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        laserflash::ProgressView view({"COM1", "COM2"}, false, 80, file);
        view.show(0, {"writing FLASH", 0, 256});
        view.show(0, {"writing FLASH", 1, 256});
        view.show(1, {"handshake", 0, 0});
        view.show(0, {"writing FLASH", 200, 256});
        view.show(0, {"verifying FLASH", 0, 256});
        view.ended(0, true);
        view.close();
    }
    EXPECT_EQ(written(file), QByteArray("COM1: writing FLASH (256 packets)\nCOM2: handshake\nCOM1: verifying FLASH (256 packets)\n"));
    std::fclose(file);
}

TEST(LaserFlashProgress, LiveLinesAreRedrawnInPlaceAndCutToTheTerminalsWidth)
{
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        laserflash::ProgressView view({"/dev/serial/by-id/usb-adapter-port0", "COM2"}, true, 40, file);
        view.show(0, {"writing FLASH", 128, 256});
        view.ended(1, false);
    }
    const QList<QByteArray> draws = written(file).split('\x1b');
    // First draw: two cleared lines; second: back up two lines, then both again.
    QStringList lines;
    for (const QByteArray &piece : draws)
        if (piece.startsWith("[2K"))
            lines << QString::fromLatin1(piece.mid(3)).trimmed();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(draws.count("[2F"), 1);
    for (const QString &line : lines)
        EXPECT_LE(line.size(), 39) << line.toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("/dev/serial/by-id/usb-adapter-port0: wr"));
    EXPECT_EQ(lines[3], QStringLiteral("COM2: failed"));
    std::fclose(file);
}

TEST(LaserFlashProgress, ABoardWithAStepShowsItsBar)
{
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        laserflash::ProgressView view({"COM1"}, true, 200, file);
        view.show(0, {"writing FLASH", 128, 256});
    }
    EXPECT_TRUE(written(file).endsWith("COM1: writing FLASH [###############...............] 128/256\n"));
    std::fclose(file);
}

} // namespace
