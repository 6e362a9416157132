/*
 * Builds the listing as one string from three runs of lines: the head literals up to the array's
 * opening brace, sixteen rows generated from kBitCount, then the literals that close the array and
 * hold the routines. The literals are UTF-8 and are converted line by line, and the lines are
 * joined with CR LF.
 */
#include "ReferenceListing.h"

#include "PacketExplain.h"

#include <QStringList>

namespace packetexplain {

namespace {

// Literals ending with the opening brace of the cbit array.
const char *const kHead[] = {
    "/*",
    " * 校验函数",
    " * cbit[x]：字节 x 中 1 的个数。数据包的校验值是 A 以外各字节中",
    " * 1 的个数之和的低 3 位，放在 A 的 A6,A5,A4 三位中。",
    " */",
    "const unsigned char cbit[256] =",
    "{",
};

// Begins with the "};" that closes the array the head opens, so the generated rows must come
// between the two runs.
const char *const kRoutines[] = {
    "};",
    "",
    "/* 3 字节数据包的校验值：B、C 中 1 的个数之和的低 3 位 */",
    "int GetCrcPackage3Byte(const unsigned char *p)",
    "{",
    "\treturn (cbit[p[1]] + cbit[p[2]]) & 0x07;",
    "}",
    "",
    "/* 4 字节数据包的校验值：B、C、D 中 1 的个数之和的低 3 位 */",
    "int GetCrcPackage4Byte(const unsigned char *p)",
    "{",
    "\treturn (cbit[p[1]] + cbit[p[2]] + cbit[p[3]]) & 0x07;",
    "}",
    "",
    "/*",
    " * 解析一个 3 字节距离数据包",
    " *",
    " * p：指向一个数据包，依次为 A, B, C 三个字节",
    " *    A6,A5,A4 为校验位，A0,B6..B0,C6..C0 为距离",
    " * 返回：距离 (cm)，校验失败返回 -1",
    " */",
    "int DecodeLaseData(const unsigned char *p)",
    "{",
    "\tint distance;",
    "",
    "\tif (GetCrcPackage3Byte(p) != (p[0] >> 4))",
    "\t\treturn -1;",
    "\tdistance = (p[0] & 0x01) << 14;\t/* A0 */",
    "\tdistance |= (p[1] & 0x7F) << 7;\t/* B6..B0 */",
    "\tdistance |= p[2] & 0x7F;\t\t/* C6..C0 */",
    "\treturn distance;",
    "}",
    "",
    "/*",
    " * 解析一个 4 字节距离数据包",
    " *",
    " * p：指向一个数据包，依次为 A, B, C, D 四个字节",
    " *    A6,A5,A4 为校验位，A3..A0,B6..B0,C6 为距离，C5..C0,D6..D0 为角度",
    " * 返回：校验失败返回 false，否则填好 node 返回 true",
    " */",
    "typedef struct",
    "{",
    "\tint distance;\t/* 距离 cm */",
    "\tint Angle;\t/* 角度，单位 1/16 度 */",
    "} KVZNode;",
    "",
    "bool DecodeKVZ10(KVZNode *node, const unsigned char *p)",
    "{",
    "\tint distance;",
    "\tint angle;",
    "",
    "\tif (GetCrcPackage4Byte(p) != ((p[0] >> 4) & 0x07))",
    "\t\treturn false;",
    "\tdistance = (p[0] & 0x0F) << 8;\t/* A3..A0 */",
    "\tdistance |= (p[1] & 0x7F) << 1;\t/* B6..B0 */",
    "\tdistance |= (p[2] >> 6) & 0x01;\t/* C6 */",
    "\tangle = (p[2] & 0x3F) << 7;\t/* C5..C0 */",
    "\tangle |= p[3] & 0x7F;\t\t/* D6..D0 */",
    "",
    "\tnode->distance = distance;",
    "\tnode->Angle = angle;",
    "\treturn true;",
    "}",
};

// 16 rows of 16 counts cover all 256 entries, so r * kTableRows + i stays in 0..255.
constexpr int kTableRows = 16;

// Row r of the table: "\t" and the 16 counts of the values 16r..16r+15, comma separated.
QString tableRow(int r)
{
    QStringList counts;
    for (int i = 0; i < kTableRows; ++i)
        counts << QString::number(kBitCount[size_t(r * kTableRows + i)]);
    // Every row but the last ends in a comma, so the initializer has none after its last value;
    // row 0 begins with a tab and "0, 1, 1, 2".
    return QLatin1Char('\t') + counts.join(QStringLiteral(", ")) + (r + 1 < kTableRows ? QStringLiteral(",") : QString());
}

} // namespace

QString referenceListing()
{
    QStringList lines;
    for (const char *line : kHead)
        lines << QString::fromUtf8(line);
    for (int r = 0; r < kTableRows; ++r)
        lines << tableRow(r);
    for (const char *line : kRoutines)
        lines << QString::fromUtf8(line);
    // join puts no line end after the last line.
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace packetexplain
