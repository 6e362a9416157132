/*
 * Checks both upgrade image files before any port is opened, and turns each failure into a single
 * English refusal. ReadImages reads the XDATA file first and the FLASH file second, and stops at
 * the first refusal. For each file, readImage first runs the file-system checks of problemOf. Only
 * a file that passes them is read with image::ReadUpgradeImage. A read image that image::SizeDoubt
 * questions is then refused, because nobody is there to answer the question. Each refusal starts
 * with the area name and the path.
 */
#include "Images.h"

#include <QFileInfo>

namespace laserflash {

namespace {

// The bytes an XDATA image holds from kXdataOffset, quoted when a file ends before them.
constexpr int kXdataBytes = image::kXdataPackets * loader::kPacketSize;
constexpr int kPageBytes = image::kPacketsPerPage * loader::kPacketSize;

// "1 byte", "2 bytes".
QString bytesText(qint64 count)
{
    return count == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(count);
}

// Why the file cannot be the image of the area, in English; empty when it can. The limits are
// those of the window's upgrade.
QString problemOf(loader::Area area, const QFileInfo &file)
{
    const bool xdata = area == loader::Area::Xdata;
    if (!file.exists())
        return QStringLiteral("no such file");
    if (!file.isFile())
        return QStringLiteral("not a file");
    if (!file.isReadable())
        return QStringLiteral("not readable");
    const qint64 size = file.size();
    const qint64 limit = xdata ? image::kMaxXdataFile : image::kMaxFlashFile;
    if (size == 0)
        return QStringLiteral("empty");
    if (size > limit)
        return QStringLiteral("%1, more than the %2 bytes of its area").arg(bytesText(size)).arg(limit);
    // A file of exactly kXdataOffset bytes is refused too, since it has no byte at the offset
    // itself.
    if (xdata && size <= image::kXdataOffset)
        return QStringLiteral("%1, nothing from 0x%2 on, where the XDATA image starts")
            .arg(bytesText(size))
            .arg(image::kXdataOffset, 0, 16);
    return QString();
}

// The window asks before writing such an image; here it is refused, with the reason.
QString doubtOf(loader::Area area, const image::UpgradeImage &read)
{
    // Only whether SizeDoubt objects is used. Its text is replaced by one that quotes the sizes.
    if (image::SizeDoubt(area, read).isEmpty())
        return QString();
    if (area == loader::Area::Xdata)
        return QStringLiteral("%1, ends before the %2 bytes from 0x%3 that the XDATA image holds")
            .arg(bytesText(read.fileSize))
            .arg(kXdataBytes)
            .arg(image::kXdataOffset, 0, 16);
    return QStringLiteral("%1, less than one %2-byte page, yet the whole FLASH would be erased for it")
        .arg(bytesText(read.fileSize))
        .arg(kPageBytes);
}

std::optional<image::UpgradeImage> readImage(loader::Area area, const QString &path, QString &refusal)
{
    const QString name = area == loader::Area::Xdata ? QStringLiteral("XDATA") : QStringLiteral("FLASH");
    QString problem = problemOf(area, QFileInfo(path));
    image::UpgradeImage read;
    if (problem.isEmpty()) {
        read = image::ReadUpgradeImage(area, path);
        // A read that yields no image passes on the reader's own problem. A read that yields an
        // image can still be refused by doubtOf.
        problem = read.image ? doubtOf(area, read) : read.problem;
    }
    if (problem.isEmpty())
        return read;
    // For example "XDATA image a.bin: empty". The caller sees refusal only when nullopt is
    // returned.
    refusal = QStringLiteral("%1 image %2: %3").arg(name, path, problem);
    return std::nullopt;
}

} // namespace

ImageCheck ReadImages(const QString &xdataPath, const QString &flashPath)
{
    QString refusal;
    const auto xdata = readImage(loader::Area::Xdata, xdataPath, refusal);
    if (!xdata)
        return {std::nullopt, refusal};
    const auto flash = readImage(loader::Area::Flash, flashPath, refusal);
    if (!flash)
        return {std::nullopt, refusal};
    return {UpgradeImages{*xdata, *flash}, QString()};
}

} // namespace laserflash
