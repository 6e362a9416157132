// Reading laserrecord's command line.
#include "Options.h"

#include "ComPorts.h"
#include "LineRates.h"
#include "NetAddress.h"
#include "RecordingStart.h"
#include "StreamShare.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace laserrecord {

namespace {

// This is the exit status of every usage error, as the description below states.
constexpr int kUsage = 2;

// QCommandLineParser prints this text as the program description in the help output.
const char kDescription[] =
    "Records the stream of a laser scanner on a serial port exactly as lasermon's recording does,\n"
    "without a window: a ring of ZIP archives of raw segments named after BASE as lasermon names\n"
    "them (BASE.Zip, BASE.001.Zip, ...; entries BASE.000 .. BASE.099).\n"
    "\n"
    "PORT is a COM name (COM1..COM99, mapped to a device as in lasermon, including the [Ports]\n"
    "section of lasermon's settings file), the path of a serial device (symbolic links such as\n"
    "/dev/serial/by-id/... included) or tcp://HOST:PORT, the raw TCP port of a serial device\n"
    "server (ser2net in raw mode, a device server in \"TCP server\" mode; a COM name can be mapped\n"
    "to one too). The device is opened exclusively. A network port's line rate is set on its\n"
    "server: --baud only says what it is, for the recording's time. A dead connection is found\n"
    "within about 11 s (TCP keepalive) and handled as a device that went away.\n"
    "\n"
    "BASE is the file name one would type in lasermon's save dialog; recording refuses to start\n"
    "when a file of its ring exists, when its folder does not exist or cannot be written, when a\n"
    "name of its ring would be longer than the file system allows, or when another recording\n"
    "holds its ring or a ring whose names meet it (the refusal names the lock file and the\n"
    "process). Once it owns its ring, a start repairs what killed recordings left in the folder,\n"
    "and nothing a live one holds.\n"
    "\n"
    "Once the port is open, a line starting with \"laserrecord: recording\" (port, device, rate,\n"
    "first archive) goes to standard error, then a status line every 10 s (bytes, rate, current\n"
    "archive and entry). SIGINT or SIGTERM stops the recording: what was received is recorded,\n"
    "the last segment goes into its archive, and the program exits 0.\n"
    "\n"
    "When bytes cannot be stored (a full disk, a folder that became read-only or was removed),\n"
    "they are counted apart from the stored ones: the trouble is told when it starts, the status\n"
    "line shows it while it lasts, and recording goes on by itself as soon as the disk takes\n"
    "bytes again. The last line tells how many bytes were stored and how many were not.\n"
    "\n"
    "When the device goes away, everything received is recorded, the current segment goes into\n"
    "its archive and \"laserrecord: device lost\" is printed; the port is then tried again every\n"
    "second at the same path and rate, and when it opens \"laserrecord: device back\" is printed\n"
    "and recording goes on with the next segment of the same ring. With --no-reconnect the\n"
    "program finishes the recording and exits 3 instead.\n"
    "\n"
    "With --share ADDRESS:PORT the stream is offered, exactly as it arrives, to up to 8 viewers\n"
    "at once (lasermon with a COM name mapped to tcp://ADDRESS:PORT, or any TCP reader). The\n"
    "share has NO PASSWORD: use 127.0.0.1:PORT and an SSH tunnel to watch from elsewhere. What a\n"
    "viewer sends is dropped, never passed to the scanner; a viewer that falls more than 4 MiB\n"
    "behind is cut off, and a share that cannot be set up is told while recording goes on.\n"
    "The status line counts the viewers.\n"
    "\n"
    "Exit status: 0 stopped by a signal with every received byte stored, 1 cannot start (port,\n"
    "folder, names, a ring another recording holds), 2 usage error, 3 device lost with\n"
    "--no-reconnect, 4 stopped by a signal with some received bytes not stored, 5 the ring\n"
    "reached an archive another recording holds and stopped there (what it stored before stays).\n"
    "The last line gives the bytes stored and not stored.";

// A whole number within [low, high], as an option's value.
std::optional<int64_t> ReadNumber(const QString &text, int64_t low, int64_t high)
{
    // toLongLong fails on an empty value, on text that is not a number, and on a value outside the
    // range of qlonglong; any of these gives nullopt, just as a value outside [low, high] does.
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    return ok && value >= low && value <= high ? std::optional<int64_t>(value) : std::nullopt;
}

// What is wrong, and where to read more: two lines.
Parsed UsageError(const QString &text)
{
    // The options are left empty, so the caller prints the text to standard error and exits with
    // status 2.
    return Parsed{std::nullopt, QStringLiteral("laserrecord: %1\nTry 'laserrecord --help' for more information.\n").arg(text),
                  kUsage};
}

} // namespace

int ComNumber(const QString &port)
{
    // The pattern is compiled once and takes one or two digits in any case: "com5" gives 5 and
    // "COM05" gives 5, while "COM0" gives 0 and "COM100" fails to match, so both give the same 0
    // that a device path gives.
    static const QRegularExpression form(QStringLiteral("^[Cc][Oo][Mm]([0-9]{1,2})$"));
    const QRegularExpressionMatch match = form.match(port);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

Parsed ParseOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    // Each valued option has a default, so parser.value returns that default when the option is
    // absent and the range checks below always see a number.
    const QCommandLineOption baud(QStringLiteral("baud"),
                                  QStringLiteral("Line rate, one lasermon's port dialog accepts (default 115200)."),
                                  QStringLiteral("N"), QStringLiteral("115200"));
    const QCommandLineOption segment(
        QStringLiteral("segment-size"),
        QStringLiteral("Bytes per segment, %1 to %2 (default %2, as lasermon).")
            .arg(kSmallestSegment)
            .arg(recordingstart::kSegmentSize),
        QStringLiteral("BYTES"), QString::number(recordingstart::kSegmentSize));
    const QCommandLineOption archives(QStringLiteral("archives"),
                                      QStringLiteral("Archives in the ring, 1 to 999 (default %1).")
                                          .arg(recordingstart::kRingArchives),
                                      QStringLiteral("N"), QString::number(recordingstart::kRingArchives));
    const QCommandLineOption noReconnect(QStringLiteral("no-reconnect"),
                                         QStringLiteral("Exit 3 when the device goes away instead of waiting for it."));
    const QCommandLineOption settings(QStringLiteral("settings"),
                                      QStringLiteral("Settings file whose [Ports] section maps COM names (default: "
                                                     "lasermon's settings file)."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption share(QStringLiteral("share"),
                                   QStringLiteral("Offer the stream to viewers on ADDRESS:PORT (no password; "
                                                  "127.0.0.1:PORT and an SSH tunnel to watch from elsewhere)."),
                                   QStringLiteral("ADDRESS:PORT"));
    parser.addOptions({help, baud, segment, archives, noReconnect, settings, share});
    parser.addPositionalArgument(QStringLiteral("PORT"),
                                 QStringLiteral("COM name (COM5), serial device path or tcp://HOST:PORT."));
    parser.addPositionalArgument(QStringLiteral("BASE"), QStringLiteral("Name of the recording, as in lasermon's save dialog."));
    // The usage line names every option, and the program as typed rather than its full path.
    QString helpText = parser.helpText();
    // Only the leading "Usage: PATH [options]" is replaced, so the positional names that follow
    // stay; "Usage: /usr/bin/laserrecord [options] PORT BASE" becomes "Usage: laserrecord [--baud
    // N] ... [--share ADDRESS:PORT] PORT BASE".
    helpText.replace(QRegularExpression(QStringLiteral("^Usage: \\S+ \\[options\\]")),
                     QStringLiteral("Usage: laserrecord [--baud N] [--segment-size BYTES] [--archives N] [--no-reconnect] "
                                    "[--settings FILE] [--share ADDRESS:PORT]"));
    // An unknown option or an option missing its value ends the parse here, with the parser's own
    // message.
    if (!parser.parse(arguments))
        return UsageError(parser.errorText());
    // Help is checked before any value is checked, so --help together with bad values still prints
    // help and exits 0.
    if (parser.isSet(help))
        return Parsed{std::nullopt, helpText, 0};

    Options o;
    // The range check keeps the int conversion exact, and the list of line rates decides the rest;
    // "abc", "0" and an in-range rate the list lacks all get the same message.
    const auto rate = ReadNumber(parser.value(baud), 1, 100000000);
    if (!rate || !linerates::IsAccepted(int(*rate)))
        return UsageError(QStringLiteral("--baud %1 is not a rate lasermon's port dialog accepts").arg(parser.value(baud)));
    o.baud = int(*rate);
    // Segments are kSmallestSegment (4096) bytes up to the recording's own segment size; the
    // default is that size.
    const auto size = ReadNumber(parser.value(segment), kSmallestSegment, recordingstart::kSegmentSize);
    if (!size)
        return UsageError(QStringLiteral("--segment-size must be %1 to %2 bytes")
                              .arg(kSmallestSegment)
                              .arg(recordingstart::kSegmentSize));
    o.segmentSize = int32_t(*size);
    const auto ring = ReadNumber(parser.value(archives), 1, 999);
    if (!ring)
        return UsageError(QStringLiteral("--archives must be 1 to 999"));
    o.archives = int32_t(*ring);
    // The device is reconnected unless --no-reconnect is given.
    o.reconnect = !parser.isSet(noReconnect);
    // When --settings is absent this is empty, which Options reads as lasermon's settings file.
    o.settings = parser.value(settings);
    // The share address is checked only when --share is given, and ShareAddressProblem's fixed
    // message replaces the parser's reason.
    if (parser.isSet(share)) {
        o.share = parser.value(share);
        if (const QString problem = ShareAddressProblem(o.share); !problem.isEmpty())
            return UsageError(problem);
    }

    const QStringList positional = parser.positionalArguments();
    // PORT and BASE must both be present, and nothing may follow them.
    if (positional.size() != 2)
        return UsageError(QStringLiteral("expected PORT and BASE"));
    o.port = positional[0];
    o.base = positional[1];
    // Quoted empty arguments reach here as empty strings and are refused.
    if (o.port.isEmpty() || o.base.isEmpty())
        return UsageError(QStringLiteral("PORT and BASE must not be empty"));
    // Only ports written in the network form are parsed here, and Parse fills why with the reason
    // it is refused.
    if (QString why; netaddress::IsNetwork(o.port) && !netaddress::Parse(o.port, &why))
        return UsageError(why);
    const int com = ComNumber(o.port);
    // A name that starts with COM and has no slash must number within comports::kFirst..kLast;
    // "COMX", "COM0" and "COM100" all give 0 and are refused, while "/dev/ttyS0" and "COM5/x" pass
    // as paths.
    if (o.port.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive) && !o.port.contains(QLatin1Char('/'))
        && (com < comports::kFirst || com > comports::kLast))
        return UsageError(QStringLiteral("%1 is not a COM name (COM1 to COM99)").arg(o.port));
    // Success carries no text and status 0.
    return Parsed{o, QString(), 0};
}

} // namespace laserrecord
