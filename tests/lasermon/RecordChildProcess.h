// The recording child process of record-child (RecordChild.cpp) as seen by a test: started on a
// file name with its sizes, killed at a point of the recorder (LASERMON_KILL_AT) or by the test,
// and what it printed. Test programs that use it define RECORD_CHILD as the program's path.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

class RecordChild {
public:
    // killAt: a value of LASERMON_KILL_AT, or nullptr to run until killed.
    RecordChild(const QString &fileName, int bufferSize, int segmentSize, const char *killAt, int archives = 20,
                qint64 maxBytes = qint64(1) << 40)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("LASERMON_KILL_AT"));
        if (killAt)
            env.insert(QStringLiteral("LASERMON_KILL_AT"), QString::fromLatin1(killAt));
        process_.setProcessEnvironment(env);
        process_.start(QStringLiteral(RECORD_CHILD),
                       {fileName, QString::number(bufferSize), QString::number(segmentSize),
                        QString::number(archives), QString::number(maxBytes)});
    }
    ~RecordChild()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    RecordChild(const RecordChild &) = delete;
    RecordChild &operator=(const RecordChild &) = delete;

    // Waits for the child to end; true when it killed itself.
    bool killedItself()
    {
        process_.waitForFinished(180000);
        read();
        return process_.exitStatus() == QProcess::CrashExit;
    }
    // Kills the child now and waits for its end.
    void kill()
    {
        process_.kill();
        process_.waitForFinished(30000);
        read();
    }
    // Waits until the output holds text (or the child ended); false on timeout or end without it.
    bool waitFor(const QString &text, int ms = 60000)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!read().contains(text)) {
            if (elapsed.elapsed() > ms || process_.state() == QProcess::NotRunning)
                return read().contains(text);
            process_.waitForReadyRead(100);
        }
        return true;
    }
    // Everything printed so far.
    QString read()
    {
        output_ += QString::fromUtf8(process_.readAllStandardOutput());
        return output_;
    }
    // The last number the child printed after word ("handed", "finished"); -1 when none.
    qint64 last(const char *word)
    {
        const QRegularExpression line(QStringLiteral("%1 (\\d+)\n").arg(QLatin1String(word)));
        qint64 value = -1;
        auto it = line.globalMatch(read());
        while (it.hasNext())
            value = it.next().captured(1).toLongLong();
        return value;
    }
    // The texts of the lines that begin with word ("told", "refused").
    QStringList lines(const char *word)
    {
        QStringList found;
        for (const QString &line : read().split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String(word) + QLatin1Char(' ')))
                found << line.mid(int(qstrlen(word)) + 1);
        }
        return found;
    }
    QProcess &process() { return process_; }

private:
    QProcess process_;
    QString output_;
};
