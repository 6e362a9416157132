// The line operations of the terminal's text areas, as the original memo controls behave: adding
// a text as a new line, adding text at the end of the last line, and counting lines.
#pragma once

#include <QString>

class QPlainTextEdit;

// Adds the text as a new line; when the area is empty or its last line is empty, the text goes
// there instead of opening one more line.
void AddLine(QPlainTextEdit *memo, const QString &text);
// Adds the text at the end of the area, on its last line (line breaks in it start new lines).
void AppendText(QPlainTextEdit *memo, const QString &text);
// The text of the last line.
QString LastLine(const QPlainTextEdit *memo);
// The lines as the user counts them: an empty area has none, and an empty last line after a
// line break does not count.
int LineCount(const QPlainTextEdit *memo);
// Moves the caret to the end and scrolls it into view.
void ScrollToEnd(QPlainTextEdit *memo);
