// The window programs answer --help and --version on standard output and exit, without opening
// a window: they are run here with no display and no platform plugin chosen, where creating the
// application object would fail.
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The exit code is -1 when the program did not exit normally, for instance after a crash.
struct ProgramRun {
    int code;
    QString out;
};

ProgramRun RunWithoutDisplay(const QString &program, const QStringList &arguments)
{
    // The display and platform variables are removed so that a program that created its
    // application object would fail instead of opening a window.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // A program that hangs fails the check after 60 s, and whatever it printed is still returned.
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput())};
}

} // namespace

TEST(ProgramInfo, WindowProgramsPrintHelpAndVersionWithoutADisplay)
{
    // LASERMON, PACKETVIEW and MCUFLASH are program paths defined by the build.
    const std::pair<const char *, const char *> programs[] = {
        {"lasermon", LASERMON}, {"packetview", PACKETVIEW}, {"mcuflash", MCUFLASH}};
    for (const auto &[name, path] : programs) {
        SCOPED_TRACE(name);
        for (const char *option : {"--help", "-h"}) {
            const ProgramRun help = RunWithoutDisplay(QString::fromLocal8Bit(path), {QString::fromLatin1(option)});
            EXPECT_EQ(help.code, 0) << option;
            // Help must start with "Usage: NAME " and mention --version. Both spellings of the
            // option must exit with 0.
            EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: %1 ").arg(QString::fromLatin1(name))))
                << help.out.toStdString();
            EXPECT_TRUE(help.out.contains(QStringLiteral("--version"))) << help.out.toStdString();
        }
        for (const char *option : {"--version", "-v"}) {
            const ProgramRun version = RunWithoutDisplay(QString::fromLocal8Bit(path), {QString::fromLatin1(option)});
            EXPECT_EQ(version.code, 0) << option;
            // The version line must start with the name, LASERTOOLS_VERSION and "(built ".
            EXPECT_TRUE(version.out.startsWith(QStringLiteral("%1 %2 (built ").arg(QString::fromLatin1(name),
                                                                                 QStringLiteral(LASERTOOLS_VERSION))))
                << version.out.toStdString();
        }
    }
}
