// The images the tool writes to the loader's memory and the transfer of their 128-byte packets.
// A file becomes an image by its area: FLASH and IFB images are the file filled up with zero
// bytes to whole packets, a XDATA image is always the 768 bytes from file offset 0xF400. Packet k
// goes to address k * 128; the next packet goes out only when the loader has acknowledged the
// one before, so the transfer keeps the packet in flight.
#pragma once

#include "LoaderFrames.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace image {

constexpr int kMaxPackets = 512;      // 16-bit addresses: 65536 bytes
constexpr int kMaxIfbPackets = 2;     // 256 bytes
constexpr int kXdataOffset = 0xF400;  // where the XDATA image starts in its file
constexpr int kXdataPackets = 6;      // 768 bytes
constexpr int kPacketsPerPage = 8;    // 1024-byte FLASH pages

// An image cut into packets, with the code and area its packet frames carry.
struct PacketImage {
    QByteArray bytes; // a whole number of packets
    uint8_t code = 0; // 0x06 for FLASH and IFB, 0x04 for XDATA
    loader::Area area = loader::Area::Flash;
    int32_t PacketCount() const { return int32_t(bytes.size() / loader::kPacketSize); }
};

// The image of a file for an area, or the log line that says why the file cannot be written.
struct ImageBuild {
    std::optional<PacketImage> image;
    QString refusal;
};
ImageBuild BuildImage(loader::Area area, const QByteArray &file);

// An image for the one-key upgrade, read from its file before anything is sent: the file must
// be readable and not empty; a XDATA file must reach beyond 0xF400 and fit the 16-bit XDATA
// space (only its 768 bytes from 0xF400 are read), a FLASH file must fit the 32 pages of FLASH.
struct UpgradeImage {
    std::optional<PacketImage> image;
    qint64 fileSize = 0;
    QString problem; // why the file cannot be used (empty when it can)
};
constexpr qint64 kMaxXdataFile = 65536;
constexpr qint64 kMaxFlashFile = qint64(loader::kPageCount) * kPacketsPerPage * loader::kPacketSize;
UpgradeImage ReadUpgradeImage(loader::Area area, const QString &path);
// Why a usable image looks too small for its area to be a firmware (a FLASH file under one page,
// a XDATA file that ends before the 768 bytes from 0xF400), as a sentence for the user; empty
// when it does not. The user is asked before such an image is written.
QString SizeDoubt(loader::Area area, const UpgradeImage &image);

// The 1024-byte FLASH page that holds packet k.
constexpr int PageOfPacket(int packet) { return packet / kPacketsPerPage; }

} // namespace image

// The image being written and the packet in flight. The image stays after the transfer, for the
// comparison with data read back; the next transfer replaces it.
struct ImageTransfer {
    QByteArray Image;
    int32_t PacketIndex = 0; // packet in flight, 0-based; counts acknowledgements
    int32_t PacketCount = 0;
    uint8_t PacketCode = 0;
    uint8_t PacketArea = 0;

    // Takes the image and starts at its first packet.
    void Load(const image::PacketImage &image);
    // The 136-byte frame of packet k (0 <= k < PacketCount): code, area, address k * 128, 128
    // data bytes.
    QByteArray PacketFrame(int k) const;
};
