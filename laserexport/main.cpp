// laserexport: writes a recording's nodes without a window, in the format of the text export of
// lasermon's pop-up menu (the default) or as CSV for spreadsheets and data tools (every node, or
// only the event nodes). The input is a recording archive (every entry in turn, or one chosen
// entry), a whole ring of archives in the order they were written, or a raw stream file; each
// entry or file is decoded on its own by lasermon's decoder, and the output path (or standard
// output for "-") is the only file written. Unlike the menu, which exports what lasermon's node
// array holds after a load and so stops at the array's capacity, every node is written however
// many there are. Decoding and formatting run on every core in pieces (PieceExport); the text
// format reads the input twice (the count line comes first).
#include "ExportText.h"
#include "ExportTimes.h"
#include "HistoryData.h"
#include "LaserNode.h"
#include "NodeCsv.h"
#include "PieceExport.h"
#include "RecordNames.h"
#include "RecordRing.h"
#include "RecordingRing.h"
#include "RingLock.h"
#include "ZipArchive.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <thread>

namespace {

enum ExitCode { kOk = 0, kFailed = 1, kUsage = 2 };

struct Options {
    QString input;
    QString output;
    int disMax = 30000;
    std::optional<int> entry;
    bool csv = false;
    bool events = false;
    bool ring = false;
    int baud = 115200;
    bool baudGiven = false;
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
        "of its node array.\n"
        "\n"
        "With --csv: UTF-8 CSV, comma separated, LF lines, a header row, one row per node:\n"
        "  node         index of the node from the start of what is exported, from 0\n"
        "  time_s       seconds from the start of what is exported to the node's first byte, six\n"
        "               decimals: by the times the recording kept (pauses between its segments\n"
        "               included); for a recording made without them, from the bytes before it\n"
        "               at --baud (10 bits a byte)\n"
        "  laser        laser number of a distance node\n"
        "  distance_cm  distance of a distance node in cm\n"
        "  echo_lost    1 when a distance node has no echo (distance 0), else 0\n"
        "  kind         7 for a distance node, the event code 224..255 for a \"#CART\" event node\n"
        "  event_code   the event code as the record writes it (F0 for #CARTF0)\n"
        "  f1,f2,f3,f4  the event record's four fields in the record's order\n"
        "  time_utc     when the node's first byte arrived, ISO 8601 UTC with milliseconds and Z;\n"
        "               empty for a recording made without times\n"
        "Columns that do not apply to a node are empty. Node index and time run on across the\n"
        "entries and archives exported."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption disMax(QStringLiteral("dismax"),
                                    QStringLiteral("Largest distance kept, in cm (default 30000)."),
                                    QStringLiteral("N"), QStringLiteral("30000"));
    const QCommandLineOption entry(QStringLiteral("entry"),
                                   QStringLiteral("Only entry K of an archive, counted from 0 (default: all)."),
                                   QStringLiteral("K"));
    const QCommandLineOption csv(QStringLiteral("csv"), QStringLiteral("Write CSV (columns above) instead of the text export."));
    const QCommandLineOption events(QStringLiteral("events"),
                                    QStringLiteral("Write only the \"#CART\" event nodes, as CSV with the same columns."));
    const QCommandLineOption ring(QStringLiteral("ring"),
                                  QStringLiteral("INPUT is a ring's first archive (BASE.Zip) or BASE: export every archive of "
                                                 "the ring, oldest first. A missing or damaged archive or entry is named "
                                                 "on standard error and skipped; the exit code is then 1."));
    const QCommandLineOption baud(QStringLiteral("baud"),
                                  QStringLiteral("Line rate of a recording made without times, for time_s (default 115200); "
                                                 "a recording that kept its times needs none."),
                                  QStringLiteral("N"), QStringLiteral("115200"));
    parser.addOptions({help, disMax, entry, csv, events, ring, baud});
    parser.addPositionalArgument(QStringLiteral("INPUT"),
                                 QStringLiteral("Recording archive (.Zip), raw stream file, or with --ring a ring."));
    parser.addPositionalArgument(QStringLiteral("OUTPUT"), QStringLiteral("File to write, or - for standard output."));
    usage = parser.helpText();
    if (!parser.parse(arguments)) {
        Complain(parser.errorText());
        return std::nullopt;
    }
    if (parser.isSet(help))
        return Options{};
    const QStringList paths = parser.positionalArguments();
    if (paths.size() != 2) {
        Complain(QStringLiteral("expected [--csv | --events] [--ring] [--baud N] [--dismax N] [--entry K] INPUT OUTPUT"));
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
    const std::optional<int> baudValue = ReadWholeNumber(parser.value(baud));
    if (!baudValue || *baudValue == 0) {
        Complain(QStringLiteral("--baud %1: give the line rate as a whole number of bits a second").arg(parser.value(baud)));
        return std::nullopt;
    }
    o.baud = *baudValue;
    o.baudGiven = parser.isSet(baud);
    o.events = parser.isSet(events);
    o.csv = parser.isSet(csv) || o.events;
    o.ring = parser.isSet(ring);
    return o;
}

bool IsArchive(const QString &path)
{
    return path.mid(recordnames::RemoveExtension(path).size()).toUpper() == QStringLiteral(".ZIP");
}

// What the input is made of: archives (each with the entries to export, all when none are
// given), or one raw stream file.
struct Plan {
    struct Archive {
        QString path;
        bool missing = false;
        std::optional<int> entry;
    };
    std::vector<Archive> archives;
    QString rawFile;
    bool skipDamaged = false; // a damaged archive or entry is told and skipped (a ring)
};

// How handing the input's parts to an export went.
struct Fed {
    bool written = true; // false: the output could not be written
    bool read = true;    // false: a part could not be read (told)
};

class Feeder {
public:
    // times, when given, hears where each part begins and what time it kept.
    Feeder(const Plan &plan, bool tell, ExportTimes *times = nullptr) : plan_(plan), tell_(tell), times_(times) {}

    // Hands every part of the input to exporter, in order.
    Fed feed(PieceExport &exporter)
    {
        Fed fed;
        if (!plan_.rawFile.isEmpty()) {
            fed.read = feedFile(plan_.rawFile, exporter, fed.written);
            return fed;
        }
        for (const Plan::Archive &archive : plan_.archives) {
            if (!feedArchive(archive, exporter, fed)) {
                fed.read = false;
                if (!plan_.skipDamaged)
                    return fed;
            }
            if (!fed.written)
                return fed;
        }
        return fed;
    }

    // The single entry read whole, kept for the second pass of the text format.
    std::shared_ptr<const QByteArray> kept;

private:
    void complain(const QString &text) const
    {
        if (tell_)
            Complain(text);
    }

    bool feedFile(const QString &path, PieceExport &exporter, bool &written)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > historydata::kLargestDataFile) {
            complain(QStringLiteral("%1: cannot be read").arg(path));
            return false;
        }
        if (times_)
            times_->BeginPart(exporter.bytes(), segmenttime::ReadSideFile(segmenttime::SidePath(path)));
        for (;;) {
            auto piece = std::make_shared<QByteArray>(qsizetype(ZipReader::kStreamPieceBytes), Qt::Uninitialized);
            const qint64 got = file.read(piece->data(), piece->size());
            if (got < 0) {
                complain(QStringLiteral("%1: cannot be read").arg(path));
                return false;
            }
            if (got == 0) {
                written = exporter.endPart();
                return true;
            }
            piece->truncate(qsizetype(got));
            if (!(written = exporter.add(std::move(piece))))
                return true;
        }
    }

    // False when the archive or one of its entries could not be read (told).
    bool feedArchive(const Plan::Archive &where, PieceExport &exporter, Fed &fed)
    {
        if (where.missing) {
            complain(QStringLiteral("%1: missing from the ring, skipped").arg(where.path));
            return false;
        }
        ZipReader archive(where.path, recordingtexts::Language::English);
        if (!archive.isOpen()) {
            complain(QStringLiteral("%1: not a readable ZIP archive (%2)%3")
                         .arg(where.path, archive.error(), plan_.skipDamaged ? QStringLiteral(", skipped") : QString()));
            return false;
        }
        if (where.entry && *where.entry >= archive.count()) {
            complain(QStringLiteral("%1 has %2 entries; there is no entry %3").arg(where.path).arg(archive.count()).arg(*where.entry));
            return false;
        }
        std::vector<int> entries;
        if (where.entry)
            entries.push_back(*where.entry);
        else if (plan_.skipDamaged)
            entries = recordring::EntryOrder(archive);
        else
            for (int i = 0; i < archive.count(); ++i)
                entries.push_back(i);
        bool whole = true;
        // The next entry is read (inflated) on a thread of its own while this one is decoded.
        std::future<std::optional<QByteArray>> ahead;
        for (size_t n = 0; n < entries.size(); ++n) {
            const int i = entries[n];
            bool intact = true;
            if (times_)
                times_->BeginPart(exporter.bytes(), archive.time(i));
            if (single() && kept) {
                fed.written = exporter.add(kept) && exporter.endPart();
            } else if (ahead.valid() || archive.readsWhole(i)) {
                std::optional<QByteArray> bytes = ahead.valid() ? ahead.get() : archive.read(i);
                intact = bytes.has_value();
                if (intact) {
                    if (n + 1 < entries.size() && bytes->size() <= kReadAheadBytes && archive.readsWhole(entries[n + 1])) {
                        const int next = entries[n + 1];
                        ahead = std::async(std::launch::async, [&archive, next] { return archive.read(next); });
                    }
                    auto shared = std::make_shared<const QByteArray>(std::move(*bytes));
                    if (single())
                        kept = shared;
                    fed.written = exporter.add(std::move(shared)) && exporter.endPart();
                }
            } else {
                intact = streamEntry(archive, i, exporter, fed.written);
            }
            if (!intact) {
                complain(QStringLiteral("%1: entry %2 (%3) is damaged: %4%5")
                             .arg(where.path).arg(i).arg(archive.name(i), archive.error(),
                                                         plan_.skipDamaged ? QStringLiteral(", skipped") : QString()));
                whole = false;
                if (!plan_.skipDamaged)
                    return false;
            }
            if (!fed.written)
                return whole;
        }
        return whole;
    }

    // One entry of an archive that is not read again.
    bool single() const { return plan_.archives.size() == 1 && plan_.archives[0].entry.has_value(); }

    // An entry too large to be read whole, inflated a piece at a time; false when it is
    // damaged, which is found at its end, after its bytes up to there are handed over.
    bool streamEntry(ZipReader &archive, int index, PieceExport &exporter, bool &written)
    {
        const bool intact = archive.readPieces(index, [&](const char *data, qint64 size) {
            written = exporter.add(std::make_shared<const QByteArray>(data, qsizetype(size)));
            return written;
        });
        if (written)
            written = exporter.endPart();
        return intact || !written;
    }

    // Entries up to this size are read one ahead, so two are held at most.
    static constexpr qsizetype kReadAheadBytes = qsizetype(8) << 20;

    const Plan &plan_;
    const bool tell_;
    ExportTimes *times_;
};

std::optional<Plan> MakePlan(const Options &o)
{
    Plan plan;
    if (o.ring) {
        const RecordingRing ring = recordring::RingOf(o.input);
        std::vector<QString> foreign;
        for (const recordring::RingArchive &archive : recordring::Order(ring, &foreign))
            plan.archives.push_back({archive.path, archive.missing, std::nullopt});
        for (const QString &path : foreign) {
            const auto identity = RecordingRing::IdentityOf(path);
            Complain(QStringLiteral("%1 belongs to another recording ring (%2), not to %3: skipped")
                         .arg(path, identity ? identity->name : QString(), ring.name()));
        }
        if (plan.archives.empty()) {
            Complain(QStringLiteral("%1: no archive of a ring (%2)").arg(o.input, ring.Archive(0)));
            return std::nullopt;
        }
        plan.skipDamaged = true;
        return plan;
    }
    if (!QFileInfo::exists(o.input)) {
        Complain(QStringLiteral("%1: no such file").arg(o.input));
        return std::nullopt;
    }
    if (IsArchive(o.input)) {
        const bool one = o.entry.has_value();
        plan.archives.push_back({o.input, false, one ? o.entry : std::nullopt});
        // All entries of an archive: the text format stops at a damaged one before writing,
        // CSV tells it and goes on.
        plan.skipDamaged = o.csv;
        // Without --entry an archive of one entry is kept between the two passes all the same.
        if (!one) {
            ZipReader archive(o.input);
            if (archive.isOpen() && archive.count() == 1)
                plan.archives[0].entry = 0;
        }
    } else {
        plan.rawFile = o.input;
    }
    return plan;
}

// Tells on standard error when a recording is writing the archives exported: the segment it
// records now is in none of them yet, so the export ends where the archives end now.
void TellLiveRecording(const Plan &plan, const Options &o)
{
    if (plan.archives.empty())
        return;
    const QString first = o.ring ? recordring::RingOf(o.input).Archive(0) : plan.archives.front().path;
    QString lock;
    QByteArray holder;
    for (const QString &archive : {first, plan.archives.back().path}) {
        if (lock.isEmpty() && FileLock::IsHeld(RingLock::LockPathOf(archive), &holder))
            lock = RingLock::LockPathOf(archive);
    }
    if (lock.isEmpty())
        return;
    const Plan::Archive &last = plan.archives.back();
    QString end = last.path;
    if (!last.missing) {
        const ZipReader archive(last.path, recordingtexts::Language::English);
        const std::vector<int> order = recordring::EntryOrder(archive);
        if (archive.isOpen() && !order.empty())
            end = QStringLiteral("%1, entry %2").arg(last.path, archive.name(last.entry.value_or(order.back())));
    }
    const QByteArray pid = holder.split(' ').value(0);
    Complain(QStringLiteral("%1 is being recorded now (process %2, %3): the segment it is recording is not in the "
                            "export yet; the export ends at %4")
                 .arg(first, pid.isEmpty() ? QStringLiteral("not known") : QString::fromLatin1(pid), lock, end));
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

int Workers()
{
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

bool WriteAll(QFile &out, const char *data, size_t size)
{
    return out.write(data, qint64(size)) == qint64(size);
}

int Export(const Options &o)
{
    if (o.output != kStandardOutput && QFileInfo::exists(o.output)
        && QFileInfo(o.input).canonicalFilePath() == QFileInfo(o.output).canonicalFilePath()) {
        Complain(QStringLiteral("the output would replace the input"));
        return kUsage;
    }
    if (o.entry && (o.ring || !IsArchive(o.input))) {
        Complain(QStringLiteral("--entry needs an archive (.Zip) as input, without --ring"));
        return kUsage;
    }
    const std::optional<Plan> plan = MakePlan(o);
    if (!plan)
        return kFailed;
    TellLiveRecording(*plan, o);
    ExportTimes times(o.baud);
    Feeder feeder(*plan, true, o.csv ? &times : nullptr);
    QFile out;
    const auto write = [&out](const char *data, size_t size) { return WriteAll(out, data, size); };
    bool written = true;
    Fed fed;
    if (o.csv) {
        const nodecsv::RowFormat rows(times, o.events);
        PieceExport exporter(o.disMax, Workers(),
                             [&rows](nodecsv::TextBuffer &text, const LaserNode *nodes, const int32_t *starts, int count,
                                     int64_t firstNode, int64_t byteBase) {
                                 rows.append(text, nodes, starts, count, firstNode, byteBase);
                             },
                             write);
        written = OpenOutput(out, o.output) && WriteAll(out, nodecsv::HeaderRow().data(), nodecsv::HeaderRow().size());
        if (written) {
            fed = feeder.feed(exporter);
            written = fed.written && exporter.finish();
        }
        if (times.anyCounted() && !o.baudGiven)
            Complain(QStringLiteral("%1: recorded without times: time_s counted at %2 baud, the default "
                                    "(--baud N gives the rate it was recorded at); time_utc left empty")
                         .arg(o.input)
                         .arg(o.baud));
    } else {
        // First pass: the count line comes before the values. Every part is read and checked
        // before the output is touched.
        PieceExport counter(o.disMax, Workers(), nullptr, nullptr);
        fed = feeder.feed(counter);
        if (!counter.finish() || (!fed.read && !plan->skipDamaged))
            return kFailed;
        const int64_t total = counter.nodes();
        if (total == 0) {
            Complain(QStringLiteral("%1: no data").arg(o.input));
            return kFailed;
        }
        Feeder again(*plan, false);
        again.kept = feeder.kept;
        feeder.kept.reset();
        PieceExport exporter(o.disMax, Workers(),
                             [](nodecsv::TextBuffer &text, const LaserNode *nodes, const int32_t *, int count, int64_t,
                                int64_t) {
                                 char *at = text.room(size_t(count) * exporttext::kLongestLine);
                                 text.setEnd(exporttext::PutValues(at, nodes, count));
                             },
                             write);
        written = OpenOutput(out, o.output) && exporttext::WriteHead(out, total) && again.feed(exporter).written
                  && exporter.finish();
    }
    if (written)
        written = out.flush();
    if (!written) {
        const QString name = o.output == kStandardOutput ? QStringLiteral("standard output") : o.output;
        Complain(QStringLiteral("%1: %2").arg(name, out.errorString()));
        return kFailed;
    }
    return fed.read ? kOk : kFailed;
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
