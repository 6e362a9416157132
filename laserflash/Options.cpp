// Reading laserflash's command line.
#include "Options.h"

#include "LoaderFrames.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace laserflash {

namespace {

// The help's description. The exit statuses it lists are kAllVerified, kSomeFailed and kUsage of
// Options.h.
const char kDescription[] =
    "Upgrades the firmware of the scanner's microcontroller through its download loader, as\n"
    "mcuflash's one-key upgrade does: handshake, rate, rate test, XDATA image, FLASH erase, FLASH\n"
    "image, read-back of the FLASH (unless --no-verify), crystal check (with --crystal), end.\n"
    "Several ports are upgraded at once, each on its own.\n"
    "\n"
    "XDATA is the Xdata file (its 768 bytes from 0xF400 are written), FLASH the Flash file. Both\n"
    "are checked before any port is touched. PORT is a device path (/dev/ttyUSB0), a device name\n"
    "as mcuflash lists it (ttyUSB0), the name of an entry of the [Ports] section of mcuflash's\n"
    "settings file (as loader-sim registers COM40), or a COM name (COM5 is /dev/ttyUSB0). The\n"
    "loader's unlock and read-enable codes come from the [Loader] section of the same file.\n"
    "\n"
    "Progress goes to standard error: one live line per port when it is a terminal, a line per\n"
    "step otherwise. At the end standard output gets one line per port: \"verified\", \"NOT\n"
    "verified\" (with --no-verify), or the failure with its step, packet and what the device's\n"
    "memory now holds.\n"
    "SIGINT or SIGTERM stops every run where it is, and each port still gets its line.\n"
    "\n"
    "Exit status: 0 every port upgraded, 1 any port failed or was stopped, 2 usage error or a\n"
    "refused image (no port touched).";

// What is wrong, and where to read more: the whole help would bury the one line that matters.
Parsed UsageError(const QString &text)
{
    // The status is kUsage, which main prints to standard error like any non-zero status.
    return Parsed{std::nullopt,
                  QStringLiteral("laserflash: %1\nTry 'laserflash --help' for more information.\n").arg(text), kUsage};
}

// The index of a rate of the window's upgrade list ("auto" or a number), or -1.
int rateIndex(const QString &text)
{
    // The match ignores case, so "AUTO" gives the same index as "auto". The index is the one
    // Options::baudIndex keeps.
    for (size_t i = 0; i < loader::kBaudTexts.size(); ++i)
        if (text.compare(QLatin1String(loader::kBaudTexts[i]), Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// The rates joined with commas, as quoted in the --rate help and in its usage error.
QString rateList()
{
    QStringList rates;
    for (const char *text : loader::kBaudTexts)
        rates << QLatin1String(text);
    return rates.join(QStringLiteral(", "));
}

} // namespace

Parsed ParseOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    // parse() never exits the program, so help is a plain option whose text is returned to the
    // caller.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption rate(QStringLiteral("rate"),
                                  QStringLiteral("Rate the loader is asked to use: %1 (default auto, as the window; the "
                                                 "handshake is at 9600).")
                                      .arg(rateList()),
                                  QStringLiteral("BAUD"), QStringLiteral("auto"));
    const QCommandLineOption noVerify(QStringLiteral("no-verify"),
                                      QStringLiteral("Do not read the FLASH back; the verdict then says it was not verified."));
    const QCommandLineOption crystal(QStringLiteral("crystal"), QStringLiteral("Verify the crystal oscillator before the end."));
    const QCommandLineOption settings(QStringLiteral("settings"),
                                      QStringLiteral("mcuflash's settings file, for [Ports] and [Loader] (default: the one "
                                                     "of mcuflash installed beside this program)."),
                                      QStringLiteral("FILE"));
    parser.addOptions({help, rate, noVerify, crystal, settings});
    parser.addPositionalArgument(QStringLiteral("XDATA"), QStringLiteral("The Xdata file."));
    parser.addPositionalArgument(QStringLiteral("FLASH"), QStringLiteral("The Flash file."));
    parser.addPositionalArgument(QStringLiteral("PORT"), QStringLiteral("One or more ports, upgraded at once."),
                                 QStringLiteral("PORT [PORT...]"));
    // The help text is built before parsing. The pattern replaces only the generated "Usage:
    // program [options]" prefix and keeps the positional names after it.
    QString helpText = parser.helpText();
    helpText.replace(QRegularExpression(QStringLiteral("^Usage: \\S+ \\[options\\]")),
                     QStringLiteral("Usage: laserflash [--rate BAUD] [--no-verify] [--crystal] [--settings FILE]"));
    // A failed parse means, for example, an unknown option or --rate without a value.
    if (!parser.parse(arguments))
        return UsageError(parser.errorText());
    // Once parsing succeeds, help wins even when positional arguments are missing. It goes to
    // standard output with status 0.
    if (parser.isSet(help))
        return Parsed{std::nullopt, helpText, 0};

    Options o;
    // Without --rate the value is the default "auto".
    o.baudIndex = rateIndex(parser.value(rate));
    if (o.baudIndex < 0)
        return UsageError(QStringLiteral("--rate %1 is not one of %2").arg(parser.value(rate), rateList()));
    o.verify = !parser.isSet(noVerify);
    o.crystal = parser.isSet(crystal);
    o.settings = parser.value(settings);
    const QStringList positional = parser.positionalArguments();
    // At least XDATA, FLASH and one PORT are needed. Every further positional argument is another
    // port.
    if (positional.size() < 3)
        return UsageError(QStringLiteral("expected XDATA, FLASH and at least one PORT"));
    // An argument given as '' would pass the count check, so empty texts are refused here.
    if (positional.contains(QString()))
        return UsageError(QStringLiteral("XDATA, FLASH and PORT must not be empty"));
    o.xdata = positional[0];
    o.flash = positional[1];
    // Ports keep their typed text and order. Two names for the same device are refused later by
    // ResolvePorts.
    o.ports = positional.mid(2);
    return Parsed{o, QString(), 0};
}

} // namespace laserflash
