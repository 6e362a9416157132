// The packet decode tool: reading the typed bytes, the 3-byte and 4-byte explanations line by
// line, the reference listing, and the window with its controls and handlers.
#include "DecodeDlg.h"
#include "PacketExplain.h"
#include "ReferenceListing.h"
#include "ScriptedDialogs.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <algorithm>
#include <gtest/gtest.h>

// Readable failure output for texts.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The five lines every three-byte explanation starts with, the last one empty so that a blank line
// separates them from the packet's own lines; each case below lists only what comes after them.
const QString k3Head[] = {
    QStringLiteral("6.2.2.1 每个距离测试数据包有3个字节(依次标号为A，B，C)，前面2个字节高位为0，最 后一个字节高位为1，标示此数据包的结束。"),
    QStringLiteral("每个字节分别有8位，分别对应7,6，… 1,0。每个数据包中：A7，B7为0，C7为1。有效数据共21位。"),
    QStringLiteral("6.2.2.2 A6，A5,A4校验位，具体算法见校验算法。每个数据包只有 3*7 = 21位有效数据，"),
    QStringLiteral("A6，A5,A4校验位，A3为0，A2,A1为激光器编号(0~2)，KVX-10始终为0。A0， B6,...B0,C6...C0为距离，范围0~32767cm。"),
    QString(),
};
// The four head lines of a four-byte explanation, again ending in an empty line.
const QString k4Head[] = {
    QStringLiteral("10.1.2.1每个距离测试数据包有4个字节(依次标号为A，B，C，D)，前面ABC字节高位为0，D字节高位为1，"),
    QStringLiteral("A6,A5,A4校验位，A3，A2,A1,A0，B6,...B0,C6为距离，共12位，范围0~4000cm。"),
    QStringLiteral("C5...C0,D6,...D0共13位，为角度值，范围0~5759，角度精度为十六分之一度。"),
    QString(),
};

// The array's length picks the overload, so k3Head and k4Head each go through their own; the
// result is the head followed by the case's lines, which is what the explain functions return
// whole.
QStringList withHead(const QString (&head)[5], const QStringList &rest)
{
    return QStringList(std::begin(head), std::end(head)) + rest;
}

QStringList withHead(const QString (&head)[4], const QStringList &rest)
{
    return QStringList(std::begin(head), std::end(head)) + rest;
}

// QPlainTextEdit gives its lines joined by '\n', so this splits the text area into the lines as
// shown; the listing's CR LF ends do not survive into it.
QStringList memoLines(const TfrmDecode &window)
{
    return window.mmo1->toPlainText().split(QLatin1Char('\n'));
}

} // namespace

// Byte i is read from characters 3i and 3i+1 only. The character between two pairs is skipped
// whatever it is ("70x01y9F"), and text after the last counted byte is ignored ("70 01 9f 55"). A
// pair holding a non-hexadecimal character, a space or a tab gives nothing, and so does a text too
// short for count pairs, as in "70 01 9".
TEST(PacketExplain, ReadsBytesFromTheirCharacterPositions)
{
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char *text;
        int count;
        std::optional<Bytes> bytes;
    } cases[] = {
        {"70 01 9F", 3, Bytes{0x70, 0x01, 0x9F}},
        {"70-01-9F", 3, Bytes{0x70, 0x01, 0x9F}},
        {"70 01 9f 55", 3, Bytes{0x70, 0x01, 0x9F}},
        {"ab cd ef", 3, Bytes{0xAB, 0xCD, 0xEF}},
        {"30 09 00 80", 4, Bytes{0x30, 0x09, 0x00, 0x80}},
        {"70x01y9F", 3, Bytes{0x70, 0x01, 0x9F}},
        {"7G 01 9F", 3, std::nullopt},
        {"70 01 9", 3, std::nullopt},
        {" 7 01 9F", 3, std::nullopt}, // a space inside the pair leaves one character
        {"70 0\t 9F", 3, std::nullopt},
        {"+7 01 9F", 3, std::nullopt},
        {"70 01 ９F", 3, std::nullopt}, // a full-width digit is no hexadecimal digit
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(packetexplain::readBytes(QString::fromUtf8(c.text), c.count), c.bytes);
    }
}

// Traced for 70,01,9F: A6A5A4 is 111, so 7. The check adds the set bits of B and C only, 1 + 6 =
// 7, keeps the low three bits, and matches. The distance is A0, then B6..B0, then C6..C0: 0
// 0000001 0011111 = 159. Wrong top bits end the explanation after the binary lines, and a check
// mismatch ends it after the check lines. Because A is left out of the check, laser bits A2 and A1
// never change it (06,00,80 computes 1 against 0).
TEST(PacketExplain, ThreeByteExplanations)
{
    struct Case {
        const char *name;
        uint8_t a, b, c;
        QStringList lines; // after the five head lines
    } cases[] = {
        {"the default packet",
         0x70, 0x01, 0x9F,
         {"A B C分别为:70,01,9F", "A7...A0:01110000", "B7...B0:00000001", "C7...C0:10011111",
          "原始校验 A6A5A4:111 = 7", "计算校验:7 与原始校验一致", "距离A0B6..B0C6..C0:000000010011111", "解析距离:159"}},
        {"top bits wrong",
         0xF0, 0x01, 0x9F,
         {"A B C分别为:F0,01,9F", "A7...A0:11110000", "B7...B0:00000001", "C7...C0:10011111", "A7,B7必须为0，C7必须为1"}},
        {"C7 clear",
         0x70, 0x01, 0x1F,
         {"A B C分别为:70,01,1F", "A7...A0:01110000", "B7...B0:00000001", "C7...C0:00011111", "A7,B7必须为0，C7必须为1"}},
        {"check mismatch",
         0x60, 0x01, 0x9F,
         {"A B C分别为:60,01,9F", "A7...A0:01100000", "B7...B0:00000001", "C7...C0:10011111",
          "原始校验 A6A5A4:110 = 6", "计算校验:7 与原始校验不一致"}},
        {"the largest distance, check sum wrapping past 7",
         0x71, 0x7F, 0xFF,
         {"A B C分别为:71,7F,FF", "A7...A0:01110001", "B7...B0:01111111", "C7...C0:11111111",
          "原始校验 A6A5A4:111 = 7", "计算校验:7 与原始校验一致", "距离A0B6..B0C6..C0:111111111111111", "解析距离:32767"}},
        {"laser bits are not part of the distance",
         0x06, 0x00, 0x80,
         {"A B C分别为:06,00,80", "A7...A0:00000110", "B7...B0:00000000", "C7...C0:10000000",
          "原始校验 A6A5A4:000 = 0", "计算校验:1 与原始校验不一致"}},
        {"laser bits set, check right",
         0x16, 0x00, 0x80,
         {"A B C分别为:16,00,80", "A7...A0:00010110", "B7...B0:00000000", "C7...C0:10000000",
          "原始校验 A6A5A4:001 = 1", "计算校验:1 与原始校验一致", "距离A0B6..B0C6..C0:000000000000000", "解析距离:0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(packetexplain::explainThreeBytes(c.a, c.b, c.c), withHead(k3Head, c.lines));
    }
}

// Traced for 30,09,00,80: A6A5A4 is 011 = 3, and the check adds the set bits of B, C and D, 2 + 0
// + 1 = 3. The distance is A3..A0, B6..B0, C6: 0000 0001001 0 = 18, and the angle is C5..C0,
// D6..D0, here 0. For 6F,7F,7F,FF the check is 7 + 7 + 8 = 22, whose low three bits give 6. Its 12
// and 13 bits give 4095 and 8191, above the ranges the head states, and are shown as they are.
TEST(PacketExplain, FourByteExplanations)
{
    struct Case {
        const char *name;
        uint8_t a, b, c, d;
        QStringList lines; // after the four head lines
    } cases[] = {
        {"the default packet",
         0x30, 0x09, 0x00, 0x80,
         {"A B C D 分别为:30,09,00,80", "A7...A0:00110000", "B7...B0:00001001", "C7...C0:00000000",
          "D7...D0:10000000", "原始校验 A6A5A4:011 = 3", "计算校验:3 与原始校验一致",
          "距离A3，A2,A1,A0，B6,...B0,C6:000000010010", "角度 C5...C0,D6,...D0:0000000000000", "解析距离:18 角度 0"}},
        {"C6 is the distance's lowest bit",
         0x40, 0x09, 0x40, 0x80,
         {"A B C D 分别为:40,09,40,80", "A7...A0:01000000", "B7...B0:00001001", "C7...C0:01000000",
          "D7...D0:10000000", "原始校验 A6A5A4:100 = 4", "计算校验:4 与原始校验一致",
          "距离A3，A2,A1,A0，B6,...B0,C6:000000010011", "角度 C5...C0,D6,...D0:0000000000000", "解析距离:19 角度 0"}},
        {"all bits: distance 4095, angle 8191, no range checked",
         0x6F, 0x7F, 0x7F, 0xFF,
         {"A B C D 分别为:6F,7F,7F,FF", "A7...A0:01101111", "B7...B0:01111111", "C7...C0:01111111",
          "D7...D0:11111111", "原始校验 A6A5A4:110 = 6", "计算校验:6 与原始校验一致",
          "距离A3，A2,A1,A0，B6,...B0,C6:111111111111", "角度 C5...C0,D6,...D0:1111111111111", "解析距离:4095 角度 8191"}},
        {"C7 set",
         0x30, 0x09, 0x80, 0x80,
         {"A B C D 分别为:30,09,80,80", "A7...A0:00110000", "B7...B0:00001001", "C7...C0:10000000",
          "D7...D0:10000000", "A7,B7,C7必须为0，D7必须为1"}},
        {"D7 clear",
         0x30, 0x09, 0x00, 0x00,
         {"A B C D 分别为:30,09,00,00", "A7...A0:00110000", "B7...B0:00001001", "C7...C0:00000000",
          "D7...D0:00000000", "A7,B7,C7必须为0，D7必须为1"}},
        {"check mismatch",
         0x20, 0x09, 0x00, 0x80,
         {"A B C D 分别为:20,09,00,80", "A7...A0:00100000", "B7...B0:00001001", "C7...C0:00000000",
          "D7...D0:10000000", "原始校验 A6A5A4:010 = 2", "计算校验:3 与原始校验不一致"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(packetexplain::explainFourBytes(c.a, c.b, c.c, c.d), withHead(k4Head, c.lines));
    }
}

// Each entry is the number of set bits in its index, for example 0x9F = 10011111 has 6.
TEST(PacketExplain, BitCountTable)
{
    const std::pair<int, int> samples[] = {{0x00, 0}, {0x01, 1}, {0x80, 1}, {0x9F, 6}, {0x7F, 7}, {0xFF, 8}, {0xA5, 4}};
    for (const auto &[value, count] : samples)
        EXPECT_EQ(packetexplain::kBitCount[size_t(value)], count) << value;
}

// The regular expression finds any '\n' that has a character other than '\r' before it, so the
// listing must end its lines with CR LF; split on CR LF, it has 86 lines.
TEST(ReferenceListing, EightySixLinesWithTheRoutinesInOrder)
{
    const QString listing = packetexplain::referenceListing();
    EXPECT_FALSE(listing.contains(QRegularExpression(QStringLiteral("[^\\r]\\n")))) << "CR LF line ends only";
    const QStringList lines = listing.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 86);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("/*")));

    // The table's 16 rows follow its "{" line, each starting with a tab and holding 16 numbers
    // separated by ", ". The trailing comma is stripped from each number before it is compared
    // with the popcount of row * 16 + i, so the closing "};" falls 18 lines after the header.
    const int table = lines.indexOf(QStringLiteral("const unsigned char cbit[256] ="));
    ASSERT_GT(table, 0);
    ASSERT_EQ(lines[table + 1], QStringLiteral("{"));
    for (int row = 0; row < 16; ++row) {
        const QString line = lines[table + 2 + row];
        ASSERT_TRUE(line.startsWith(QLatin1Char('\t'))) << row;
        const QStringList numbers = line.trimmed().split(QStringLiteral(", "));
        ASSERT_EQ(numbers.size(), 16) << row;
        for (int i = 0; i < 16; ++i) {
            QString n = numbers[i];
            n.remove(QLatin1Char(','));
            EXPECT_EQ(n.toInt(), __builtin_popcount(unsigned(row * 16 + i))) << row * 16 + i;
        }
    }
    EXPECT_EQ(lines[table + 18], QStringLiteral("};"));

    // Each routine's first line is searched for from where the previous one was found, so a name
    // that is missing, or that comes before the previous one, runs off the end and fails the
    // ASSERT_LT.
    int at = table;
    for (const char *name : {"int GetCrcPackage3Byte(", "int GetCrcPackage4Byte(", "int DecodeLaseData(",
                             "typedef struct", "} KVZNode;", "bool DecodeKVZ10(KVZNode *node"}) {
        const int next = int(std::find_if(lines.begin() + at, lines.end(),
                                          [&](const QString &l) { return l.startsWith(QLatin1String(name)); })
                             - lines.begin());
        ASSERT_LT(next, lines.size()) << name << " missing or out of order";
        at = next;
    }
    // The check routines sum the bit counts of every byte after the first and keep the low three
    // bits, which is the rule the explanation tests trace.
    EXPECT_TRUE(listing.contains(QStringLiteral("\treturn (cbit[p[1]] + cbit[p[2]]) & 0x07;")));
    EXPECT_TRUE(listing.contains(QStringLiteral("\treturn (cbit[p[1]] + cbit[p[2]] + cbit[p[3]]) & 0x07;")));
    EXPECT_TRUE(listing.contains(QStringLiteral("\t\treturn -1;")));
    EXPECT_TRUE(listing.contains(QStringLiteral("\tint distance;\t")));
    EXPECT_TRUE(listing.contains(QStringLiteral("\tint Angle;\t")));
}

// Equal minimum and maximum sizes mean the window cannot be resized; the geometries are fixed
// pixel rectangles in the window.
TEST(DecodeWindow, ControlsTextsAndLayout)
{
    TfrmDecode window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quarvel激光数据解析工具"));
    EXPECT_EQ(window.size(), QSize(730, 516));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "a dialog border: fixed size";
    EXPECT_EQ(window.font().pixelSize(), 11);
    EXPECT_EQ(window.mmo1->geometry(), QRect(0, 0, 730, 409));
    EXPECT_TRUE(window.mmo1->isReadOnly());
    EXPECT_EQ(window.mmo1->font().pixelSize(), 13);
    EXPECT_EQ(window.mmo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(window.mmo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(window.edt1->geometry(), QRect(24, 440, 257, 21));
    EXPECT_EQ(window.edt1->text(), QStringLiteral("70 01 9F"));
    EXPECT_EQ(window.edt2->geometry(), QRect(24, 472, 257, 21));
    EXPECT_EQ(window.edt2->text(), QStringLiteral("30 09 00 80"));
    EXPECT_EQ(window.btn3Bytes->geometry(), QRect(320, 438, 81, 25));
    EXPECT_EQ(window.btn3Bytes->text(), QStringLiteral("3字节解析"));
    EXPECT_EQ(window.btn4Bytes->geometry(), QRect(320, 469, 81, 25));
    EXPECT_EQ(window.btn4Bytes->text(), QStringLiteral("4字节解析"));
    EXPECT_EQ(window.btn1->geometry(), QRect(496, 438, 75, 25));
    EXPECT_EQ(window.btn1->text(), QStringLiteral("显示源码"));
}

TEST(DecodeWindow, ShowingItCentresItAndShowsTheListing)
{
    TfrmDecode window;
    window.show();
    // Showing the window fills the text area with the listing, its CR LF ends turned into '\n'.
    EXPECT_EQ(window.mmo1->toPlainText(), packetexplain::referenceListing().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    EXPECT_EQ(memoLines(window).size(), 86);
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QRect frame = window.frameGeometry();
    // Centred means the frame's offset is half the space left over on the primary screen, rounded
    // down by the shift.
    EXPECT_EQ(frame.left(), (screen.width() - frame.width()) >> 1);
    EXPECT_EQ(frame.top(), (screen.height() - frame.height()) >> 1);
}

TEST(DecodeWindow, ButtonsExplainTheTypedPacketOrSayWhichByteIsWrong)
{
    // dialogs collects the message boxes the handlers raise; they are read back through messages()
    // below.
    ScriptedDialogs dialogs;
    TfrmDecode window;
    window.btn3Bytes->click();
    EXPECT_EQ(memoLines(window).last(), QStringLiteral("解析距离:159"));
    // The five head lines and eight packet lines give 13; the four-byte default gives four head
    // lines plus ten, which is 14.
    EXPECT_EQ(memoLines(window).size(), 13);
    window.btn4Bytes->click();
    EXPECT_EQ(memoLines(window).last(), QStringLiteral("解析距离:18 角度 0"));
    EXPECT_EQ(memoLines(window).size(), 14);

    // Input that cannot be read: the previous explanation goes, and the text area (and the box,
    // below its text, when the input is too short) says which byte is wrong.
    struct Case {
        QLineEdit *edit;
        QPushButton *button;
        const char *text;
        const char *message; // the box's first line; nullptr: no box
        const char *wrong;   // what the text area says
    } cases[] = {
        {window.edt1, window.btn3Bytes, "70 01", "三个字节用空格隔开", "缺少第3个字节（第7、8个字符）"},
        {window.edt1, window.btn3Bytes, "7 1 9F", "三个字节用空格隔开", "第1个字节“7”不是两位十六进制数（第1、2个字符）"},
        {window.edt1, window.btn3Bytes, "7G 01 9F", nullptr, "第1个字节“7G”不是两位十六进制数（第1、2个字符）"},
        {window.edt1, window.btn3Bytes, "70 01 9 ", nullptr, "第3个字节“9”不是两位十六进制数（第7、8个字符）"},
        {window.edt2, window.btn4Bytes, "30 09 00 8", "四个字节用空格隔开", "第4个字节“8”不是两位十六进制数（第10、11个字符）"},
        {window.edt2, window.btn4Bytes, "30 09 0Z 80", nullptr, "第3个字节“0Z”不是两位十六进制数（第7、8个字符）"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // A good explanation is put in the text area first, so that the check below proves the
        // failing click removed it.
        window.edt1->setText(QStringLiteral("70 01 9F"));
        window.btn3Bytes->click();
        ASSERT_TRUE(window.mmo1->toPlainText().contains(QStringLiteral("解析距离:159")));
        // Cleared so that messages() holds only the box of this case's click.
        dialogs.shown.clear();
        c.edit->setText(QString::fromUtf8(c.text));
        c.button->click();
        const QString shown = window.mmo1->toPlainText();
        EXPECT_FALSE(shown.contains(QStringLiteral("解析距离"))) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(QString::fromUtf8(c.wrong))) << shown.toStdString();
        if (c.message) {
            ASSERT_EQ(dialogs.messages().size(), 1);
            EXPECT_EQ(dialogs.messages()[0].split(QLatin1Char('\n')).first(), QString::fromUtf8(c.message));
            EXPECT_TRUE(dialogs.messages()[0].contains(QString::fromUtf8(c.wrong))) << dialogs.messages()[0].toStdString();
        } else {
            EXPECT_EQ(dialogs.messages(), QStringList());
        }
    }

    // Only the bytes the box is for are explained; what follows them is said to be left unread.
    const struct {
        QLineEdit *edit;
        QPushButton *button;
        const char *text;
        QStringList explained;
        const char *note; // nullptr: nothing follows the explanation
    } tails[] = {
        {window.edt1, window.btn3Bytes, "70-01-9F", packetexplain::explainThreeBytes(0x70, 0x01, 0x9F), nullptr},
        {window.edt1, window.btn3Bytes, "70 01 9F   ", packetexplain::explainThreeBytes(0x70, 0x01, 0x9F), nullptr},
        {window.edt1, window.btn3Bytes, "70 01 9F 00", packetexplain::explainThreeBytes(0x70, 0x01, 0x9F),
         "注意：只解读了前3个字节，其后的“00”未解读（4字节数据包请用“4字节解析”）"},
        {window.edt2, window.btn4Bytes, "30 09 00 80 7F", packetexplain::explainFourBytes(0x30, 0x09, 0x00, 0x80),
         "注意：只解读了前4个字节，其后的“7F”未解读"},
    };
    for (const auto &t : tails) {
        SCOPED_TRACE(t.text);
        t.edit->setText(QString::fromUtf8(t.text));
        t.button->click();
        QStringList expected = t.explained;
        if (t.note)
            expected << QString() << QString::fromUtf8(t.note);
        EXPECT_EQ(memoLines(window), expected);
    }
    // The listing button puts the 86-line listing back in the text area in place of the last
    // explanation.
    window.btn1->click();
    EXPECT_EQ(window.mmo1->toPlainText().split(QLatin1Char('\n')).size(), 86);
    EXPECT_TRUE(window.mmo1->toPlainText().startsWith(QStringLiteral("/*")));
}
