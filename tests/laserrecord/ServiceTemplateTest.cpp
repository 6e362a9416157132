// The command line laserrecord-net@.service starts: its ExecStart, with systemd's specifiers and
// "$$" expanded as systemd expands them, run by the shell with a stand-in laserrecord that prints
// its arguments. The ring is named after the instance and the start time, with no ":" in it.
#include "TempDir.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The unit's ExecStart, as systemd hands it to the program: %i the instance, %% a %, $$ a $.
QString ExecStart(const QString &instance)
{
    // SERVICE_TEMPLATE is the path of the unit file; when it cannot be opened the result is empty,
    // which the test's first assertion catches.
    QFile unit(QStringLiteral(SERVICE_TEMPLATE));
    if (!unit.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromUtf8(unit.readAll());
    // MultilineOption lets ^ and $ match at each line, so the first ExecStart= line anywhere in
    // the unit is taken; with no such line captured(1) is empty.
    const QRegularExpressionMatch line = QRegularExpression(QStringLiteral("^ExecStart=(.*)$"),
                                                            QRegularExpression::MultilineOption)
                                             .match(text);
    QString command = line.captured(1);
    // %% is parked as \x01 before %i is expanded, so a literal %%i becomes %i rather than the
    // instance: "%%i" goes to "\x01i" and then back to "%i".
    command.replace(QStringLiteral("%%"), QStringLiteral("\x01")).replace(QStringLiteral("%i"), instance);
    // Each $$ becomes one $, so the shell sees its own variables as systemd would pass them.
    command.replace(QStringLiteral("\x01"), QStringLiteral("%")).replace(QStringLiteral("$$"), QStringLiteral("$"));
    return command;
}

struct UnitRun {
    int exitCode;
    QStringList arguments;
    QString errors;
};

UnitRun Start(const TempDir &dir, const QString &instance, const QStringList &environment)
{
    // The unit runs /bin/sh -c 'SCRIPT'.
    const QString command = ExecStart(instance);
    // The script is everything between the first quote and the last character: for /bin/sh -c 'X',
    // open is 11 and mid(12, 1) gives X.
    const qsizetype open = command.indexOf(QLatin1Char('\''));
    EXPECT_TRUE(command.startsWith(QStringLiteral("/bin/sh -c '")) && command.endsWith(QLatin1Char('\'')))
        << command.toStdString();
    const QString script = command.mid(open + 1, command.size() - open - 2);
    QProcess process;
    QStringList env = environment;
    // setEnvironment replaces the whole environment, so the script sees only the given variables
    // plus these. PATH finds the laserrecord written into dir first, and STATE_DIRECTORY puts the
    // ring under dir.
    env << QStringLiteral("PATH=%1:/usr/bin:/bin").arg(dir.path()) << QStringLiteral("STATE_DIRECTORY=%1").arg(dir.path());
    process.setEnvironment(env);
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    process.waitForFinished(30000);
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    // Standard output holds one argument per line; SkipEmptyParts drops the empty piece after the
    // final newline.
    return UnitRun{process.exitCode(), out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
               QString::fromLocal8Bit(process.readAllStandardError())};
}

} // namespace

TEST(NetworkServiceTemplate, RunsLaserrecordWithTheConfigurationAndARingNamedAfterTheInstance)
{
    TempDir dir;
    dir.write(QStringLiteral("laserrecord"), "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done\n");
    // The script needs owner read and execute so that the shell can run it through PATH.
    ASSERT_TRUE(QFile::setPermissions(dir.file(QStringLiteral("laserrecord")), QFile::ReadOwner | QFile::ExeOwner));
    ASSERT_FALSE(ExecStart(QStringLiteral("x")).isEmpty());

    const QString before = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd"));
    const UnitRun shared = Start(dir, QStringLiteral("road:7"),
                             {QStringLiteral("PORT=tcp://127.0.0.1:4001"), QStringLiteral("SHARE=127.0.0.1:7007"),
                              QStringLiteral("BAUD=921600")});
    ASSERT_EQ(shared.exitCode, 0) << shared.errors.toStdString();
    ASSERT_EQ(shared.arguments.size(), 6) << shared.arguments.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(shared.arguments.mid(0, 5), (QStringList{"--baud", "921600", "--share", "127.0.0.1:7007", "tcp://127.0.0.1:4001"}));
    const QString base = shared.arguments[5];
    // The instance road:7 shows up as road-7, followed by the date taken before the run and six
    // digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1/road-7-%2-\\d{6}$").arg(QRegularExpression::escape(dir.path()), before))
                    .match(base)
                    .hasMatch())
        << base.toStdString();
    EXPECT_FALSE(base.mid(dir.path().size()).contains(QLatin1Char(':'))) << "no \":\" in a file name";

    const UnitRun plain = Start(dir, QStringLiteral("road-8"), {QStringLiteral("PORT=tcp://127.0.0.1:4002")});
    ASSERT_EQ(plain.exitCode, 0) << plain.errors.toStdString();
    ASSERT_EQ(plain.arguments.size(), 4) << plain.arguments.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(plain.arguments.mid(0, 3), (QStringList{"--baud", "115200", "tcp://127.0.0.1:4002"})) << "no share unless asked";

    // With no PORT, the script fails with a message naming the instance's configuration file and
    // never runs laserrecord, so nothing is printed.
    const UnitRun unset = Start(dir, QStringLiteral("road-9"), {});
    EXPECT_NE(unset.exitCode, 0);
    EXPECT_TRUE(unset.errors.contains(QStringLiteral("PORT= missing in /etc/laserrecord/road-9.conf"))) << unset.errors.toStdString();
    EXPECT_TRUE(unset.arguments.isEmpty());
}
