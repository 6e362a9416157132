// The terminal's conversions: send area and send files to bytes, chunks to display text, the
// receive area to a file, and the names of the files the tool writes.
#include "TerminalText.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(McuSendAreaBytes, HexDigitsOrCharactersWithCrLf)
{
    // The second argument chooses how the text is read: true turns each space-separated hex pair
    // into one byte (three bytes here), and false sends the characters themselves, so the same "01
    // 02 0A" becomes eight ASCII bytes.
    EXPECT_EQ(SendAreaBytes(QStringLiteral("01 02 0A"), true), QByteArray("\x01\x02\x0A", 3));
    EXPECT_EQ(SendAreaBytes(QStringLiteral("01 02 0A"), false), QByteArray("01 02 0A"));
    // In character mode a bare LF goes out as CR LF while a tab passes unchanged; non-ASCII text
    // is encoded as GBK, so 中 becomes the two bytes D6 D0, and an empty string sends nothing.
    EXPECT_EQ(SendAreaBytes(QStringLiteral("a\nb\tc"), false), QByteArray("a\r\nb\tc"));
    EXPECT_EQ(SendAreaBytes(QStringLiteral("中"), false), QByteArray("\xD6\xD0"));
    EXPECT_EQ(SendAreaBytes(QString(), false), QByteArray());
}

TEST(McuFileTextToSend, EveryLineEndsWithCrLf)
{
    // Each case pairs the raw bytes of a file with what must go out on the line.
    struct Case {
        QByteArray content;
        QByteArray sent;
    };
    // LF CR counts as two line ends ("a\n\rb" gives two CR LF), a missing last line end is added,
    // an empty file sends nothing, and a NUL byte ends the text, so "ab\0cd\nef" sends only "ab"
    // with CR LF.
    const Case cases[] = {
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\nb", "a\r\nb\r\n"},
        {"a\rb\r", "a\r\nb\r\n"},
        {"a\n\rb", "a\r\n\r\nb\r\n"},
        {"a\r\n\r\nb", "a\r\n\r\nb\r\n"},
        {"\n", "\r\n"},
        {"", ""},
        {QByteArray("ab\0cd\nef", 8), "ab\r\n"},
        {"\xD6\xD0\xCE\xC4", "\xD6\xD0\xCE\xC4\r\n"}, // GBK bytes pass unchanged
    };
    for (const Case &c : cases)
        EXPECT_EQ(FileTextToSend(c.content), c.sent) << c.content.toHex(' ').constData();
}

TEST(McuChunkText, GbkWithLineBreaks)
{
    // For display, CR LF, a lone CR and a lone LF each become one '\n', and the bytes are decoded
    // as GBK.
    EXPECT_EQ(ChunkText("A\r\nB\rC\nD"), QStringLiteral("A\nB\nC\nD"));
    EXPECT_EQ(ChunkText("\xD6\xD0"), QStringLiteral("中"));
}

// Text shown chunk by chunk: a character split between chunks, and a CR whose LF comes in the
// next chunk, come out as if the chunks had been one.
TEST(McuReceivedText, CarriesAnUnfinishedCharacterAndALoneCr)
{
    const struct {
        const char *name;
        std::vector<QByteArray> chunks;
        QString shown;
    } cases[] = {
        {"GBK split after its lead byte", {"\xD6", "\xD0\xCE\xC4"}, QStringLiteral("中文")},
        {"CR, then LF", {"L1\r", "\nL2"}, QStringLiteral("L1\nL2")},
        {"CR, then CR", {"L1\r", "\rL2"}, QStringLiteral("L1\n\nL2")},
        {"CR LF in one chunk, LF next", {"A\r\n", "\nB"}, QStringLiteral("A\n\nB")},
        {"an empty chunk between", {"L1\r", "", "\nL2"}, QStringLiteral("L1\nL2")},
        {"ASCII after a character", {"\xD6\xD0" "A", "B"}, QStringLiteral("中AB")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh ReceivedText for each case, so nothing held back from one case leaks into the
        // next.
        ReceivedText text;
        QString shown;
        for (const QByteArray &chunk : c.chunks)
            shown += text.Take(chunk);
        EXPECT_EQ(shown, c.shown);
    }
    ReceivedText cleared;
    // A lone lead byte shows nothing yet; Clear must drop the held byte so that the next chunk is
    // decoded on its own.
    EXPECT_EQ(cleared.Take("\xD6"), QString());
    cleared.Clear();
    EXPECT_EQ(cleared.Take("A"), QStringLiteral("A")) << "nothing carried over after Clear";
}

// Two saves in one second: the second file gets a copy number, the first stays as it was.
TEST(McuCreateStampedFile, NeverReplacesAFile)
{
    // CreateStampedFile puts the folder directly in front of the name, so the folder must already
    // end with a separator.
    const QTemporaryDir dir;
    const QString folder = FolderWithSeparator(dir.path());
    // The stamp is a two-digit year, month, day, hour, minute and second: 2026-12-06 08:05:09
    // gives 261206080509.
    const QDateTime at(QDate(2026, 12, 6), QTime(8, 5, 9));
    QFile first;
    ASSERT_TRUE(CreateStampedFile(first, folder, QStringLiteral("Rec"), at));
    first.write("first");
    first.close();
    QFile second;
    // The same prefix and second give a name that is already taken, so "-2" goes before the
    // extension instead of the first file being opened again.
    ASSERT_TRUE(CreateStampedFile(second, folder, QStringLiteral("Rec"), at));
    second.close();
    EXPECT_EQ(first.fileName(), folder + QStringLiteral("Rec261206080509.txt"));
    EXPECT_EQ(second.fileName(), folder + QStringLiteral("Rec261206080509-2.txt"));
    // Reopening the first file shows that its content survived the second create.
    QFile check(first.fileName());
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("first"));
    QFile none;
    // A folder that does not exist makes the create fail; the folder is not made.
    EXPECT_FALSE(CreateStampedFile(none, folder + QStringLiteral("missing/"), QStringLiteral("Rec"), at));
}

TEST(McuLinesToFile, GbkLinesEndedByCrLf)
{
    // Every line ends with CR LF, the last one included; a trailing '\n' adds no empty line ("a\n"
    // gives one line), an empty line inside stays, and text is encoded as GBK.
    EXPECT_EQ(LinesToFile(QStringLiteral("41 42\nFF 03")), QByteArray("41 42\r\nFF 03\r\n"));
    EXPECT_EQ(LinesToFile(QStringLiteral("a\n")), QByteArray("a\r\n"));
    EXPECT_EQ(LinesToFile(QStringLiteral("a\n\nb")), QByteArray("a\r\n\r\nb\r\n"));
    EXPECT_EQ(LinesToFile(QStringLiteral("中")), QByteArray("\xD6\xD0\r\n"));
    EXPECT_EQ(LinesToFile(QString()), QByteArray());
}

TEST(McuStampedFileName, TwoDigitFieldsAnd24Hours)
{
    const QDateTime morning(QDate(2026, 12, 6), QTime(8, 5, 9));
    EXPECT_EQ(StampedFileName(QStringLiteral("/data/"), QStringLiteral("Rec"), morning),
              QStringLiteral("/data/Rec261206080509.txt"));
    // 23 stays 23, which shows a 24-hour clock, and 2031 keeps only its last two digits.
    const QDateTime night(QDate(2031, 1, 31), QTime(23, 59, 58));
    EXPECT_EQ(StampedFileName(QStringLiteral("/d/"), QStringLiteral("ReadData"), night),
              QStringLiteral("/d/ReadData310131235958.txt"));
}

TEST(McuFolderWithSeparator, AddsOneSeparatorOnly)
{
    // A separator is added only when one is missing, so "/" stays as it is.
    EXPECT_EQ(FolderWithSeparator(QStringLiteral("/tmp/rec")), QStringLiteral("/tmp/rec/"));
    EXPECT_EQ(FolderWithSeparator(QStringLiteral("/tmp/rec/")), QStringLiteral("/tmp/rec/"));
    EXPECT_EQ(FolderWithSeparator(QStringLiteral("/")), QStringLiteral("/"));
}
