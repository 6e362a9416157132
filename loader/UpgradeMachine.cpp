#include "UpgradeMachine.h"

#include "LoaderFrames.h"
#include "Tick.h"

namespace {

constexpr int kClosedForBaudMs = 5;
constexpr int kBeforeTestMs = 20;
constexpr int kAfterTestMs = 10;
constexpr int32_t kTestStreamLength = 255; // positions of the test stream that must arrive
constexpr int kReadReplyHeader = 6;        // FF Len 82 Status and two bytes before the data
constexpr uint8_t kXdataState = 3;         // from here on the loader's memory is being written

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
    EnablingRead = false;
    VerifyPacket = -1;
    Running = true;
    runStartTick_ = tick::now();
    retries_ = 0;
    pageRewrites_ = 0;
    rewritePage_ = -1;
}

void UpgradeMachine::HandleResponse(const QByteArray &chunk)
{
    if (!Running)
        return; // a run that has ended waits for nothing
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

QString UpgradeMachine::StepName() const
{
    switch (UpgradeState) {
    case 0: return QStringLiteral("握手");
    case 1: return QStringLiteral("设置MCU波特率");
    case 2: return QStringLiteral("测试波特率");
    case 3: return ErasingPage ? QStringLiteral("写Xdata（擦除PAGE）") : QStringLiteral("写Xdata");
    case 4: return QStringLiteral("擦除Flash");
    case 5:
        if (ErasingPage)
            return QStringLiteral("写Flash（擦除PAGE）");
        return VerifyPacket >= 0 || EnablingRead ? QStringLiteral("校验Flash") : QStringLiteral("写Flash");
    case 6: return steps_.CrystalCheck() ? QStringLiteral("晶振校验") : QStringLiteral("升级结束");
    case 7: return QStringLiteral("升级结束");
    default: return QStringLiteral("升级结束");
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

// Index 0 ("auto") in the reply: the loader keeps the rate it runs at, so the port stays as it
// is. An index beyond the list names no rate and ends the run.
void UpgradeMachine::BaudSet(const QByteArray &chunk)
{
    if (!isGood(chunk, loader::code::BaudReply, 6))
        return;
    if (at(chunk, 3) != 0) {
        steps_.AddLog(QStringLiteral("MCU:BaudRate set error!"));
        Fail(QStringLiteral("MCU拒绝了该波特率"));
        return;
    }
    const int index = at(chunk, 4);
    if (index != 0 && !loader::BaudRateOfIndex(index)) {
        steps_.AddLog(QStringLiteral("MCU:BaudRate set error! index ") + QString::number(index)
                      + QStringLiteral(" names no rate"));
        Fail(QStringLiteral("MCU的应答中的波特率序号无效"));
        return;
    }
    steps_.AddLog(QStringLiteral("MCU:BaudRate set Successfully!"));
    if (index != 0)
        steps_.FollowLoaderBaud(index, kClosedForBaudMs);
    if (!Running)
        return; // the port did not open again
    UpgradeState = 2;
    retries_ = 0;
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
        Fail(QStringLiteral("MCU报告擦除失败"));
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
    if (EnablingRead || VerifyPacket >= 0) {
        ReadBackAnswered(chunk);
        return;
    }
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
    if (steps_.VerifyAfterWrite())
        StartReadBack();
    else
        FlashVerified();
}

void UpgradeMachine::StartReadBack()
{
    steps_.AddLog(QStringLiteral("PC :校验：读回Flash并比较"));
    EnablingRead = true;
    retries_ = 0;
    steps_.SendEnableRead();
}

// The reply to EnableRead, then one ReadReply per packet, compared with the image whole.
void UpgradeMachine::ReadBackAnswered(const QByteArray &chunk)
{
    if (EnablingRead) {
        if (!isGoodAck(chunk))
            return;
        if (at(chunk, 3) != 0) {
            Fail(QStringLiteral("MCU拒绝读数据（使能读失败，请检查ReadEnableCode）"));
            return;
        }
        EnablingRead = false;
        VerifyPacket = 0;
        steps_.SendReadBack(VerifyPacket);
        return;
    }
    const bool reply = chunk.size() > kReadReplyHeader && loader::IsValidFrame(chunk)
                       && chunk.size() == at(chunk, 1) + 3 && at(chunk, 2) == loader::code::ReadReply;
    if (!reply)
        return;
    if (at(chunk, 3) != 0) {
        Fail(QStringLiteral("MCU报告读数据失败（第") + QString::number(VerifyPacket) + QStringLiteral("包）"));
        return;
    }
    const int start = VerifyPacket * loader::kPacketSize;
    const QByteArray expected = transfer_.Image.mid(start, loader::kPacketSize);
    const QByteArray data = chunk.mid(kReadReplyHeader, chunk.size() - kReadReplyHeader - 1);
    for (int i = 0; i < expected.size(); ++i) {
        if (i >= data.size() || data[i] != expected[i]) {
            const QString address = QStringLiteral("0x") + QStringLiteral("%1").arg(start + i, 4, 16, QLatin1Char('0')).toUpper();
            Fail(QStringLiteral("读回的数据与写入的不符，第一个不同的地址是 ") + address);
            return;
        }
    }
    retries_ = 0;
    if (++VerifyPacket < transfer_.PacketCount) {
        steps_.SendReadBack(VerifyPacket);
        return;
    }
    VerifyPacket = -1;
    steps_.AddLog(QStringLiteral("PC :校验成功：读回的Flash与写入的数据相符"));
    FlashVerified();
}

void UpgradeMachine::FlashVerified()
{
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
        Fail(QStringLiteral("MCU报告晶振校验失败"));
        return;
    }
    steps_.AddLog(QStringLiteral("MCU:Crystal Oscillator Verify ok!"));
    UpgradeState = 7;
    steps_.SendEndUpgrade();
}

void UpgradeMachine::Finish(const QByteArray &chunk)
{
    const bool success = showsSuccess(chunk);
    const QString elapsed = ElapsedLine(Elapsed());
    steps_.AddLog(success ? QStringLiteral("MCU:升级成功!") : QStringLiteral("MCU:升级失败!"));
    steps_.AddLog(elapsed);
    UpgradeState = kFinished;
    Running = false;
    steps_.UpgradeEnded(success, success ? QStringLiteral("升级成功！") + elapsed
                                         : QStringLiteral("升级失败！MCU对升级结束的应答不是成功帧。") + elapsed);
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
// from its first packet. A page the erase command cannot name, or one that keeps failing, ends
// the run.
void UpgradeMachine::RecoverPage(const QString &failLine)
{
    const int page = image::PageOfPacket(transfer_.PacketIndex);
    steps_.AddLog(failLine + QString::number(page));
    if (page >= loader::kPageCount) {
        steps_.AddLog(QStringLiteral("MUC:Erase error！PAGE ") + QString::number(page + 1)
                      + QStringLiteral(" is beyond the FLASH"));
        Fail(QStringLiteral("PAGE ") + QString::number(page + 1) + QStringLiteral(" 超出了Flash"));
        return;
    }
    pageRewrites_ = page == rewritePage_ ? pageRewrites_ + 1 : 1;
    rewritePage_ = page;
    if (pageRewrites_ > kMaxPageRewrites) {
        Fail(QStringLiteral("PAGE ") + QString::number(page + 1) + QStringLiteral(" 重写") + QString::number(kMaxPageRewrites)
             + QStringLiteral("次仍然失败"));
        return;
    }
    transfer_.PacketIndex = page * image::kPacketsPerPage;
    ErasingPage = true;
    steps_.SendErasePage(page);
}

// The answer to the page erase: the page's packets go out again, or the run ends here.
void UpgradeMachine::PageErased(uint8_t status)
{
    if (status != 0) {
        steps_.AddLog(QStringLiteral("MUC:Erase error！"));
        Fail(QStringLiteral("MCU报告擦除PAGE失败"));
        return;
    }
    ErasingPage = false;
    steps_.SendPacket(transfer_.PacketIndex);
}

// Resending the baud test or a read cannot change the loader's memory; every other step is not
// repeated blindly.
void UpgradeMachine::TimedOut()
{
    if (!Running)
        return;
    const QString step = StepName();
    const bool repeatable = UpgradeState == 2 || (UpgradeState == 5 && (EnablingRead || VerifyPacket >= 0));
    if (repeatable && retries_ < kMaxRetries) {
        ++retries_;
        steps_.AddLog(QStringLiteral("PC :") + step + QStringLiteral("无应答，重试第") + QString::number(retries_)
                      + QStringLiteral("次"));
        if (UpgradeState == 2) {
            TestCount = 0;
            steps_.SendTestBaud();
        } else if (EnablingRead) {
            steps_.SendEnableRead();
        } else {
            steps_.SendReadBack(VerifyPacket);
        }
        return;
    }
    Fail(QStringLiteral("MCU无应答（超时）"));
}

void UpgradeMachine::Abort(const QString &reason)
{
    if (Running)
        Fail(reason);
}

void UpgradeMachine::Fail(const QString &reason)
{
    QString where = StepName();
    const bool packets = (UpgradeState == 3 || UpgradeState == 5) && !EnablingRead && VerifyPacket < 0;
    if (packets)
        where += QStringLiteral("，第") + QString::number(transfer_.PacketIndex) + QStringLiteral("包/共")
                 + QString::number(transfer_.PacketCount) + QStringLiteral("包");
    else if (VerifyPacket >= 0)
        where += QStringLiteral("，第") + QString::number(VerifyPacket) + QStringLiteral("包");
    const QString memory = UpgradeState >= kXdataState
                               ? QStringLiteral("MCU的存储器已被部分写入，必须重新运行升级！")
                               : QStringLiteral("MCU的存储器未被改动。");
    const QString line = QStringLiteral("升级失败：") + reason + QStringLiteral("（步骤：") + where + QStringLiteral("）；")
                         + memory;
    const QString elapsed = ElapsedLine(Elapsed());
    steps_.AddLog(line);
    steps_.AddLog(elapsed);
    Running = false;
    ErasingPage = false;
    EnablingRead = false;
    VerifyPacket = -1;
    steps_.UpgradeEnded(false, line + QLatin1Char('\n') + elapsed);
}

// From the handshake's confirmation on, as the time line always counted; before it, from the start.
uint32_t UpgradeMachine::Elapsed() const
{
    return tick::now() - (UpgradeState >= 1 ? UpgradeStartTick : runStartTick_);
}
