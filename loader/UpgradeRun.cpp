#include "UpgradeRun.h"

#include "AnswerTimeout.h"
#include "FrameJoiner.h"
#include "LoaderFrames.h"
#include "Tick.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace {

constexpr int kSyncIntervalMs = 10;
constexpr int kClosedForBaudMs = 5;
constexpr int kBeforeTestMs = 20;
constexpr int kAfterTestMs = 10;
constexpr int32_t kTestStreamLength = 255; // positions of the test stream that must arrive
constexpr int kReadReplyHeader = 6;        // FF Len 82 Status and two bytes before the data
constexpr int kPort0MaxBaudIndex = 5;      // 19200: the most the loader's port 0 runs
// Bytes still arriving keep the wait alive this long after each of them, and all of them
// together at most this many times the frame's own wait.
constexpr int kArrivingMs = loader::kAnswerMarginMs;
constexpr int kMaxWaitFactor = 8;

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

// The answer that lets the next image packet go: a whole Ack with status 0.
bool isOkAck(const QByteArray &chunk)
{
    return isGoodAck(chunk) && at(chunk, 3) == 0;
}

bool showsSuccess(const QByteArray &chunk)
{
    return chunk.startsWith(loader::SuccessFrame());
}

} // namespace

struct UpgradeRun::State {
    State(UpgradeRun &owner, UpgradeLine &l) : q(owner), line(l) {}

    UpgradeRun &q;
    UpgradeLine &line;
    UpgradeSettings settings;
    DeviceMemory memory;
    std::optional<UpgradeVerdict> verdict;
    ImageTransfer transfer;
    UpgradeStep step = UpgradeStep::Idle;
    bool running = false;

    // Steps of packets and the read-back
    bool erasingPage = false;   // a failed FLASH packet's page is being erased
    bool enablingRead = false;  // the read-back waits for EnableRead's Ack
    int32_t verifyPacket = -1;  // packet being read back (-1: none)
    int readsUnanswered = 0;    // reads of verifyPacket sent and not answered yet
    bool readBackMatched = false; // verifyPacket was answered and matched; another read may be answered yet
    int32_t testCount = 0;      // bytes of the test stream received so far
    int retries = 0;            // resends of the step in progress
    int pageRewrites = 0;
    int rewritePage = -1;
    int xdataResends = 0;

    // Time
    uint32_t runStartTick = 0;
    uint32_t confirmTick = 0;
    QTimer syncTimer;
    QTimer answerTimer;    // the wait for the answer to the last frame sent
    QTimer confirmTimer;   // the wait for the rest of the confirmation
    QElapsedTimer confirmClock; // since the confirmation's first byte
    QElapsedTimer waitClock;
    int waitMs = 0;        // the frame's own wait
    int pausedMs = -1;     // what was left of the wait when a question paused it (-1: none)

    // The next image packet, armed on the line (empty: none)
    QByteArray armedFrame;
    int armedEnd = 0; // the end of its bytes in its area

    // Received bytes
    FrameJoiner joiner;
    QByteArray confirmBytes; // the confirmation so far, put together before it is read
    uint8_t syncByte = 0x00; // the next sync byte: a handshake goes on from here

    // Questions
    bool asking = false;
    bool inQuestion = false;                // the question's signal is being emitted
    std::optional<bool> earlyAnswer;        // answered while still being asked
    std::function<void(bool)> afterAnswer;

    void start(const UpgradeSettings &given);
    void beginHandshake();
    void receive(const QByteArray &bytes);
    void handle(const QByteArray &chunk);
    void extendWait();
    void ask(const UpgradeQuestion &question, std::function<void(bool)> then);
    void answered(bool yes);

    // Steps
    void syncTick();
    void confirmBytesArrived(const QByteArray &bytes);
    void confirmed(std::optional<uint8_t> port);
    void sendSetBaud();
    void baudSet(const QByteArray &chunk);
    void sendTestBaud();
    void testStream(const QByteArray &chunk);
    void writeImage(const image::UpgradeImage &loaded, UpgradeStep packetStep, const QString &logText);
    void sendPacket(int k);
    void xdataPacket(const QByteArray &chunk);
    void sendEraseFlash();
    void flashErased(const QByteArray &chunk);
    void flashPacket(const QByteArray &chunk);
    void recoverPage();
    void pageErased();
    void flashWritten();
    void sendEnableRead();
    void sendReadBack(int packet);
    void readBackAnswered(const QByteArray &chunk);
    void readBackNext();
    void flashChecked();
    void crystalVerified(const QByteArray &chunk);
    void finish(const QByteArray &chunk);
    void timedOut();

    // Line and log
    bool write(const QByteArray &bytes, Outgoing kind);
    bool takeArmed();
    bool sendCommand(const QByteArray &frame, const QString &logText);
    void expectAnswer(const QByteArray &frame);
    void log(const QString &text) { emit q.LogLine(text); }
    void showProgress();
    void enter(UpgradeStep next);

    // End
    QString stepText() const;
    bool acknowledged(const QByteArray &chunk, const QString &errorLog, UpgradeVerdict::Failure failure, int figure = 0);
    void fail(UpgradeVerdict::Failure failure, int figure = 0, const QString &detail = QString());
    void succeed();
    void end(UpgradeVerdict result);
    void stopTimers();
    uint32_t elapsed() const;
};

UpgradeRun::UpgradeRun(UpgradeLine &line, QObject *parent) : QObject(parent), d_(std::make_unique<State>(*this, line))
{
    d_->syncTimer.setInterval(kSyncIntervalMs);
    d_->syncTimer.setTimerType(Qt::PreciseTimer);
    d_->answerTimer.setSingleShot(true);
    d_->confirmTimer.setSingleShot(true);
    connect(&d_->syncTimer, &QTimer::timeout, this, [this] { d_->syncTick(); });
    connect(&d_->answerTimer, &QTimer::timeout, this, [this] { d_->timedOut(); });
    connect(&d_->confirmTimer, &QTimer::timeout, this, [this] { d_->confirmed(std::nullopt); });
}

UpgradeRun::~UpgradeRun() = default;

bool UpgradeRun::Start(const UpgradeSettings &settings)
{
    if (d_->running || !settings.xdata.image || !settings.flash.image)
        return false;
    d_->start(settings);
    return true;
}

void UpgradeRun::Receive(const QByteArray &bytes)
{
    if (d_->running && !d_->asking && !bytes.isEmpty())
        d_->receive(bytes);
}

void UpgradeRun::Answer(bool yes)
{
    if (!d_->asking)
        return;
    if (d_->inQuestion) {
        d_->earlyAnswer = yes;
        return;
    }
    d_->answered(yes);
}

bool UpgradeRun::Stop(const QString &reason)
{
    if (!d_->running)
        return false;
    d_->fail(UpgradeVerdict::Failure::Stopped, 0, reason);
    return true;
}

void UpgradeRun::DeviceLost()
{
    if (d_->running)
        d_->fail(UpgradeVerdict::Failure::DeviceLost);
    d_->memory = DeviceMemory();
}

void UpgradeRun::PortClosed()
{
    Stop(QStringLiteral("串口已关闭"));
    d_->memory = DeviceMemory();
}

bool UpgradeRun::Running() const
{
    return d_->running;
}

bool UpgradeRun::Asking() const
{
    return d_->asking;
}

UpgradeProgress UpgradeRun::Progress() const
{
    UpgradeProgress progress;
    progress.step = d_->step;
    if (d_->step == UpgradeStep::WriteXdata || d_->step == UpgradeStep::WriteFlash) {
        progress.done = d_->transfer.PacketIndex;
        progress.total = d_->transfer.PacketCount;
    } else if (d_->step == UpgradeStep::VerifyFlash) {
        progress.done = std::max(d_->verifyPacket, 0);
        progress.total = d_->transfer.PacketCount;
    }
    return progress;
}

uint8_t UpgradeRun::TakeSyncByte()
{
    const uint8_t current = d_->syncByte;
    d_->syncByte = loader::NextSyncByte(current);
    return current;
}

QString UpgradeRun::StepText() const
{
    return d_->stepText();
}

const DeviceMemory &UpgradeRun::Memory() const
{
    return d_->memory;
}

const std::optional<UpgradeVerdict> &UpgradeRun::LastVerdict() const
{
    return d_->verdict;
}

const ImageTransfer &UpgradeRun::Transfer() const
{
    return d_->transfer;
}

// ---- the run ----

void UpgradeRun::State::start(const UpgradeSettings &given)
{
    settings = given;
    running = true;
    erasingPage = false;
    enablingRead = false;
    verifyPacket = -1;
    testCount = 0;
    retries = 0;
    pageRewrites = 0;
    rewritePage = -1;
    xdataResends = 0;
    pausedMs = -1;
    confirmBytes.clear();
    joiner.Clear();
    runStartTick = tick::now();
    confirmTick = runStartTick;
    enter(UpgradeStep::Handshake);
    const QStringList others = line.OtherOpeners();
    if (others.isEmpty()) {
        beginHandshake();
        return;
    }
    UpgradeQuestion question;
    question.topic = UpgradeQuestion::Topic::PortShared;
    question.processes = others;
    ask(question, [this, others](bool goOn) {
        if (goOn)
            beginHandshake();
        else
            fail(UpgradeVerdict::Failure::PortShared, 0, others.join(QStringLiteral(", ")));
    });
}

void UpgradeRun::State::beginHandshake()
{
    if (line.BaudRate() != UpgradeRun::kHandshakeBaud && !line.Reopen(UpgradeRun::kHandshakeBaud, 0)) {
        fail(UpgradeVerdict::Failure::PortReopen, UpgradeRun::kHandshakeBaud);
        return;
    }
    syncTimer.start();
    log(QStringLiteral("PC :发出握手信号"));
    waitMs = loader::kHandshakeTimeoutMs;
    waitClock.start();
    answerTimer.start(waitMs);
}

// The handshake's confirmation is put together from its pieces; every later answer goes through
// the joiner, which puts split frames back together. The start of an answer is held for as long
// as the answer is awaited: on a slow line its rest may come in a piece of its own a long while
// later, and a piece of a frame is never an answer by itself.
void UpgradeRun::State::receive(const QByteArray &bytes)
{
    extendWait();
    if (step == UpgradeStep::Handshake) {
        confirmBytesArrived(bytes);
        return;
    }
    for (const QByteArray &piece : joiner.Take(bytes)) {
        if (!running || asking)
            return;
        handle(piece);
    }
}

// Bytes arrive while the answer is awaited: the line is alive, so the wait goes on for a while
// after each of them (within a bound, so that a line babbling forever still ends the step).
void UpgradeRun::State::extendWait()
{
    if (!answerTimer.isActive() || step == UpgradeStep::Handshake)
        return;
    const qint64 spent = waitClock.elapsed();
    const qint64 limit = qint64(waitMs) * kMaxWaitFactor - spent;
    const int left = answerTimer.remainingTime();
    if (left < kArrivingMs && limit > left)
        answerTimer.start(int(std::min<qint64>(kArrivingMs, limit)));
}

void UpgradeRun::State::handle(const QByteArray &chunk)
{
    switch (step) {
    case UpgradeStep::SetBaud: baudSet(chunk); break;
    case UpgradeStep::TestBaud: testStream(chunk); break;
    case UpgradeStep::WriteXdata: xdataPacket(chunk); break;
    case UpgradeStep::EraseFlash: flashErased(chunk); break;
    case UpgradeStep::WriteFlash: flashPacket(chunk); break;
    case UpgradeStep::VerifyFlash: readBackAnswered(chunk); break;
    case UpgradeStep::VerifyCrystal: crystalVerified(chunk); break;
    case UpgradeStep::EndUpgrade: finish(chunk); break;
    case UpgradeStep::Idle:
    case UpgradeStep::Handshake: break;
    }
}

// Nothing is sent and no wait runs while the user is asked; the answer goes on from here.
void UpgradeRun::State::ask(const UpgradeQuestion &question, std::function<void(bool)> then)
{
    asking = true;
    afterAnswer = std::move(then);
    if (answerTimer.isActive()) {
        pausedMs = answerTimer.remainingTime();
        answerTimer.stop();
    }
    earlyAnswer.reset();
    inQuestion = true;
    emit q.Question(question);
    inQuestion = false;
    if (earlyAnswer && asking)
        answered(*earlyAnswer);
}

void UpgradeRun::State::answered(bool yes)
{
    asking = false;
    earlyAnswer.reset();
    if (pausedMs >= 0) {
        answerTimer.start(pausedMs);
        pausedMs = -1;
    }
    const std::function<void(bool)> then = std::move(afterAnswer);
    afterAnswer = nullptr;
    if (then)
        then(yes);
}

void UpgradeRun::State::syncTick()
{
    write(QByteArray(1, char(q.TakeSyncByte())), Outgoing::Sync);
}

// "O" or "K" alone confirms the handshake: the sync bytes stop. It may be the start of "OK" and
// the port number, whose rest is awaited as every answer is, the wait extended while bytes
// arrive (within a bound); when it does not come the port is not known. Anything else the
// handshake ignores.
void UpgradeRun::State::confirmBytesArrived(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (confirmBytes.isEmpty() && !loader::IsConfirmLetter(c))
            continue;
        confirmBytes += c;
        if (confirmBytes.size() <= loader::kConfirmStart.size() && !loader::kConfirmStart.startsWith(confirmBytes))
            confirmBytes = loader::IsConfirmLetter(c) ? QByteArray(1, c) : QByteArray();
        if (const auto confirm = loader::ParseConfirm(confirmBytes); confirm && confirm->port) {
            confirmed(confirm->port);
            return;
        }
    }
    if (confirmBytes.isEmpty() && !confirmTimer.isActive())
        return;
    if (!confirmTimer.isActive()) {
        syncTimer.stop(); // the loader has heard us
        answerTimer.stop();
        confirmClock.start();
    }
    const int restMs = loader::LineTimeMs(2, line.BaudRate()) + kArrivingMs;
    if (confirmClock.elapsed() < qint64(restMs) * kMaxWaitFactor)
        confirmTimer.start(restMs);
}

// A confirmation without its port number leaves the port unknown: port 0's limit of 19200 baud
// applies, so that the rate asked for is one every port can run.
void UpgradeRun::State::confirmed(std::optional<uint8_t> port)
{
    syncTimer.stop();
    confirmTimer.stop();
    answerTimer.stop();
    confirmBytes.clear();
    log(QStringLiteral("MCU:ACK ok! My port num is: ") + (port ? QString::number(*port) : QStringLiteral("not reported")));
    confirmTick = tick::now();
    enter(UpgradeStep::SetBaud);
    if (port.value_or(0) == 0 && settings.baudIndex > kPort0MaxBaudIndex) {
        UpgradeQuestion question;
        question.topic = port ? UpgradeQuestion::Topic::Port0Rate : UpgradeQuestion::Topic::PortUnknownRate;
        settings.baudIndex = 0;
        ask(question, [this](bool) { sendSetBaud(); });
        return;
    }
    sendSetBaud();
}

void UpgradeRun::State::sendSetBaud()
{
    sendCommand(loader::SetBaudFrame(uint8_t(settings.baudIndex)), QStringLiteral("PC :设置MCU波特率 "));
}

// Index 0 ("auto") in the reply: the loader keeps the rate it runs at, so the port stays as it
// is. An index beyond the list names no rate and ends the run.
void UpgradeRun::State::baudSet(const QByteArray &chunk)
{
    if (!isGood(chunk, loader::code::BaudReply, 6))
        return;
    answerTimer.stop();
    if (at(chunk, 3) != 0) {
        log(QStringLiteral("MCU:BaudRate set error!"));
        fail(UpgradeVerdict::Failure::RateRefused);
        return;
    }
    const int index = at(chunk, 4);
    const std::optional<int> rate = loader::BaudRateOfIndex(index);
    if (index != 0 && !rate) {
        log(QStringLiteral("MCU:BaudRate set error! index ") + QString::number(index) + QStringLiteral(" names no rate"));
        fail(UpgradeVerdict::Failure::BadReply, index);
        return;
    }
    log(QStringLiteral("MCU:BaudRate set Successfully!"));
    if (rate && !line.Reopen(*rate, kClosedForBaudMs)) {
        if (running)
            fail(UpgradeVerdict::Failure::PortReopen, *rate);
        return;
    }
    if (!running)
        return;
    enter(UpgradeStep::TestBaud);
    retries = 0;
    line.Pause(kBeforeTestMs); // the loader settles at its new rate
    sendTestBaud();
    line.Pause(kAfterTestMs);
}

void UpgradeRun::State::sendTestBaud()
{
    testCount = 0;
    sendCommand(loader::TestBaudFrame(), QStringLiteral("PC :测试波特率"));
}

// Byte i of the stream is i modulo 256. A wrong byte is logged and ends the comparison of its
// chunk; the test has passed once the position reached is 255.
void UpgradeRun::State::testStream(const QByteArray &chunk)
{
    int32_t reached = -1;
    for (int i = 0; i < chunk.size(); ++i) {
        const int32_t position = testCount + i;
        if (at(chunk, i) != uint8_t(position)) {
            log(QStringLiteral("MCU:BaudRate test error!") + QString::number(position) + QLatin1Char(':')
                + QString::number(testCount));
            reached = position;
            break;
        }
    }
    testCount += int32_t(chunk.size());
    if (reached < 0)
        reached = testCount;
    if (reached < kTestStreamLength)
        return;
    answerTimer.stop();
    log(QStringLiteral("MCU:BaudRate test Successfully!"));
    writeImage(settings.xdata, UpgradeStep::WriteXdata, QStringLiteral("PC :write xdata!"));
}

void UpgradeRun::State::writeImage(const image::UpgradeImage &loaded, UpgradeStep packetStep, const QString &logText)
{
    log(QStringLiteral("file size: ") + QString::number(loaded.fileSize) + QStringLiteral("bytes"));
    log(logText);
    transfer.Load(*loaded.image);
    enter(packetStep);
    if (packetStep == UpgradeStep::WriteXdata) {
        memory.xdata = DeviceMemory::Xdata::PartlyWritten;
        memory.xdataBytes = 0;
        memory.xdataMaybeBytes = 0;
    }
    sendPacket(0);
}

// From the moment a packet goes out, its bytes are perhaps written: the loader may store it and
// its answer never come.
void UpgradeRun::State::sendPacket(int k)
{
    const int end = (k + 1) * loader::kPacketSize;
    if (step == UpgradeStep::WriteXdata) {
        memory.xdataMaybeBytes = std::max(memory.xdataMaybeBytes, end);
    } else {
        memory.flash = DeviceMemory::Flash::PartlyWritten;
        memory.flashMaybeBytes = std::max(memory.flashMaybeBytes, end);
    }
    const QByteArray frame = transfer.PacketFrame(k);
    if (!write(frame, Outgoing::Packet))
        return;
    expectAnswer(frame);
    log(QStringLiteral("PC :写入第") + QString::number(k) + QStringLiteral("包（128bytes）数据。。"));
    showProgress();
    if (k + 1 < transfer.PacketCount && line.Arm(transfer.PacketFrame(k + 1), &isOkAck)) {
        armedFrame = transfer.PacketFrame(k + 1);
        armedEnd = (k + 2) * loader::kPacketSize;
    }
}

// A XDATA packet the loader reports as failed is sent again as it is: XDATA is not FLASH, and
// nothing in the FLASH may be erased for it.
void UpgradeRun::State::xdataPacket(const QByteArray &chunk)
{
    if (!isGoodAck(chunk))
        return;
    answerTimer.stop();
    const int k = transfer.PacketIndex;
    if (at(chunk, 3) != 0) {
        log(QStringLiteral("MUC:wirte xdata error,重发第") + QString::number(k) + QStringLiteral("包"));
        if (++xdataResends > UpgradeRun::kMaxXdataResends) {
            fail(UpgradeVerdict::Failure::XdataPacketFailed);
            return;
        }
        sendPacket(k);
        return;
    }
    xdataResends = 0;
    log(QStringLiteral("MCU:ack ok!"));
    memory.xdataBytes = (k + 1) * loader::kPacketSize;
    if (++transfer.PacketIndex < transfer.PacketCount) {
        sendPacket(transfer.PacketIndex);
        return;
    }
    memory.xdata = DeviceMemory::Xdata::Written;
    memory.xdataMaybeBytes = memory.xdataBytes;
    log(QStringLiteral("PC :has written ") + QString::number(transfer.PacketCount * loader::kPacketSize)
        + QStringLiteral("bytes to Xdata."));
    sendEraseFlash();
}

// From the moment the erase goes out the FLASH may be partly erased; it is erased only once the
// loader says so.
void UpgradeRun::State::sendEraseFlash()
{
    enter(UpgradeStep::EraseFlash);
    memory.flash = DeviceMemory::Flash::EraseUnknown;
    memory.flashBytes = 0;
    memory.flashMaybeBytes = 0;
    sendCommand(loader::EraseMemFrame(loader::EraseTarget::Flash), QStringLiteral("PC:擦除Flash. "));
}

void UpgradeRun::State::flashErased(const QByteArray &chunk)
{
    if (!acknowledged(chunk, QStringLiteral("MUC:Erase error！"), UpgradeVerdict::Failure::EraseRefused))
        return;
    log(QStringLiteral("MCU:Erase Successfully!"));
    memory.flash = DeviceMemory::Flash::Erased;
    writeImage(settings.flash, UpgradeStep::WriteFlash, QStringLiteral("PC:write flash!"));
}

// The success frame that arrives, not as a whole Ack, while the last packet is in flight counts
// as that packet's Ack.
void UpgradeRun::State::flashPacket(const QByteArray &chunk)
{
    const bool lastInFlight = !erasingPage && transfer.PacketIndex == transfer.PacketCount - 1;
    const bool good = isGoodAck(chunk);
    if (!good && !(lastInFlight && showsSuccess(chunk)))
        return;
    if (good && erasingPage) {
        if (acknowledged(chunk, QStringLiteral("MUC:Erase error！"), UpgradeVerdict::Failure::PageEraseRefused,
                         image::PageOfPacket(transfer.PacketIndex) + 1))
            pageErased();
        return;
    }
    answerTimer.stop();
    if (good && at(chunk, 3) != 0) {
        recoverPage();
        return;
    }
    log(QStringLiteral("MCU:Ack ok!"));
    ++transfer.PacketIndex;
    memory.flashBytes = transfer.PacketIndex * loader::kPacketSize;
    if (transfer.PacketIndex < transfer.PacketCount) {
        sendPacket(transfer.PacketIndex);
        return;
    }
    flashWritten();
}

// The packet in flight failed: its page is erased and, once that is acknowledged, written again
// from its first packet. A page that keeps failing ends the run.
void UpgradeRun::State::recoverPage()
{
    const int page = image::PageOfPacket(transfer.PacketIndex);
    log(QStringLiteral("MUC:wirte flash error, Erase page ") + QString::number(page));
    pageRewrites = page == rewritePage ? pageRewrites + 1 : 1;
    rewritePage = page;
    if (pageRewrites > UpgradeRun::kMaxPageRewrites) {
        fail(UpgradeVerdict::Failure::PageFailed, page + 1);
        return;
    }
    transfer.PacketIndex = page * image::kPacketsPerPage;
    memory.flashBytes = std::min(memory.flashBytes, transfer.PacketIndex * loader::kPacketSize);
    erasingPage = true;
    sendCommand(loader::ErasePageFrame(page), QStringLiteral("擦除PAGE ") + QString::number(page + 1));
}

void UpgradeRun::State::pageErased()
{
    erasingPage = false;
    memory.flashMaybeBytes = memory.flashBytes; // what the page held after its start is erased
    sendPacket(transfer.PacketIndex);
}

void UpgradeRun::State::flashWritten()
{
    memory.flash = DeviceMemory::Flash::Written;
    memory.flashMaybeBytes = memory.flashBytes;
    log(QStringLiteral("PC :has written ") + QString::number(transfer.PacketCount * loader::kPacketSize)
        + QStringLiteral("bytes to Flash."));
    if (!settings.verify) {
        flashChecked();
        return;
    }
    enter(UpgradeStep::VerifyFlash);
    log(QStringLiteral("PC :校验：读回Flash并比较"));
    retries = 0;
    sendEnableRead();
}

void UpgradeRun::State::sendEnableRead()
{
    enablingRead = true;
    sendCommand(loader::EnableReadFrame(settings.readEnableCode), QStringLiteral("使能读MCU数据"));
}

// One packet of the FLASH image read back, or read again after its answer was late; only the
// progress follows it, the log stays short.
void UpgradeRun::State::sendReadBack(int packet)
{
    if (packet != verifyPacket) {
        verifyPacket = packet;
        readsUnanswered = 0;
        readBackMatched = false;
    }
    const QByteArray frame =
        loader::ReadMemFrame(loader::Area::Flash, uint16_t(packet * loader::kPacketSize), uint8_t(loader::kPacketSize));
    if (!write(frame, Outgoing::Command))
        return;
    ++readsUnanswered;
    expectAnswer(frame);
    showProgress();
}

// The reply to EnableRead, then one ReadReply per packet, compared with the image whole.
void UpgradeRun::State::readBackAnswered(const QByteArray &chunk)
{
    if (enablingRead) {
        if (!acknowledged(chunk, QString(), UpgradeVerdict::Failure::ReadEnableRefused))
            return;
        enablingRead = false;
        sendReadBack(0);
        return;
    }
    const bool reply = chunk.size() > kReadReplyHeader && loader::IsValidFrame(chunk) && chunk.size() == at(chunk, 1) + 3
                       && at(chunk, 2) == loader::code::ReadReply;
    if (!reply)
        return;
    answerTimer.stop();
    if (at(chunk, 3) != 0) {
        fail(UpgradeVerdict::Failure::ReadRefused);
        return;
    }
    const int start = verifyPacket * loader::kPacketSize;
    const QByteArray expected = transfer.Image.mid(start, loader::kPacketSize);
    const QByteArray data = chunk.mid(kReadReplyHeader, chunk.size() - kReadReplyHeader - 1);
    for (int i = 0; i < expected.size(); ++i) {
        if (i >= data.size() || data[i] != expected[i]) {
            memory.flash = DeviceMemory::Flash::Mismatch;
            fail(UpgradeVerdict::Failure::Mismatch, start + i);
            return;
        }
    }
    retries = 0;
    readsUnanswered = std::max(readsUnanswered - 1, 0);
    if (readsUnanswered > 0) {
        // The packet was read again after a late answer, and the loader answers in turn: the
        // other read's answer may come yet, and is this packet's, not the next one's (its
        // address is not in it). It is awaited as an answer is; none in that time, and the
        // read is taken as lost.
        readBackMatched = true;
        waitClock.start();
        answerTimer.start(waitMs);
        return;
    }
    readBackNext();
}

void UpgradeRun::State::readBackNext()
{
    readBackMatched = false;
    if (verifyPacket + 1 < transfer.PacketCount) {
        sendReadBack(verifyPacket + 1);
        return;
    }
    verifyPacket = -1;
    memory.flash = DeviceMemory::Flash::Verified;
    log(QStringLiteral("PC :校验成功：读回的Flash与写入的数据相符"));
    flashChecked();
}

void UpgradeRun::State::flashChecked()
{
    if (settings.crystal) {
        enter(UpgradeStep::VerifyCrystal);
        sendCommand(loader::VerifyCrystalFrame(), QStringLiteral("晶振校验.."));
        return;
    }
    enter(UpgradeStep::EndUpgrade);
    sendCommand(loader::EndUpgradeFrame(), QStringLiteral("PC :等待升级结束.."));
}

void UpgradeRun::State::crystalVerified(const QByteArray &chunk)
{
    if (!acknowledged(chunk, QStringLiteral("MUC:Crystal Oscillator Verify error!"), UpgradeVerdict::Failure::CrystalFailed))
        return;
    log(QStringLiteral("MCU:Crystal Oscillator Verify ok!"));
    enter(UpgradeStep::EndUpgrade);
    sendCommand(loader::EndUpgradeFrame(), QStringLiteral("PC :等待升级结束.."));
}

void UpgradeRun::State::finish(const QByteArray &chunk)
{
    answerTimer.stop();
    if (showsSuccess(chunk)) {
        log(QStringLiteral("MCU:升级成功!"));
        succeed();
        return;
    }
    log(QStringLiteral("MCU:升级失败!"));
    fail(UpgradeVerdict::Failure::EndNotSuccess);
}

// Resending the baud test or a read cannot change the loader's memory; every other step is not
// repeated blindly.
void UpgradeRun::State::timedOut()
{
    if (!running)
        return;
    // A test stream that has begun to come cannot be asked for again: its rest would be read as
    // the start of the new one. The step ends here, not at the next one.
    if (step == UpgradeStep::TestBaud && testCount > 0) {
        fail(UpgradeVerdict::Failure::TestIncomplete, testCount);
        return;
    }
    if (step == UpgradeStep::VerifyFlash && readBackMatched) {
        readsUnanswered = 0; // the packet's other reads are lost
        readBackNext();
        return;
    }
    const bool repeatable = step == UpgradeStep::TestBaud || step == UpgradeStep::VerifyFlash;
    if (repeatable && retries < UpgradeRun::kMaxRetries) {
        ++retries;
        log(QStringLiteral("PC :") + stepText() + QStringLiteral("无应答，重试第") + QString::number(retries)
            + QStringLiteral("次"));
        joiner.Clear();
        if (step == UpgradeStep::TestBaud)
            sendTestBaud();
        else if (enablingRead)
            sendEnableRead();
        else
            sendReadBack(verifyPacket);
        return;
    }
    fail(UpgradeVerdict::Failure::Timeout);
}

// ---- line, log, progress ----

// A write the port refuses means the port is closed or its device gone: the run cannot go on.
bool UpgradeRun::State::write(const QByteArray &bytes, Outgoing kind)
{
    const QByteArray armed = armedFrame;
    if (takeArmed() && armed == bytes) {
        emit q.Sent(bytes, kind);
        return true;
    }
    if (!line.Write(bytes, kind)) {
        if (running)
            fail(UpgradeVerdict::Failure::WriteRefused);
        return false;
    }
    emit q.Sent(bytes, kind);
    return true;
}

// The packet armed on the line taken back: true when the port wrote it already, and then its
// bytes are perhaps written.
bool UpgradeRun::State::takeArmed()
{
    if (armedFrame.isEmpty())
        return false;
    armedFrame.clear();
    if (!line.Disarm())
        return false;
    if (step == UpgradeStep::WriteXdata) {
        memory.xdataMaybeBytes = std::max(memory.xdataMaybeBytes, armedEnd);
    } else if (step == UpgradeStep::WriteFlash) {
        memory.flash = DeviceMemory::Flash::PartlyWritten;
        memory.flashMaybeBytes = std::max(memory.flashMaybeBytes, armedEnd);
    }
    return true;
}

bool UpgradeRun::State::sendCommand(const QByteArray &frame, const QString &logText)
{
    if (!write(frame, Outgoing::Command))
        return false;
    expectAnswer(frame);
    log(logText);
    showProgress();
    return true;
}

void UpgradeRun::State::expectAnswer(const QByteArray &frame)
{
    waitMs = loader::AnswerTimeoutMs(frame, line.BaudRate());
    waitClock.start();
    answerTimer.start(waitMs);
}

void UpgradeRun::State::showProgress()
{
    emit q.ProgressChanged(q.Progress());
}

void UpgradeRun::State::enter(UpgradeStep next)
{
    step = next;
    showProgress();
}

QString UpgradeRun::State::stepText() const
{
    if (step == UpgradeStep::WriteFlash && erasingPage)
        return upgradetexts::Say(upgradetexts::Language::Chinese, upgradetexts::Text::StepErasePage);
    return StepName(step);
}

// ---- the end ----

// The answer of the step in flight, an Ack: false while chunk is none (the wait goes on) and when
// the loader reports a failure, which ends the run here with errorLog in the log (when given).
bool UpgradeRun::State::acknowledged(const QByteArray &chunk, const QString &errorLog, UpgradeVerdict::Failure failure,
                                     int figure)
{
    if (!isGoodAck(chunk))
        return false;
    answerTimer.stop();
    if (at(chunk, 3) == 0)
        return true;
    if (!errorLog.isEmpty())
        log(errorLog);
    fail(failure, figure);
    return false;
}

void UpgradeRun::State::fail(UpgradeVerdict::Failure failure, int figure, const QString &detail)
{
    takeArmed();
    UpgradeVerdict result;
    result.outcome = UpgradeVerdict::Outcome::Failed;
    result.failure = failure;
    result.figure = figure;
    result.detail = detail;
    if (failure == UpgradeVerdict::Failure::Mismatch)
        result.mismatchAddress = figure;
    if (step == UpgradeStep::WriteXdata || step == UpgradeStep::WriteFlash) {
        result.packet = transfer.PacketIndex;
        result.packetCount = transfer.PacketCount;
    } else if (step == UpgradeStep::VerifyFlash && verifyPacket >= 0) {
        result.packet = verifyPacket;
        result.packetCount = transfer.PacketCount;
    }
    result.step = step;
    result.memory = memory;
    result.elapsedMs = elapsed();
    result.sinceStartMs = tick::now() - runStartTick;
    log(result.Text());
    end(result);
}

void UpgradeRun::State::succeed()
{
    UpgradeVerdict result;
    result.outcome = memory.flash == DeviceMemory::Flash::Verified ? UpgradeVerdict::Outcome::Verified
                                                                   : UpgradeVerdict::Outcome::NotVerified;
    result.step = step;
    result.memory = memory;
    result.elapsedMs = elapsed();
    result.sinceStartMs = tick::now() - runStartTick;
    end(result);
}

// Nothing goes on by itself after the verdict.
void UpgradeRun::State::end(UpgradeVerdict result)
{
    stopTimers();
    running = false;
    asking = false;
    afterAnswer = nullptr;
    erasingPage = false;
    enablingRead = false;
    verifyPacket = -1;
    log(ElapsedLine(result.elapsedMs));
    verdict = result;
    emit q.Finished(result);
}

void UpgradeRun::State::stopTimers()
{
    takeArmed();
    syncTimer.stop();
    answerTimer.stop();
    confirmTimer.stop();
    joiner.Clear();
    confirmBytes.clear();
    pausedMs = -1;
}

// From the handshake's confirmation on, as the time line always counted; before it, from the start.
uint32_t UpgradeRun::State::elapsed() const
{
    return tick::now() - confirmTick;
}

// ---- texts ----

using upgradetexts::Language;
using upgradetexts::Say;
using upgradetexts::Text;

QString StepName(UpgradeStep step, Language language)
{
    switch (step) {
    case UpgradeStep::Idle: return Say(language, Text::StepIdle);
    case UpgradeStep::Handshake: return Say(language, Text::StepHandshake);
    case UpgradeStep::SetBaud: return Say(language, Text::StepSetBaud);
    case UpgradeStep::TestBaud: return Say(language, Text::StepTestBaud);
    case UpgradeStep::WriteXdata: return Say(language, Text::StepWriteXdata);
    case UpgradeStep::EraseFlash: return Say(language, Text::StepEraseFlash);
    case UpgradeStep::WriteFlash: return Say(language, Text::StepWriteFlash);
    case UpgradeStep::VerifyFlash: return Say(language, Text::StepVerifyFlash);
    case UpgradeStep::VerifyCrystal: return Say(language, Text::StepVerifyCrystal);
    case UpgradeStep::EndUpgrade: return Say(language, Text::StepEndUpgrade);
    }
    return QString();
}

bool DeviceMemory::NeedsRewrite() const
{
    return flash == Flash::EraseUnknown || flash == Flash::Erased || flash == Flash::PartlyWritten
           || flash == Flash::Mismatch || xdata == Xdata::PartlyWritten;
}

namespace {

// Bytes written for sure and perhaps: "up to byte 640", "..., perhaps 768", "perhaps ... 128".
QString writtenPart(Language language, int bytes, int maybeBytes, Text perhapsOnly, Text upTo, Text upToPerhaps)
{
    if (bytes == 0)
        return Say(language, perhapsOnly, {QString::number(maybeBytes)});
    if (maybeBytes > bytes)
        return Say(language, upToPerhaps, {QString::number(bytes), QString::number(maybeBytes)});
    return Say(language, upTo, {QString::number(bytes)});
}

QString flashPart(const DeviceMemory &m, Language language)
{
    using F = DeviceMemory::Flash;
    switch (m.flash) {
    case F::AsFound: return Say(language, Text::FlashAsFound);
    case F::EraseUnknown: return Say(language, Text::FlashEraseUnknown);
    case F::Erased: return Say(language, Text::FlashErased);
    case F::PartlyWritten:
        return writtenPart(language, m.flashBytes, m.flashMaybeBytes, Text::FlashPerhapsWritten, Text::FlashWrittenUpTo,
                           Text::FlashWrittenPerhaps);
    case F::Written: return Say(language, Text::FlashWritten, {QString::number(m.flashBytes)});
    case F::Verified: return Say(language, Text::FlashVerified);
    case F::Mismatch: return Say(language, Text::FlashMismatch);
    }
    return QString();
}

QString xdataPart(const DeviceMemory &m, Language language)
{
    using X = DeviceMemory::Xdata;
    switch (m.xdata) {
    case X::AsFound: return QString();
    case X::PartlyWritten:
        return writtenPart(language, m.xdataBytes, m.xdataMaybeBytes, Text::XdataPerhapsWritten, Text::XdataWrittenUpTo,
                           Text::XdataWrittenPerhaps);
    case X::Written: return Say(language, Text::XdataWritten);
    }
    return QString();
}

QString hexAddress(int address)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(address, 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// Before this port was opened anything may have happened to the board: a run that wrote
// nothing says so, not that the board is untouched.
QString DeviceMemory::Text(Language language) const
{
    if (!Touched())
        return Say(language, upgradetexts::Text::MemoryUntouched);
    QStringList parts;
    for (const QString &part : {xdataPart(*this, language), flashPart(*this, language)})
        if (!part.isEmpty())
            parts << part;
    const QString held = parts.join(Say(language, upgradetexts::Text::PartSeparator));
    return Say(language, NeedsRewrite() ? upgradetexts::Text::MemoryNeedsRewrite : upgradetexts::Text::MemoryHolds, {held});
}

QString UpgradeVerdict::Reason(Language language) const
{
    using F = Failure;
    const QString number = QString::number(figure);
    switch (failure) {
    case F::None: return QString();
    case F::Stopped: return detail;
    case F::PortShared: return Say(language, Text::PortShared, {detail});
    case F::DeviceLost: return Say(language, Text::DeviceLost);
    case F::WriteRefused: return Say(language, Text::WriteRefused);
    case F::PortReopen:
        return figure == UpgradeRun::kHandshakeBaud ? Say(language, Text::PortNotAtHandshakeRate)
                                                    : Say(language, Text::PortNotAtRate, {number});
    case F::Timeout: return Say(language, Text::Timeout);
    case F::TestIncomplete: return Say(language, Text::TestIncomplete, {number, QString::number(kTestStreamLength + 1)});
    case F::RateRefused: return Say(language, Text::RateRefused);
    case F::BadReply: return Say(language, Text::BadRateIndex, {number});
    case F::XdataPacketFailed:
        return Say(language, Text::XdataPacketFailed, {QString::number(packet), QString::number(UpgradeRun::kMaxXdataResends)});
    case F::EraseRefused: return Say(language, Text::EraseRefused);
    case F::PageEraseRefused: return Say(language, Text::PageEraseRefused, {number});
    case F::PageFailed: return Say(language, Text::PageFailed, {number, QString::number(UpgradeRun::kMaxPageRewrites)});
    case F::ReadEnableRefused: return Say(language, Text::ReadEnableRefused);
    case F::ReadRefused: return Say(language, Text::ReadRefused, {QString::number(packet)});
    case F::Mismatch: return Say(language, Text::Mismatch, {hexAddress(figure)});
    case F::CrystalFailed: return Say(language, Text::CrystalFailed);
    case F::EndNotSuccess: return Say(language, Text::EndNotSuccess);
    }
    return QString();
}

QString UpgradeVerdict::Text(Language language) const
{
    switch (outcome) {
    case Outcome::Verified: return Say(language, upgradetexts::Text::Verified);
    case Outcome::NotVerified: return Say(language, upgradetexts::Text::NotVerified);
    case Outcome::Failed: break;
    }
    QString where = StepName(step, language);
    if (packet >= 0)
        where = Say(language, upgradetexts::Text::PacketOf,
                    {where, QString::number(packet), QString::number(packetCount), hexAddress(packet * loader::kPacketSize)});
    return Say(language, upgradetexts::Text::Failed, {Reason(language), where, memory.Text(language)});
}

QString UpgradeQuestion::Caption(Language language) const
{
    return Say(language, topic == Topic::PortShared ? upgradetexts::Text::PortSharedCaption : upgradetexts::Text::RateCaption);
}

QString UpgradeQuestion::Text(Language language) const
{
    switch (topic) {
    case Topic::Port0Rate: return Say(language, upgradetexts::Text::Port0Rate);
    case Topic::PortUnknownRate: return Say(language, upgradetexts::Text::PortUnknownRate);
    case Topic::PortShared: return Say(language, upgradetexts::Text::PortSharedQuestion, {processes.join(QStringLiteral(", "))});
    }
    return QString();
}

QString ElapsedLine(uint32_t elapsedMs)
{
    return QStringLiteral("耗时：") + QString::number(double(elapsedMs) / 1000.0, 'g', 15) + QStringLiteral("秒！");
}
