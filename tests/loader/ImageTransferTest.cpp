// Images made from files for each memory area (packet counts, zero fill, the XDATA window, the
// limits) and the packet frames that carry them.
#include "HexText.h"
#include "QtPrinters.h"
#include "ImageTransfer.h"

#include <gtest/gtest.h>

namespace {

using loader::Area;

// A file whose byte i is (i * 7 + 3) modulo 251, so that no two packets look alike.
QByteArray file(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + 3) % 251);
    return bytes;
}

struct SizeCase {
    const char *name;
    Area area;
    int fileSize;
    int packets;    // 0 with a refusal
    int zeroFill;   // zero bytes at the end of the image that the file did not give
    const char *refusal;
};

} // namespace

TEST(McuImageTransfer, ImageSizesPaddingAndLimits)
{
    // Images are whole 128-byte packets: 300 bytes take 3 packets, 384 bytes, so 84 zeros are
    // added; 1000 bytes take 8, so 24. FLASH holds up to 65536 bytes and IFB 256; one byte more is
    // refused with no image.
    const SizeCase cases[] = {
        {"FLASH 300 bytes", Area::Flash, 300, 3, 84, ""},
        {"FLASH 256 bytes", Area::Flash, 256, 2, 0, ""},
        {"FLASH 1000 bytes", Area::Flash, 1000, 8, 24, ""},
        {"FLASH 1 byte", Area::Flash, 1, 1, 127, ""},
        {"FLASH empty", Area::Flash, 0, 0, 0, ""},
        {"FLASH 64 KiB", Area::Flash, 65536, 512, 0, ""},
        {"FLASH one byte over 64 KiB", Area::Flash, 65537, 0, 0, "Flash数据不应大于65536个字节！"},
        {"IFB 256 bytes", Area::Ifb, 256, 2, 0, ""},
        {"IFB 200 bytes", Area::Ifb, 200, 2, 56, ""},
        {"IFB 257 bytes", Area::Ifb, 257, 0, 0, "IFB数据不应大于256个字节！"},
    };
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = file(c.fileSize);
        const image::ImageBuild build = image::BuildImage(c.area, bytes);
        EXPECT_EQ(build.refusal, QString::fromUtf8(c.refusal));
        // Only refused rows skip the image checks; an empty FLASH file is not refused and yields
        // an image of no packets.
        if (c.packets == 0 && *c.refusal) {
            EXPECT_FALSE(build.image.has_value());
            continue;
        }
        ASSERT_TRUE(build.image.has_value());
        EXPECT_EQ(build.image->PacketCount(), c.packets);
        EXPECT_EQ(build.image->bytes, bytes + QByteArray(c.zeroFill, '\0'));
        // FLASH and IFB images carry code 0x06.
        EXPECT_EQ(build.image->code, 0x06);
        EXPECT_EQ(build.image->area, c.area);
    }
}

TEST(McuImageTransfer, XdataImageIsTheWindowFrom0xF400ZeroWhereTheFileEnds)
{
    // In each case the XDATA image is the 768 bytes from 0xF400, six packets. A file ending 100
    // bytes into the window gives those 100 bytes and 668 zeros, and a 1000-byte file gives only
    // zeros.
    const QByteArray whole = file(65536);
    const struct {
        int fileSize;
        QByteArray expected;
    } cases[] = {
        {65536, whole.mid(0xF400, 768)},
        {0xF400 + 100, whole.mid(0xF400, 100) + QByteArray(668, '\0')},
        {1000, QByteArray(768, '\0')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fileSize);
        const image::ImageBuild build = image::BuildImage(Area::Xdata, whole.left(c.fileSize));
        ASSERT_TRUE(build.image.has_value());
        EXPECT_EQ(build.image->bytes, c.expected);
        EXPECT_EQ(build.image->PacketCount(), 6);
        EXPECT_EQ(build.image->code, 0x04);
        EXPECT_EQ(build.image->area, Area::Xdata);
    }
}

TEST(McuImageTransfer, PacketFramesCarryCodeAreaAddressAndTheirSlice)
{
    const QByteArray bytes = file(65536);
    ImageTransfer transfer;
    // PacketIndex is set to 9 first so that the check below shows Load resets it.
    transfer.PacketIndex = 9;
    transfer.Load(*image::BuildImage(Area::Xdata, bytes).image);
    EXPECT_EQ(transfer.PacketIndex, 0);
    EXPECT_EQ(transfer.PacketCount, 6);
    EXPECT_EQ(transfer.PacketCode, 0x04);
    // The area byte of the frame is 2 for XDATA; the IFB header checked at the end carries 3.
    EXPECT_EQ(transfer.PacketArea, 2);
    for (int k = 0; k < 6; ++k) {
        const QByteArray frame = transfer.PacketFrame(k);
        ASSERT_EQ(frame.size(), 136);
        // Each header is FF 85, the code, the area, the packet's offset within the image as high
        // and low bytes, and 80 for 128 data bytes; one byte after the data makes 136.
        const char *headers[] = {"FF 85 04 02 00 00 80", "FF 85 04 02 00 80 80", "FF 85 04 02 01 00 80",
                                 "FF 85 04 02 01 80 80", "FF 85 04 02 02 00 80", "FF 85 04 02 02 80 80"};
        EXPECT_EQ(BytesToHex(frame.left(7)), QLatin1String(headers[k]));
        EXPECT_EQ(frame.mid(7, 128), bytes.mid(0xF400 + k * 128, 128)) << k;
        EXPECT_TRUE(loader::IsValidFrame(frame));
    }

    // A 130-byte IFB file makes two packets; the second, at offset 0x0080, holds bytes 128 and 129
    // and then 126 zeros.
    transfer.Load(*image::BuildImage(Area::Ifb, file(130)).image);
    const QByteArray last = transfer.PacketFrame(1);
    EXPECT_EQ(BytesToHex(last.left(7)), QStringLiteral("FF 85 06 03 00 80 80"));
    EXPECT_EQ(last.mid(7, 128), file(130).mid(128) + QByteArray(126, '\0'));
}

TEST(McuImageTransfer, PagesHoldEightPackets)
{
    // A page is eight packets: packet 7 is on page 0, packet 8 on page 1 and packet 255 on page
    // 31.
    const std::pair<int, int> cases[] = {{0, 0}, {7, 0}, {8, 1}, {11, 1}, {255, 31}, {256, 32}};
    for (const auto &[packet, page] : cases)
        EXPECT_EQ(image::PageOfPacket(packet), page) << packet;
}
