/*
 * Runs the system's unzip program once per query and returns what it prints: entry names from -Z1,
 * sizes parsed from the -l listing, entry bytes piped by -p, and a pass or fail from the exit code
 * of -tqq.
 */
#include "UnzipTool.h"

#include <QProcess>

namespace unziptool {

namespace {

QByteArray Run(const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), arguments);
    // Waits at most 60 s; a run that crashed reports -1 as its exit code.
    unzip.waitForFinished(60000);
    if (exitCode)
        *exitCode = unzip.exitStatus() == QProcess::NormalExit ? unzip.exitCode() : -1;
    return unzip.readAllStandardOutput();
}

} // namespace

QStringList List(const QString &archive)
{
    return QString::fromUtf8(Run({QStringLiteral("-Z1"), archive})).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QList<qint64> Sizes(const QString &archive)
{
    // "unzip -l": a header, a dashed line, one "size date time name" line per entry, a dashed
    // line and the totals.
    QList<qint64> sizes;
    bool inside = false;
    for (const QString &line : QString::fromUtf8(Run({QStringLiteral("-l"), archive})).split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QLatin1String("---"))) {
            if (inside)
                break;
            inside = true;
        } else if (inside) {
            // Between the first and second dashed lines, the first field of each simplified line
            // is the size; a line that does not parse as a number adds 0.
            sizes << line.simplified().section(QLatin1Char(' '), 0, 0).toLongLong();
        }
    }
    return sizes;
}

QByteArray All(const QString &archive)
{
    return Run({QStringLiteral("-p"), archive});
}

QByteArray Entry(const QString &archive, const QString &name)
{
    return Run({QStringLiteral("-p"), archive, name});
}

bool Test(const QString &archive)
{
    int code = -1;
    Run({QStringLiteral("-tqq"), archive}, &code);
    return code == 0;
}

} // namespace unziptool
