// The joining of answers the line split into several chunks, as a table of chunkings: what the
// response handler gets for each way the same bytes can arrive.
#include "FrameJoiner.h"
#include "HexText.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char *text)
{
    return HexToBytes(QString::fromLatin1(text));
}

// The chunks handed on for the chunks fed, each as hex text; a flush at the end is shown as
// "flush ..." when something was still held.
QStringList joined(const std::vector<const char *> &chunks)
{
    FrameJoiner joiner;
    QStringList out;
    for (const char *chunk : chunks) {
        for (const QByteArray &piece : joiner.Take(hex(chunk)))
            out << BytesToHex(piece);
    }
    if (joiner.Holding())
        out << QStringLiteral("flush ") + BytesToHex(joiner.Flush());
    EXPECT_FALSE(joiner.Holding());
    return out;
}

} // namespace

TEST(McuFrameJoiner, ChunkingsOfTheSameAnswers)
{
    struct Case {
        const char *name;
        std::vector<const char *> chunks;
        QStringList handed;
    };
    const Case cases[] = {
        {"a whole Ack stays as it is", {"FF 03 80 00 00 83"}, {"FF 03 80 00 00 83"}},
        {"split in two", {"FF 03 80", "00 00 83"}, {"FF 03 80 00 00 83"}},
        {"byte by byte", {"FF", "03", "80", "00", "00", "83"}, {"FF 03 80 00 00 83"}},
        {"BaudReply after the confirmation, byte by byte", {"4F", "4B", "01", "FF", "03", "81", "00", "08", "8A"},
         {"4F", "4B", "01", "FF 03 81 00 08 8A"}},
        {"an answer that starts behind other bytes", {"4B 01 FF 03", "81 00 08 8A"}, {"4B 01", "FF 03 81 00 08 8A"}},
        {"a ReadReply in three pieces", {"FF 07 82 00 00", "00 11 22", "33 A5"}, {"FF 07 82 00 00 00 11 22 33 A5"}},
        {"a ReadReply whose data hold FF", {"FF 07", "82 00 00 00 FF", "FF FF A4"}, {"FF 07 82 00 00 00 FF FF FF A4"}},
        {"two answers in one chunk after a piece", {"FF 03", "80 00 00 83 FF 03 80 01 00 82"},
         {"FF 03 80 00 00 83", "FF 03 80 01 00 82"}},
        {"the rest after a whole frame is read alone", {"FF 03", "80 00 00 83 4F 4B"}, {"FF 03 80 00 00 83", "4F 4B"}},
        {"a stray FF (the test stream's last byte) before an Ack", {"FF", "FF 03 80 00 00 83"}, {"FF 03 80 00 00 83"}},
        {"the test stream is not held", {"00 01 02 03"}, {"00 01 02 03"}},
        {"text is not held", {"68 65 6C 6C 6F"}, {"68 65 6C 6C 6F"}},
        {"a complete chunk with a wrong check code is left to the reader", {"FF 03 80 00 00 84"}, {"FF 03 80 00 00 84"}},
        {"a joined frame with a wrong check code too", {"FF 03 80", "00 00 84"}, {"FF 03 80 00 00 84"}},
        {"FF then no response code: handed on as it came", {"FF 03 05 00"}, {"FF 03 05 00"}},
        {"an incomplete frame the line never finishes", {"FF 03 80 00"}, {"flush FF 03 80 00"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(joined(c.chunks), c.handed);
    }
}
