#include "MemoLines.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

void AddLine(QPlainTextEdit *memo, const QString &text)
{
    const bool lastLineEmpty = memo->document()->lastBlock().length() <= 1;
    AppendText(memo, lastLineEmpty ? text : QLatin1Char('\n') + text);
}

void AppendText(QPlainTextEdit *memo, const QString &text)
{
    QTextCursor cursor(memo->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
}

QString LastLine(const QPlainTextEdit *memo)
{
    return memo->document()->lastBlock().text();
}

int LineCount(const QPlainTextEdit *memo)
{
    const QTextDocument *document = memo->document();
    const bool lastLineEmpty = document->lastBlock().length() <= 1;
    return document->blockCount() - (lastLineEmpty ? 1 : 0);
}

void ScrollToEnd(QPlainTextEdit *memo)
{
    memo->moveCursor(QTextCursor::End);
    memo->ensureCursorVisible();
}
