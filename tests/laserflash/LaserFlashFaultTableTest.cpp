// laserflash over every fault loader-sim can play and pairs of them, each board holding firmware
// before the run, several boards side by side in one laserflash. One promise is checked for every
// board: its verdict claims only what the simulator's memory dump shows. Bytes it calls written
// hold the image, bytes it calls erased hold FF, bytes it leaves unmentioned (or says this run
// did not touch) hold what the board held before; bytes it calls unknown ("perhaps", "may be")
// may hold anything.
#include "LoaderSimProcess.h"
#include "TempDir.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int kFlashSize = 32768;
constexpr int kXdataSize = 65536;
constexpr int kXdataImage = 768;   // the XDATA image's bytes, written from address 0
constexpr int kBoardsPerRun = 12;

// What a verdict says of each byte of an area.
enum class Claim { Unchanged, Image, Erased, Unknown };

struct Span {
    int from;
    int to; // exclusive
    Claim claim;
};

std::optional<QRegularExpressionMatch> found(const QString &text, const char *pattern)
{
    const QRegularExpressionMatch m = QRegularExpression(QString::fromLatin1(pattern)).match(text);
    return m.hasMatch() ? std::optional(m) : std::nullopt;
}

// "written only up to byte A, perhaps B": the image up to A, unknown up to B, then rest.
std::vector<Span> upTo(const QRegularExpressionMatch &m, int size, Claim rest)
{
    const int sure = m.captured(1).toInt();
    const int perhaps = m.captured(2).isEmpty() ? sure : m.captured(2).toInt();
    return {{0, sure, Claim::Image}, {sure, perhaps, Claim::Unknown}, {perhaps, size, rest}};
}

// The claims of a verdict line about the FLASH.
std::vector<Span> flashClaims(const QString &verdict, int imageSize)
{
    const bool success = verdict.contains(QLatin1String(": verified: ")) || verdict.contains(QLatin1String(": upgraded, NOT"));
    if (success || verdict.contains(QLatin1String("FLASH written and read back equal"))
        || found(verdict, "FLASH written \\(\\d+ bytes\\), not read back"))
        return {{0, imageSize, Claim::Image}, {imageSize, kFlashSize, Claim::Erased}};
    if (verdict.contains(QLatin1String("FLASH written but reads back wrong"))
        || verdict.contains(QLatin1String("the FLASH may be partly erased")))
        return {{0, kFlashSize, Claim::Unknown}};
    if (verdict.contains(QLatin1String("FLASH erased, nothing written")))
        return {{0, kFlashSize, Claim::Erased}};
    if (const auto m = found(verdict, "FLASH erased and written only up to byte (\\d+)(?:, perhaps (\\d+))?"))
        return upTo(*m, kFlashSize, Claim::Erased);
    if (const auto m = found(verdict, "FLASH erased, perhaps written up to byte (\\d+)"))
        return {{0, m->captured(1).toInt(), Claim::Unknown}, {m->captured(1).toInt(), kFlashSize, Claim::Erased}};
    return {{0, kFlashSize, Claim::Unchanged}};
}

std::vector<Span> xdataClaims(const QString &verdict)
{
    const bool success = verdict.contains(QLatin1String(": verified: ")) || verdict.contains(QLatin1String(": upgraded, NOT"));
    if (success || found(verdict, "XDATA written(?! only)"))
        return {{0, kXdataImage, Claim::Image}, {kXdataImage, kXdataSize, Claim::Unchanged}};
    if (const auto m = found(verdict, "XDATA written only up to byte (\\d+)(?:, perhaps (\\d+))?"))
        return upTo(*m, kXdataSize, Claim::Unchanged);
    if (const auto m = found(verdict, "XDATA perhaps written up to byte (\\d+)"))
        return {{0, m->captured(1).toInt(), Claim::Unknown}, {m->captured(1).toInt(), kXdataSize, Claim::Unchanged}};
    return {{0, kXdataSize, Claim::Unchanged}};
}

// The first byte where the dump contradicts the claims, as a message; empty when none does.
QString contradiction(const char *area, const std::vector<Span> &claims, const QByteArray &dump, const QByteArray &image,
                      const QByteArray &before)
{
    if (dump.size() != before.size())
        return QStringLiteral("%1: no dump").arg(QLatin1String(area));
    for (const Span &span : claims) {
        for (int i = span.from; i < span.to; ++i) {
            const char expected = span.claim == Claim::Image    ? image[i]
                                  : span.claim == Claim::Erased ? char(0xFF)
                                                                : before[i];
            if (span.claim != Claim::Unknown && dump[i] != expected)
                return QStringLiteral("%1 byte %2 is %3, the verdict says %4")
                    .arg(QLatin1String(area))
                    .arg(i)
                    .arg(uint8_t(dump[i]), 2, 16, QLatin1Char('0'))
                    .arg(span.claim == Claim::Image ? "written" : span.claim == Claim::Erased ? "erased" : "unchanged");
        }
    }
    return QString();
}

// The faults, each on its own and each pair of them. Frame numbers of --silent-after with this
// test's images: 1 the rate, 2 its test, 3-8 XDATA, 9 the erase, 10-25 FLASH, 26 EnableRead,
// 27-42 the read-back, 43 the crystal, 44 the end.
std::vector<QStringList> faultCases()
{
    const std::vector<QStringList> faults = {
        {"--fail-packet", "3"},       {"--fail-crystal"},       {"--reply-delay", "30"},
        {"--read-enable-code", "5A"}, {"--silent-after", "12"}, {"--split-answers", "3"},
        {"--fail-erase"},             {"--fail-baud"},          {"--fail-xdata-packet", "2"},
        {"--corrupt", "0x0105"},      {"--port", "0"},
    };
    std::vector<QStringList> cases = {{}, {"--fail-packet", "9"}, {"--fail-packet", "15"}, {"--fail-xdata-packet", "0"}};
    for (const int n : {0, 1, 2, 5, 8, 9, 10, 25, 26, 30, 43})
        cases.push_back({"--silent-after", QString::number(n)});
    // --corrupt makes the loader acknowledge a byte it stores wrong: only the read-back can see
    // that, so it is not paired with a fault that ends the run before the read-back (every
    // acknowledged byte would be called written, and one of them is not).
    const auto endsBeforeReadBack = [](const QStringList &fault) {
        return fault.first() == QLatin1String("--read-enable-code") || fault.first() == QLatin1String("--silent-after");
    };
    for (size_t i = 0; i < faults.size(); ++i) {
        cases.push_back(faults[i]);
        for (size_t j = i + 1; j < faults.size(); ++j) {
            const bool corrupt = faults[i].first() == QLatin1String("--corrupt") || faults[j].first() == QLatin1String("--corrupt");
            if (!corrupt || !(endsBeforeReadBack(faults[i]) || endsBeforeReadBack(faults[j])))
                cases.push_back(faults[i] + faults[j]);
        }
    }
    return cases;
}

TEST(LaserFlashFaultTable, EveryVerdictClaimsOnlyWhatTheDumpShows)
{
    TempDir dir;
    const QString settings = dir.write(QStringLiteral("mcuflash.ini"), "");
    const QByteArray flashImage = pattern(2048, 2); // two pages
    const QByteArray xdataFile = pattern(0xF400 + kXdataImage, 1);
    const QByteArray xdataImage = xdataFile.mid(0xF400);
    const QByteArray oldFlash = pattern(kFlashSize, 3);
    const QByteArray oldXdata = pattern(kXdataSize, 4);
    const QString flashPath = dir.write(QStringLiteral("flash.bin"), flashImage);
    const QString xdataPath = dir.write(QStringLiteral("xdata.bin"), xdataFile);
    QDir(dir.path()).mkpath(QStringLiteral("firmware"));
    dir.write(QStringLiteral("firmware/flash.bin"), oldFlash);
    dir.write(QStringLiteral("firmware/xdata.bin"), oldXdata);
    dir.write(QStringLiteral("firmware/ifb.bin"), QByteArray(256, char(0xFF)));
    const QString firmware = dir.file(QStringLiteral("firmware"));

    const std::vector<QStringList> cases = faultCases();
    for (size_t first = 0; first < cases.size(); first += kBoardsPerRun) {
        const size_t count = std::min<size_t>(kBoardsPerRun, cases.size() - first);
        std::vector<std::unique_ptr<LoaderSimProcess>> sims;
        QStringList ports;
        for (size_t b = 0; b < count; ++b) {
            const int com = int(b) + 1;
            const QString dump = dir.file(QStringLiteral("dump%1").arg(first + b));
            sims.push_back(std::make_unique<LoaderSimProcess>(
                cases[first + b]
                + QStringList{"--settings", settings, "--com", QString::number(com), "--dump", dump, "--load", firmware}));
            ASSERT_FALSE(sims.back()->waitReady(com).isEmpty()) << cases[first + b].join(' ').toStdString();
            ports << QStringLiteral("COM%1").arg(com);
        }
        QProcess laserflash;
        laserflash.start(QStringLiteral(LASERFLASH), QStringList{"--settings", settings, "--rate", "115200", "--crystal",
                                                                   xdataPath, flashPath}
                                                         + ports);
        ASSERT_TRUE(laserflash.waitForFinished(120000));
        const QStringList lines = QString::fromLocal8Bit(laserflash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), int(count)) << laserflash.readAllStandardError().toStdString();
        for (size_t b = 0; b < count; ++b) {
            const QString name = cases[first + b].join(' ');
            SCOPED_TRACE(name.isEmpty() ? std::string("no fault") : name.toStdString());
            ASSERT_TRUE(sims[b]->stop());
            const QString verdict = lines[int(b)];
            ASSERT_TRUE(verdict.startsWith(ports[int(b)] + QStringLiteral(": "))) << verdict.toStdString();
            const QString folder = QStringLiteral("dump%1/").arg(first + b);
            const QByteArray paddedImage = flashImage + QByteArray(kFlashSize - flashImage.size(), char(0xFF));
            const QByteArray paddedXdata = xdataImage + QByteArray(kXdataSize - kXdataImage, '\0');
            const QString flash = contradiction("FLASH", flashClaims(verdict, int(flashImage.size())),
                                                dir.read(folder + "flash.bin"), paddedImage, oldFlash);
            EXPECT_TRUE(flash.isEmpty()) << flash.toStdString() << "\n" << verdict.toStdString();
            const QString xdata =
                contradiction("XDATA", xdataClaims(verdict), dir.read(folder + "xdata.bin"), paddedXdata, oldXdata);
            EXPECT_TRUE(xdata.isEmpty()) << xdata.toStdString() << "\n" << verdict.toStdString();
        }
    }
}

} // namespace
