/*
 * Answers the help and version options from the raw argument vector. answerInfoOptions walks the
 * arguments in order, and at the first help or version option it builds the text with helpText or
 * the version line, writes it through print and returns 0. Without either it returns nothing, and
 * the caller goes on. Arguments are compared whole, so "--help=x" or a combined "-hv" is not taken
 * as either option.
 */
#include "ProgramInfo.h"

#include "BuildInfo.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstring>

namespace programinfo {

namespace {

bool isOneOf(const char *argument, const char *shortName, const char *longName)
{
    return std::strcmp(argument, shortName) == 0 || std::strcmp(argument, longName) == 0;
}

void print(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    // Flushed at once, so the text is out before the caller ends the program with the returned
    // status.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString helpText(const Program &program)
{
    const QString name = QString::fromLatin1(program.name);
    QString text = QStringLiteral("Usage: %1 [options]\n\n"
                                  "%2\n\n"
                                  "Options:\n"
                                  "  -h, --help     Show this help and exit.\n"
                                  "  -v, --version  Show the version and exit.\n"
                                  "Qt's own options (such as -platform offscreen) are taken as well.\n")
                       .arg(name, QString::fromUtf8(program.summary));
    // Only a program with a settings file gets this paragraph; %1 fills both places where the
    // program's name appears.
    if (program.keepsSettings)
        text += QStringLiteral("\nSettings are kept in %1.ini beside the program, or, for an installed program,\n"
                               "in ~/.config/lasertools/%1.ini.\n")
                    .arg(name);
    return text;
}

} // namespace

std::optional<int> answerInfoOptions(int argc, const char *const *argv, const Program &program)
{
    // Starts at 1 to skip the program's own path. The first match wins, so "-v -h" prints only the
    // version.
    for (int i = 1; i < argc; ++i) {
        if (isOneOf(argv[i], "-h", "--help")) {
            print(helpText(program));
            return 0;
        }
        if (isOneOf(argv[i], "-v", "--version")) {
            print(QStringLiteral("%1 %2 (built %3 %4)\n")
                      .arg(QString::fromLatin1(program.name), QStringLiteral(LASERTOOLS_VERSION), buildinfo::date(),
                           buildinfo::time()));
            return 0;
        }
    }
    return std::nullopt;
}

} // namespace programinfo
