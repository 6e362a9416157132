// mcuflash's reading of what the loader sends, on any chunk: frame validation, the confirmation
// forms, the classification of chunks that are no frame, and the manual-mode response handler
// with the flags and transfer state the first input byte chooses.
#include "ImageTransfer.h"
#include "LoaderFrames.h"
#include "LoaderLink.h"
#include "ManualResponse.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t state = data[0];
    const QByteArray chunk(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const bool valid = loader::IsValidFrame(chunk);
    if (valid && (chunk.size() < 2 || uint8_t(chunk[0]) != loader::kStart))
        std::abort();
    if (!valid && NonFrameLogText(ClassifyNonFrame(chunk)).isEmpty())
        std::abort();
    if (const auto confirm = loader::ParseConfirm(chunk); confirm && confirm->port && chunk.size() != 3)
        std::abort();

    ManualFlags flags;
    flags.BaudTesting = state & 0x01;
    flags.ReadVerify = state & 0x02;
    flags.ReadStart = uint16_t((state >> 2) * 64);
    ImageTransfer transfer;
    transfer.Image = QByteArray(512, '\x5A');
    transfer.PacketIndex = state >> 6;
    const int before = transfer.PacketIndex;
    const ManualReply reply = ManualResponse(chunk, flags, transfer);
    if (transfer.PacketIndex != before + (reply.action == ManualReply::Action::PacketAcked ? 1 : 0))
        std::abort();
    if (reply.action == ManualReply::Action::FollowBaud && !loader::BaudRateOfIndex(reply.baudIndex))
        std::abort();
    return 0;
}
