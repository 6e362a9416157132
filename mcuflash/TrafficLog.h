// The terminal's record of the line: every chunk received and every block sent, appended to a
// text file with its time stamp and direction while the user keeps recording on. One line per
// block: "yyyy-MM-dd hh:mm:ss.zzz RX: FF 03 80 00 00 83" (TX for sent bytes), in hexadecimal so
// that any byte can be read back.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

class TrafficLog {
public:
    // Starts a new file in folder named by the time (CreateStampedFile); an error text when it
    // cannot be created.
    QString Open(const QString &folder, const QDateTime &time);
    void Close();
    bool IsOpen() const { return file_.isOpen(); }
    QString FileName() const { return file_.fileName(); }

    void Received(const QDateTime &at, const QByteArray &bytes) { Add(at, "RX", bytes); }
    void Sent(const QDateTime &at, const QByteArray &bytes) { Add(at, "TX", bytes); }

private:
    void Add(const QDateTime &at, const char *direction, const QByteArray &bytes);

    QFile file_;
};
