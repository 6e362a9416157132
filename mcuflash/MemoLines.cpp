#include "MemoLines.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

constexpr int kMaxParagraph = 2048; // characters of one paragraph before a continuation starts
constexpr int kContinuation = 1;    // user state of a continuation paragraph

bool isContinuation(const QTextBlock &block)
{
    return block.userState() == kContinuation;
}

void startParagraph(QTextCursor &cursor, int state)
{
    cursor.insertBlock();
    cursor.block().setUserState(state);
}

// Adds text without line breaks to the last line, starting continuation paragraphs as needed.
// A piece is cut after a blank where it can be, so hexadecimal bytes stay whole on screen.
void appendToLine(QTextCursor &cursor, QString text)
{
    while (!text.isEmpty()) {
        const int used = cursor.block().length() - 1;
        const int room = kMaxParagraph - used;
        int take = int(text.size());
        if (take > room) {
            const int blank = room > 0 ? int(text.lastIndexOf(QLatin1Char(' '), room - 1)) : -1;
            take = blank >= 0 ? blank + 1 : (used == 0 ? room : 0);
        }
        if (take == 0) {
            startParagraph(cursor, kContinuation);
            continue;
        }
        cursor.insertText(text.left(take));
        text.remove(0, take);
    }
}

// Adds text to the last line; each line break in it starts a new line.
void appendLines(QTextCursor &cursor, const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            startParagraph(cursor, -1);
        appendToLine(cursor, lines[i]);
    }
}

QTextCursor endCursor(QPlainTextEdit *memo)
{
    QTextCursor cursor(memo->document());
    cursor.movePosition(QTextCursor::End);
    return cursor;
}

} // namespace

// Each addition is one edit of the document, so the text area lays out and repaints once.
void AddLine(QPlainTextEdit *memo, const QString &text)
{
    QTextCursor cursor = endCursor(memo);
    cursor.beginEditBlock();
    if (!LastLineTail(memo).isEmpty())
        startParagraph(cursor, -1);
    appendLines(cursor, text);
    cursor.endEditBlock();
}

void AppendText(QPlainTextEdit *memo, const QString &text)
{
    QTextCursor cursor = endCursor(memo);
    cursor.beginEditBlock();
    appendLines(cursor, text);
    cursor.endEditBlock();
}

QString LastLineTail(const QPlainTextEdit *memo)
{
    return memo->document()->lastBlock().text();
}

int LineCount(const QPlainTextEdit *memo)
{
    const QTextDocument *document = memo->document();
    int lines = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        lines += isContinuation(block) ? 0 : 1;
    return LastLineTail(memo).isEmpty() ? lines - 1 : lines;
}

QString LinesText(const QPlainTextEdit *memo)
{
    QString text;
    for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next()) {
        if (block != memo->document()->begin() && !isContinuation(block))
            text += QLatin1Char('\n');
        text += block.text();
    }
    return text;
}

void ScrollToEnd(QPlainTextEdit *memo)
{
    memo->moveCursor(QTextCursor::End);
    memo->ensureCursorVisible();
}
