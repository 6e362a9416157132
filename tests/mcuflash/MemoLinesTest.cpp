// Lines of the terminal's text areas: new lines, run-on text, counting, and endless lines kept
// as bounded paragraphs that still read and count as one line.
#include "MemoLines.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <gtest/gtest.h>

TEST(McuMemoLines, NewLinesAndRunOnText)
{
    QPlainTextEdit memo;
    EXPECT_EQ(LineCount(&memo), 0);
    AddLine(&memo, QStringLiteral("first")); // an empty area takes it as its first line
    AppendText(&memo, QStringLiteral(" more"));
    AddLine(&memo, QStringLiteral("second"));
    EXPECT_EQ(LinesText(&memo), QStringLiteral("first more\nsecond"));
    EXPECT_EQ(LineCount(&memo), 2);

    AppendText(&memo, QStringLiteral("\nthird\n")); // ends on an empty line, not counted
    EXPECT_EQ(LineCount(&memo), 3);
    EXPECT_TRUE(LastLineTail(&memo).isEmpty());
    AddLine(&memo, QStringLiteral("fourth")); // goes onto that empty line
    EXPECT_EQ(LinesText(&memo), QStringLiteral("first more\nsecond\nthird\nfourth"));
    EXPECT_EQ(LineCount(&memo), 4);
    AddLine(&memo, QStringLiteral("fifth\nsixth"));
    EXPECT_EQ(LineCount(&memo), 6);
    EXPECT_EQ(LastLineTail(&memo), QStringLiteral("sixth"));
}

TEST(McuMemoLines, EndlessLineStaysOneLineInBoundedParagraphs)
{
    QPlainTextEdit memo;
    AddLine(&memo, QStringLiteral("answer"));
    QString expected = QStringLiteral("answer\n");
    AppendText(&memo, QStringLiteral("\n"));
    for (int i = 0; i < 3000; ++i) {
        AppendText(&memo, QStringLiteral("41 42 "));
        expected += QStringLiteral("41 42 ");
    }
    const QString huge = QString(70000, QLatin1Char('x')); // one piece without blanks
    AppendText(&memo, huge);
    expected += huge;

    EXPECT_EQ(LineCount(&memo), 2);
    EXPECT_EQ(LinesText(&memo), expected);
    EXPECT_EQ(LastLineTail(&memo).right(1), QStringLiteral("x"));
    int longest = 0;
    for (QTextBlock b = memo.document()->begin(); b.isValid(); b = b.next())
        longest = std::max(longest, int(b.text().size()));
    EXPECT_LE(longest, 2048);
    // Hexadecimal bytes are not cut in two between paragraphs.
    const QTextBlock second = memo.document()->begin().next();
    EXPECT_TRUE(second.text().endsWith(QStringLiteral("42 ")));
    EXPECT_TRUE(second.next().text().startsWith(QStringLiteral("41 ")));
}
