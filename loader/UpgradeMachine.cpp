#include "UpgradeMachine.h"

#include "LoaderFrames.h"
#include "Tick.h"

namespace {

constexpr int kClosedForBaudMs = 5;
constexpr int kBeforeTestMs = 20;
constexpr int kAfterTestMs = 10;
constexpr int32_t kTestStreamLength = 255; // positions of the test stream that must arrive

uint8_t at(const QByteArray &chunk, int i)
{
    return uint8_t(chunk[i]);
}

// A valid frame, as long as its Len says, with that code and at least minLength bytes.
bool isGood(const QByteArray &chunk, uint8_t code, int minLength)
{
    return chunk.size() >= minLength && loader::IsValidFrame(chunk) && chunk.size() == at(chunk, 1) + 3
           && at(chunk, 2) == code;
}

bool isGoodAck(const QByteArray &chunk)
{
    return isGood(chunk, loader::code::Ack, 5);
}

bool showsSuccess(const QByteArray &chunk)
{
    return chunk.startsWith(loader::SuccessFrame());
}

} // namespace

UpgradeMachine::UpgradeMachine(UpgradeSteps &steps, ImageTransfer &transfer, const LoaderLink &link)
    : steps_(steps), transfer_(transfer), link_(link)
{
}

void UpgradeMachine::Restart()
{
    UpgradeState = 0;
    ErasingPage = false;
}

void UpgradeMachine::HandleResponse(const QByteArray &chunk)
{
    switch (UpgradeState) {
    case 0: Confirmed(chunk); break;
    case 1: BaudSet(chunk); break;
    case 2: TestStream(chunk); break;
    case 3: XdataPacket(chunk); break;
    case 4: FlashErased(chunk); break;
    case 5: FlashPacket(chunk); break;
    case 6: CrystalVerified(chunk); break;
    case 7: Finish(chunk); break;
    default: break;
    }
}

// A confirmation without a port number is taken as coming from port 0, the one limited to
// 19200 baud, so that the rate asked for is one every port can run.
void UpgradeMachine::Confirmed(const QByteArray &chunk)
{
    const auto confirm = loader::ParseConfirm(chunk);
    if (!confirm)
        return;
    steps_.StopSyncBytes();
    steps_.AddLog(QStringLiteral("MCU:ACK ok! My port num is: ")
                  + (confirm->port ? QString::number(*confirm->port) : QStringLiteral("0 (assumed)")));
    UpgradeState = 1;
    UpgradeStartTick = tick::now();
    steps_.SendSetBaud(confirm->port.value_or(0));
}

void UpgradeMachine::BaudSet(const QByteArray &chunk)
{
    if (!isGood(chunk, loader::code::BaudReply, 6))
        return;
    if (at(chunk, 3) != 0) {
        steps_.AddLog(QStringLiteral("MCU:BaudRate set error!"));
        return;
    }
    const int index = at(chunk, 4);
    if (!loader::BaudRateOfIndex(index)) {
        steps_.AddLog(QStringLiteral("MCU:BaudRate set error! index ") + QString::number(index)
                      + QStringLiteral(" names no rate"));
        return;
    }
    steps_.AddLog(QStringLiteral("MCU:BaudRate set Successfully!"));
    steps_.FollowLoaderBaud(index, kClosedForBaudMs);
    UpgradeState = 2;
    steps_.Pause(kBeforeTestMs);
    TestCount = 0;
    steps_.SendTestBaud();
    steps_.Pause(kAfterTestMs);
}

// Byte i of the stream is i modulo 256. A wrong byte is logged and ends the comparison of its
// chunk; the test has passed once the position reached is 255.
void UpgradeMachine::TestStream(const QByteArray &chunk)
{
    int32_t reached = -1;
    for (int i = 0; i < chunk.size(); ++i) {
        const int32_t position = TestCount + i;
        if (at(chunk, i) != uint8_t(position)) {
            steps_.AddLog(QStringLiteral("MCU:BaudRate test error!") + QString::number(position) + QLatin1Char(':')
                          + QString::number(TestCount));
            reached = position;
            break;
        }
    }
    TestCount += int32_t(chunk.size());
    if (reached < 0)
        reached = TestCount;
    if (reached < kTestStreamLength)
        return;
    steps_.AddLog(QStringLiteral("MCU:BaudRate test Successfully!"));
    UpgradeState = 3;
    steps_.WriteXdataImage();
}

void UpgradeMachine::XdataPacket(const QByteArray &chunk)
{
    if (!PacketAnswered(chunk, QStringLiteral("MCU:ack ok!"), QStringLiteral("MUC:wirte xdata error,Erase page ")))
        return;
    steps_.AddLog(QStringLiteral("PC :has written ") + QString::number(transfer_.PacketCount * loader::kPacketSize)
                  + QStringLiteral("bytes to Xdata."));
    UpgradeState = 4;
    steps_.SendEraseFlash();
}

void UpgradeMachine::FlashErased(const QByteArray &chunk)
{
    if (!isGoodAck(chunk))
        return;
    if (at(chunk, 3) != 0) {
        steps_.AddLog(QStringLiteral("MUC:Erase error！"));
        return;
    }
    steps_.AddLog(QStringLiteral("MCU:Erase Successfully!"));
    UpgradeState = 5;
    steps_.WriteFlashImage();
}

// The success frame that arrives, not as a whole Ack, while the last packet is in flight counts
// as that packet's Ack.
void UpgradeMachine::FlashPacket(const QByteArray &chunk)
{
    const bool lastInFlight = !ErasingPage && transfer_.PacketIndex == transfer_.PacketCount - 1;
    if (!isGoodAck(chunk) && lastInFlight && showsSuccess(chunk)) {
        steps_.AddLog(QStringLiteral("MCU:Ack ok!"));
        FlashWritten();
        return;
    }
    if (PacketAnswered(chunk, QStringLiteral("MCU:Ack ok!"), QStringLiteral("MUC:wirte flash error, Erase page ")))
        FlashWritten();
}

void UpgradeMachine::FlashWritten()
{
    steps_.AddLog(QStringLiteral("PC :has written ") + QString::number(transfer_.PacketCount * loader::kPacketSize)
                  + QStringLiteral("bytes to Flash."));
    UpgradeState = 6;
    if (steps_.CrystalCheck())
        steps_.SendVerifyCrystal();
    else
        steps_.SendEndUpgrade();
}

void UpgradeMachine::CrystalVerified(const QByteArray &chunk)
{
    if (!steps_.CrystalCheck()) {
        Finish(chunk);
        return;
    }
    if (!isGoodAck(chunk))
        return;
    if (at(chunk, 3) != 0) {
        steps_.AddLog(QStringLiteral("MUC:Crystal Oscillator Verify error!"));
        return;
    }
    steps_.AddLog(QStringLiteral("MCU:Crystal Oscillator Verify ok!"));
    UpgradeState = 7;
    steps_.SendEndUpgrade();
}

void UpgradeMachine::Finish(const QByteArray &chunk)
{
    steps_.AddLog(showsSuccess(chunk) ? QStringLiteral("MCU:升级成功!") : QStringLiteral("MCU:升级失败!"));
    steps_.AddLog(ElapsedLine(tick::now() - UpgradeStartTick));
    UpgradeState = kFinished;
}

bool UpgradeMachine::PacketAnswered(const QByteArray &chunk, const QString &okLine, const QString &failLine)
{
    if (!isGoodAck(chunk))
        return false;
    const uint8_t status = at(chunk, 3);
    if (ErasingPage) {
        PageErased(status);
        return false;
    }
    if (status != 0) {
        RecoverPage(failLine);
        return false;
    }
    steps_.AddLog(okLine);
    ++transfer_.PacketIndex;
    if (link_.Writing && transfer_.PacketIndex < transfer_.PacketCount) {
        steps_.SendPacket(transfer_.PacketIndex);
        return false;
    }
    return true;
}

// The packet in flight failed: its page is erased and, once that is acknowledged, written again
// from its first packet. A page the erase command cannot name stops the run.
void UpgradeMachine::RecoverPage(const QString &failLine)
{
    const int page = image::PageOfPacket(transfer_.PacketIndex);
    steps_.AddLog(failLine + QString::number(page));
    if (page >= loader::kPageCount) {
        steps_.AddLog(QStringLiteral("MUC:Erase error！PAGE ") + QString::number(page + 1)
                      + QStringLiteral(" is beyond the FLASH"));
        return;
    }
    transfer_.PacketIndex = page * image::kPacketsPerPage;
    ErasingPage = true;
    steps_.SendErasePage(page);
}

// The answer to the page erase: the page's packets go out again, or the run stops here.
void UpgradeMachine::PageErased(uint8_t status)
{
    if (status != 0) {
        steps_.AddLog(QStringLiteral("MUC:Erase error！"));
        return;
    }
    ErasingPage = false;
    steps_.SendPacket(transfer_.PacketIndex);
}

QString ElapsedLine(uint32_t elapsedMs)
{
    return QStringLiteral("耗时：") + QString::number(double(elapsedMs) / 1000.0, 'g', 15) + QStringLiteral("秒！");
}
