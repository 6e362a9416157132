/*
 * Turns upgrade files into packet images and frames: ReadUpgradeImage checks and reads a file,
 * BuildImage pads or cuts the bytes for their area and refuses images over the area's packet
 * limit, Load copies the image into an ImageTransfer, and PacketFrame builds each packet's frame
 * from it. SizeDoubt then judges the file's size so that the user can be asked before writing.
 */
#include "ImageTransfer.h"

#include <QFile>

namespace image {

namespace {

QByteArray padToPackets(const QByteArray &file)
{
    // Zero fill up to whole packets: a 300-byte file has a tail of 44, gains 84 zeros and becomes
    // 384 bytes, 3 packets.
    const int tail = int(file.size() % loader::kPacketSize);
    return tail == 0 ? file : file + QByteArray(loader::kPacketSize - tail, '\0');
}

QByteArray xdataImage(const QByteArray &file)
{
    // Bytes past the file's end are missing from the cut, so the zero fill always makes 768.
    QByteArray bytes = file.mid(kXdataOffset, kXdataPackets * loader::kPacketSize);
    bytes.append(QByteArray(kXdataPackets * loader::kPacketSize - bytes.size(), '\0'));
    return bytes;
}

} // namespace

ImageBuild BuildImage(loader::Area area, const QByteArray &file)
{
    switch (area) {
    case loader::Area::Xdata:
        return {PacketImage{xdataImage(file), loader::code::WriteMem, area}, {}};
    case loader::Area::Ifb: {
        const PacketImage ifb{padToPackets(file), loader::code::ProgramMem, area};
        // A 257-byte IFB file pads to 384 bytes, 3 packets, and is refused.
        if (ifb.PacketCount() > kMaxIfbPackets)
            return {std::nullopt, QStringLiteral("IFB数据不应大于256个字节！")};
        return {ifb, {}};
    }
    case loader::Area::Flash:
        break;
    }
    const PacketImage flash{padToPackets(file), loader::code::ProgramMem, area};
    // 512 packets of 128 bytes are the 65536 bytes that 16-bit addresses reach.
    if (flash.PacketCount() > kMaxPackets)
        return {std::nullopt, QStringLiteral("Flash数据不应大于65536个字节！")};
    return {flash, {}};
}

UpgradeImage ReadUpgradeImage(loader::Area area, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, 0, QStringLiteral("无法读取：") + file.errorString()};
    const qint64 size = file.size();
    const bool xdata = area == loader::Area::Xdata;
    const qint64 limit = xdata ? kMaxXdataFile : kMaxFlashFile;
    if (size == 0)
        return {std::nullopt, size, QStringLiteral("是空文件")};
    if (size > limit)
        return {std::nullopt, size, QStringLiteral("大于") + QString::number(limit) + QStringLiteral("个字节")};
    // A XDATA file ending at or before 0xF400 has no byte in the window.
    if (xdata && size <= kXdataOffset)
        return {std::nullopt, size, QStringLiteral("不含0xF400之后的Xdata数据")};
    if (xdata && !file.seek(kXdataOffset))
        return {std::nullopt, size, QStringLiteral("无法读取：") + file.errorString()};
    // For XDATA at most 768 bytes are read and fewer are accepted; FLASH and IFB must read the
    // whole file.
    const QByteArray bytes = file.read(xdata ? kXdataPackets * loader::kPacketSize : size);
    if (file.error() != QFileDevice::NoError || (!xdata && bytes.size() != size))
        return {std::nullopt, size, QStringLiteral("无法读取：") + file.errorString()};
    // The XDATA image is the window from 0xF400: the bytes read are placed at its start.
    const QByteArray content = xdata ? QByteArray(kXdataOffset, '\0') + bytes : bytes;
    return {BuildImage(area, content).image, size, QString()};
}

} // namespace image

void ImageTransfer::Load(const image::PacketImage &image)
{
    Image = image.bytes;
    PacketIndex = 0;
    PacketCount = image.PacketCount();
    PacketCode = image.code;
    PacketArea = uint8_t(image.area);
}

QByteArray ImageTransfer::PacketFrame(int k) const
{
    // The address fits 16 bits for every allowed packet: packet 511 goes to 65408.
    const uint16_t address = uint16_t(k * loader::kPacketSize);
    QByteArray parameters;
    parameters.append(char(PacketArea));
    parameters.append(char(address >> 8));
    parameters.append(char(address & 0xFF));
    parameters.append(char(loader::kPacketSize));
    parameters.append(Image.mid(k * loader::kPacketSize, loader::kPacketSize));
    return loader::BuildFrame(PacketCode, parameters);
}

namespace image {

QString SizeDoubt(loader::Area area, const UpgradeImage &image)
{
    // Under 8 packets of 128 bytes, one 1024-byte page.
    if (area == loader::Area::Flash && image.fileSize < qint64(kPacketsPerPage) * loader::kPacketSize)
        return QStringLiteral("Flash文件只有") + QString::number(image.fileSize)
               + QStringLiteral("字节，不到一个PAGE（1024字节），不像是完整的固件。");
    // The window ends at 0xF400 + 768 = 63232: a 62500-byte file supplies 36 bytes and the rest
    // are zeros.
    const qint64 xdataEnd = kXdataOffset + qint64(kXdataPackets) * loader::kPacketSize;
    if (area == loader::Area::Xdata && image.fileSize < xdataEnd)
        return QStringLiteral("Xdata文件只有") + QString::number(image.fileSize) + QStringLiteral("字节，Xdata的768字节中只有")
               + QString::number(image.fileSize - kXdataOffset) + QStringLiteral("字节来自文件，其余写入0。");
    return QString();
}

} // namespace image
