// The line operations of the terminal's text areas, as the original memo controls behave:
// adding a text as a new line, adding text at the end of the last line, counting lines, and
// reading the lines back.
//
// A line can grow without end (hexadecimal chunks run on along one line). The text widget lays
// out a whole paragraph again on every change, so one endless paragraph would make each chunk
// slower than the last; a line is therefore kept as a paragraph followed by continuation
// paragraphs of bounded length. The widget wraps them like one long line; counting and reading
// join them again.
#pragma once

#include <QString>

class QPlainTextEdit;

// Adds the text as a new line; when the area is empty or its last line is empty, the text goes
// there instead of opening one more line. Line breaks ('\n') in it start further lines.
void AddLine(QPlainTextEdit *memo, const QString &text);
// Adds the text at the end of the area, on its last line; line breaks ('\n') in it start new
// lines.
void AppendText(QPlainTextEdit *memo, const QString &text);
// The last line's end: the text of its last paragraph, empty only when the line is empty.
QString LastLineTail(const QPlainTextEdit *memo);
// The lines as the user counts them: an empty area has none, and an empty last line after a
// line break does not count.
int LineCount(const QPlainTextEdit *memo);
// The lines, separated by '\n'.
QString LinesText(const QPlainTextEdit *memo);
// Moves the caret to the end and scrolls it into view.
void ScrollToEnd(QPlainTextEdit *memo);
