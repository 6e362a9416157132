// laserexport: writes a recording's distances in the format of the text export of lasermon's
// pop-up menu, without a window. The input is a recording archive (every entry in turn, or one
// chosen entry) or a raw stream file; each entry or file is decoded on its own by lasermon's
// decoder, and the distances of all its nodes go to the output path (or standard output for
// "-"), which is the only file written. Unlike the menu, which exports what lasermon's node
// array holds after a load and so stops at the array's capacity, every node is written however
// many there are. The input is read twice (the count line comes first) and streamed each time,
// so the memory taken does not grow with the input's size.
#include "ExportText.h"
#include "HistoryData.h"
#include "LaserNode.h"
#include "NodeStream.h"
#include "RecordNames.h"
#include "ZipArchive.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <optional>

namespace {

enum ExitCode { kOk = 0, kFailed = 1, kUsage = 2 };

struct Options {
    QString input;
    QString output;
    int disMax = 30000;
    std::optional<int> entry;
};

void Complain(const QString &text)
{
    std::fprintf(stderr, "laserexport: %s\n", qPrintable(text));
}

// A whole number of 0 or more, as an option's value.
std::optional<int> ReadWholeNumber(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value >= 0 ? std::optional<int>(value) : std::nullopt;
}

std::optional<Options> ParseOptions(const QStringList &arguments, QString &usage)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes the distances of a laser recording in the format of lasermon's text export (GBK, CR LF\n"
        "lines). Every node of the recording is written; lasermon's menu export stops at the capacity\n"
        "of its node array."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption disMax(QStringLiteral("dismax"),
                                    QStringLiteral("Largest distance kept, in cm (default 30000)."),
                                    QStringLiteral("N"), QStringLiteral("30000"));
    const QCommandLineOption entry(QStringLiteral("entry"),
                                   QStringLiteral("Only entry K of an archive, counted from 0 (default: all)."),
                                   QStringLiteral("K"));
    parser.addOptions({help, disMax, entry});
    parser.addPositionalArgument(QStringLiteral("INPUT"), QStringLiteral("Recording archive (.Zip) or raw stream file."));
    parser.addPositionalArgument(QStringLiteral("OUTPUT"), QStringLiteral("Text file to write, or - for standard output."));
    usage = parser.helpText();
    if (!parser.parse(arguments)) {
        Complain(parser.errorText());
        return std::nullopt;
    }
    if (parser.isSet(help))
        return Options{};
    const QStringList paths = parser.positionalArguments();
    if (paths.size() != 2) {
        Complain(QStringLiteral("expected [--dismax N] [--entry K] INPUT OUTPUT"));
        return std::nullopt;
    }
    Options o;
    o.input = paths[0];
    o.output = paths[1];
    const std::optional<int> disMaxValue = ReadWholeNumber(parser.value(disMax));
    if (!disMaxValue) {
        Complain(QStringLiteral("--dismax %1: give the largest distance kept as a whole number of cm, 0 or more")
                     .arg(parser.value(disMax)));
        return std::nullopt;
    }
    o.disMax = *disMaxValue;
    if (parser.isSet(entry)) {
        o.entry = ReadWholeNumber(parser.value(entry));
        if (!o.entry) {
            Complain(QStringLiteral("--entry %1: give the entry's number, counted from 0").arg(parser.value(entry)));
            return std::nullopt;
        }
    }
    return o;
}

bool IsArchive(const QString &path)
{
    return path.mid(recordnames::RemoveExtension(path).size()).toUpper() == QStringLiteral(".ZIP");
}

// The nodes of the input's parts in order, handed a block at a time to each pass; false after a
// complaint when a part cannot be read, or when the sink stopped. A part is decoded on its own
// (as lasermon loads it) while it is read, piece by piece, so no part is held whole in memory
// beyond what the archive reader takes for an entry of a segment's size.
using PartSource = std::function<bool(const NodeStream::Sink &)>;

// The raw stream file at path through stream, read a piece at a time.
bool StreamFile(const QString &path, NodeStream &stream)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > historydata::kLargestDataFile) {
        Complain(QStringLiteral("%1: cannot be read").arg(path));
        return false;
    }
    QByteArray piece(qsizetype(ZipReader::kStreamPieceBytes), Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(piece.data(), piece.size());
        if (got < 0) {
            Complain(QStringLiteral("%1: cannot be read").arg(path));
            return false;
        }
        if (got == 0)
            return stream.finish();
        if (!stream.add(reinterpret_cast<const uint8_t *>(piece.constData()), size_t(got)))
            return false;
    }
}

std::optional<PartSource> OpenInput(const Options &o)
{
    if (!QFileInfo::exists(o.input)) {
        Complain(QStringLiteral("%1: no such file").arg(o.input));
        return std::nullopt;
    }
    const QString input = o.input;
    const int disMax = o.disMax;
    if (!IsArchive(o.input)) {
        return PartSource([=](const NodeStream::Sink &sink) {
            NodeStream stream(disMax, sink);
            return StreamFile(input, stream);
        });
    }
    auto archive = std::make_shared<ZipReader>(o.input);
    if (!archive->isOpen()) {
        Complain(QStringLiteral("%1: not a readable ZIP archive (%2)").arg(o.input, archive->error()));
        return std::nullopt;
    }
    const int count = archive->count();
    if (o.entry && *o.entry >= count) {
        Complain(QStringLiteral("%1 has %2 entries; there is no entry %3").arg(o.input).arg(count).arg(*o.entry));
        return std::nullopt;
    }
    const int first = o.entry.value_or(0);
    const int last = o.entry ? *o.entry + 1 : count;
    if (last - first == 1 && archive->readsWhole(first)) {
        // One entry of a segment's size: read once for both passes.
        std::optional<QByteArray> bytes = archive->read(first);
        if (!bytes) {
            Complain(QStringLiteral("%1: entry %2 (%3) is damaged: %4")
                         .arg(input).arg(first).arg(archive->name(first), archive->error()));
            return std::nullopt;
        }
        auto entry = std::make_shared<const QByteArray>(std::move(*bytes));
        return PartSource([=](const NodeStream::Sink &sink) {
            NodeStream stream(disMax, sink);
            return stream.add(reinterpret_cast<const uint8_t *>(entry->constData()), size_t(entry->size())) && stream.finish();
        });
    }
    return PartSource([=](const NodeStream::Sink &sink) {
        for (int i = first; i < last; ++i) {
            NodeStream stream(disMax, sink);
            bool stopped = false;
            const bool read = archive->readPieces(i, [&](const char *data, qint64 size) {
                stopped = !stream.add(reinterpret_cast<const uint8_t *>(data), size_t(size));
                return !stopped;
            });
            if (stopped || (read && !stream.finish()))
                return false;
            if (!read) {
                Complain(QStringLiteral("%1: entry %2 (%3) is damaged: %4")
                             .arg(input).arg(i).arg(archive->name(i), archive->error()));
                return false;
            }
        }
        return true;
    });
}

const QString kStandardOutput = QStringLiteral("-");

// Opens the output file, replacing what it held, or standard output for "-".
bool OpenOutput(QFile &out, const QString &path)
{
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    if (path == kStandardOutput)
        return out.open(stdout, mode, QFileDevice::DontCloseHandle);
    out.setFileName(path);
    return out.open(mode | QIODevice::Truncate);
}

int Export(const Options &o)
{
    if (o.output != kStandardOutput && QFileInfo::exists(o.output)
        && QFileInfo(o.input).canonicalFilePath() == QFileInfo(o.output).canonicalFilePath()) {
        Complain(QStringLiteral("the output would replace the input"));
        return kUsage;
    }
    if (o.entry && !IsArchive(o.input)) {
        Complain(QStringLiteral("--entry needs an archive (.Zip) as input"));
        return kUsage;
    }
    const std::optional<PartSource> parts = OpenInput(o);
    if (!parts)
        return kFailed;
    // First pass: the count line comes before the values. Every part is read and checked
    // before the output is touched.
    qint64 total = 0;
    if (!(*parts)([&total](const LaserNode *, int count) {
            total += count;
            return true;
        }))
        return kFailed;
    if (total == 0) {
        Complain(QStringLiteral("%1: no data").arg(o.input));
        return kFailed;
    }
    QFile out;
    const bool written = OpenOutput(out, o.output) && exporttext::WriteHead(out, total)
                         && (*parts)([&out](const LaserNode *nodes, int count) {
                                return exporttext::WriteValues(out, nodes, count);
                            })
                         && out.flush();
    if (!written) {
        const QString name = o.output == kStandardOutput ? QStringLiteral("standard output") : o.output;
        Complain(QStringLiteral("%1: %2").arg(name, out.errorString()));
        return kFailed;
    }
    return kOk;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString usage;
    const std::optional<Options> options = ParseOptions(app.arguments(), usage);
    if (!options) {
        std::fputs(qPrintable(usage), stderr);
        return kUsage;
    }
    if (options->input.isEmpty()) {
        std::fputs(qPrintable(usage), stdout);
        return kOk;
    }
    try {
        return Export(*options);
    } catch (const std::bad_alloc &) {
        Complain(QStringLiteral("out of memory"));
        return kFailed;
    }
}
