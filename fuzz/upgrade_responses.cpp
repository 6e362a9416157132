// mcuflash's one-key upgrade on any sequence of received chunks: each chunk is one length byte
// and that many bytes, handed to the upgrade state machine, which validates and classifies it
// against the answer its state expects. The tool's side loads the images and checks that every
// packet, page and baud index the machine asks for is one the tool can send.
#include "ImageTransfer.h"
#include "LoaderFrames.h"
#include "LoaderLink.h"
#include "UpgradeMachine.h"

#include <algorithm>
#include <cstdlib>

namespace {

image::PacketImage Image(int packets, uint8_t code, loader::Area area)
{
    return image::PacketImage{QByteArray(packets * loader::kPacketSize, '\x33'), code, area};
}

class CheckingSteps : public UpgradeSteps {
public:
    CheckingSteps(ImageTransfer &transfer, LoaderLink &link) : transfer_(transfer), link_(link) {}

    void AddLog(const QString &) override {}
    void StopSyncBytes() override {}
    void SendSetBaud(int) override {}
    void FollowLoaderBaud(int baudIndex, int closedMs) override
    {
        if (!loader::BaudRateOfIndex(baudIndex) || closedMs < 0)
            std::abort();
    }
    void Pause(int ms) override
    {
        if (ms < 0)
            std::abort();
    }
    void SendTestBaud() override {}
    void WriteXdataImage() override { Start(Image(image::kXdataPackets, loader::code::WriteMem, loader::Area::Xdata)); }
    void SendEraseFlash() override {}
    void WriteFlashImage() override { Start(Image(20, loader::code::ProgramMem, loader::Area::Flash)); }
    void SendErasePage(int page) override { loader::ErasePageFrame(page); }
    // As the tool does: past the last packet the transfer ends.
    void SendPacket(int k) override
    {
        if (k < 0)
            std::abort();
        if (k >= transfer_.PacketCount)
            link_.Writing = false;
        else if (transfer_.PacketFrame(k).size() != loader::kPacketSize + 8)
            std::abort();
    }
    void SendVerifyCrystal() override {}
    void SendEndUpgrade() override {}
    void SendEnableRead() override {}
    // The read-back asks only for packets of the image written.
    void SendReadBack(int packet) override
    {
        if (packet < 0 || packet >= transfer_.PacketCount)
            std::abort();
    }
    bool CrystalCheck() const override { return crystalCheck; }
    bool VerifyAfterWrite() const override { return verifyAfterWrite; }
    void UpgradeEnded(bool, const QString &) override {}

    bool crystalCheck = false;
    bool verifyAfterWrite = false;

private:
    void Start(const image::PacketImage &image)
    {
        transfer_.Load(image);
        link_.Writing = true;
        SendPacket(0);
    }

    ImageTransfer &transfer_;
    LoaderLink &link_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    ImageTransfer transfer;
    LoaderLink link;
    CheckingSteps steps(transfer, link);
    steps.crystalCheck = data[0] & 0x01;
    steps.verifyAfterWrite = data[0] & 0x02;
    UpgradeMachine machine(steps, transfer, link);
    for (size_t at = 1; at < size;) {
        const size_t n = std::min<size_t>(data[at], size - at - 1);
        machine.HandleResponse(QByteArray(reinterpret_cast<const char *>(data + at + 1), qsizetype(n)));
        at += n + 1;
    }
    return 0;
}
