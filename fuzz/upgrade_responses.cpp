// mcuflash's one-key upgrade on any sequence of received pieces: each piece is one length byte
// and that many bytes, handed to the run, which puts answers together and reads them against
// the answer its step expects. The run's clock is a manual one and its pauses cost nothing (no
// timer fires either: nothing runs the event loop), so thousands of inputs go through a second. The line checks that everything the run writes is a sync byte or
// a well-formed frame, that the read-back asks only for packets of the image written, and that
// every rate it switches to is one the tool can set.
#include "ImageTransfer.h"
#include "LoaderFrames.h"
#include "Tick.h"
#include "UpgradeRun.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>

namespace {

image::UpgradeImage Image(int packets, uint8_t code, loader::Area area)
{
    image::UpgradeImage loaded;
    loaded.image = image::PacketImage{QByteArray(packets * loader::kPacketSize, '\x33'), code, area};
    loaded.fileSize = packets * loader::kPacketSize;
    return loaded;
}

constexpr int kFlashPackets = 20;

class CheckingLine : public UpgradeLine {
public:
    bool Write(const QByteArray &bytes, Outgoing kind) override
    {
        if (kind == Outgoing::Sync ? bytes.size() != 1 : !loader::IsWholeFrame(bytes))
            std::abort();
        const bool readMem = kind == Outgoing::Command && uint8_t(bytes[2]) == loader::code::ReadMem;
        if (readMem && (uint8_t(bytes[4]) * 256 + uint8_t(bytes[5])) / loader::kPacketSize >= kFlashPackets)
            std::abort();
        return true;
    }
    int BaudRate() const override { return rate; }
    QStringList OtherOpeners() const override { return {}; }
    void Pause(int) override {} // the run's pauses cost no time here
    bool Reopen(int baudRate, int closedMs) override
    {
        if (baudRate <= 0 || closedMs < 0)
            std::abort();
        rate = baudRate;
        return true;
    }
    int rate = 9600;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "upgrade_responses";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static ManualTick clock(1000);
    if (size < 1)
        return 0;
    CheckingLine line;
    UpgradeRun run(line);
    UpgradeSettings settings;
    settings.xdata = Image(image::kXdataPackets, loader::code::WriteMem, loader::Area::Xdata);
    settings.flash = Image(kFlashPackets, loader::code::ProgramMem, loader::Area::Flash);
    settings.crystal = data[0] & 0x01;
    settings.verify = data[0] & 0x02;
    settings.baudIndex = data[0] >> 4;
    QObject::connect(&run, &UpgradeRun::Question, &run, [&run] { run.Answer(true); });
    run.Start(settings);
    for (size_t at = 1; at < size;) {
        const size_t n = std::min<size_t>(data[at], size - at - 1);
        run.Receive(QByteArray(reinterpret_cast<const char *>(data + at + 1), qsizetype(n)));
        clock.advance(10);
        at += n + 1;
    }
    return 0;
}
