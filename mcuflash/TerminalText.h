// Text conversions of the serial terminal: the send area and send files into bytes for the line,
// received chunks into display text, the receive area into a text file, and the names of the
// files the tool writes. Narrow texts are GBK and lines end with CR LF, as on the original
// platform.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

// The bytes the send area stands for: its hexadecimal digits (HexToBytes) or, as text, its
// characters in GBK with every line break sent as CR LF.
QByteArray SendAreaBytes(const QString &text, bool hex);

// A file sent as text: its content up to the first zero byte, split into lines at CR, LF or
// CR LF, joined again with CR LF after every line, the last one included.
QByteArray FileTextToSend(const QByteArray &content);

// A received chunk shown as characters: GBK, with CR LF, CR and LF as line breaks.
QString ChunkText(const QByteArray &chunk);

// Received chunks shown as characters one after the other, as ChunkText does, but a GBK
// character split between two chunks is carried over to the next one, and an LF right after a
// chunk that ended with CR is the end of that CR LF, not another line break.
class ReceivedText {
public:
    QString Take(const QByteArray &chunk);
    // Nothing carried over (a new opening of the port).
    void Clear();

private:
    QByteArray held_;     // the lead byte of a character whose second byte has not come
    bool afterCr_ = false; // the last chunk ended with CR
};

// The lines of a text area written as a file: GBK, CR LF after every line. A line break at the
// very end does not start another line.
QByteArray LinesToFile(const QString &plainText);

// folder + prefix + the time as yymmddhhnnss (hours 00 to 23) + ".txt"; copy 2, 3, ... put
// "-2", "-3", ... before ".txt".
QString StampedFileName(const QString &folder, const QString &prefix, const QDateTime &time, int copy = 1);

// Creates a new file named by StampedFileName, open for writing, never replacing a file: when the
// name is taken (two saves in one second), the next copy's name is tried. False when none could
// be created; file.errorString() says why.
bool CreateStampedFile(QFile &file, const QString &folder, const QString &prefix, const QDateTime &time);

// A chosen folder as the tool keeps it: with a trailing separator.
QString FolderWithSeparator(const QString &path);

// The filter of the tool's file dialogs: "*.bin" files, or all files.
QString BinFileFilter();
