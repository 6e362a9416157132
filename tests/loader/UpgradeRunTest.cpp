// The one-key upgrade run driven without widgets: a recording line plays the port, the test plays
// the loader. Covers the whole run with its log lines and verdict, the confirmation put together
// from its pieces, the baud switch and test stream, recovery of a failed FLASH packet (its page)
// and of a failed XDATA packet (resent, never a FLASH erase), the crystal check, the read-back,
// waits that bytes extend and questions pause, stopping, and what the memory holds across runs.
#include "EventLoop.h"
#include "HexText.h"
#include "LoaderFrames.h"
#include "QtPrinters.h"
#include "Tick.h"
#include "UpgradeRun.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

QByteArray hex(const char *text)
{
    return HexToBytes(QString::fromLatin1(text));
}

QByteArray ack(uint8_t status)
{
    return QByteArray::fromHex("FF0380") + char(status) + '\0' + char(0x03 ^ 0x80 ^ status);
}

QByteArray baudReply(uint8_t status, uint8_t index)
{
    return QByteArray::fromHex("FF0381") + char(status) + char(index) + char(0x03 ^ 0x81 ^ status ^ index);
}

QByteArray stream(int from, int count)
{
    QByteArray bytes(count, '\0');
    for (int i = 0; i < count; ++i)
        bytes[i] = char(from + i);
    return bytes;
}

QByteArray readReply(int address, const QByteArray &data)
{
    QByteArray frame = QByteArray::fromHex("FF") + char(data.size() + 4) + char(0x82) + char(0) + char(address >> 8)
                       + char(address & 0xFF) + data;
    uint8_t check = 0;
    for (int i = 1; i < frame.size(); ++i)
        check ^= uint8_t(frame[i]);
    return frame + char(check);
}

image::UpgradeImage imageOf(loader::Area area, int fileBytes)
{
    image::UpgradeImage loaded;
    const QByteArray file(fileBytes, '\x5A');
    loaded.image = image::BuildImage(area, file).image;
    loaded.fileSize = fileBytes;
    return loaded;
}

// The port: every write becomes an event named by what the loader would read in it.
class RecordingLine : public UpgradeLine {
public:
    explicit RecordingLine(QStringList &events) : events_(events) {}

    bool Write(const QByteArray &bytes, Outgoing kind) override
    {
        if (!writable)
            return false;
        if (kind == Outgoing::Sync)
            syncSent += bytes;
        else
            events_ << describe(bytes, kind);
        return true;
    }
    // A port that reads on a thread of its own (when arms): the armed frame goes out the moment
    // an arriving chunk passes its test (arrive), before the run reads that chunk.
    bool Arm(const QByteArray &frame, bool (*answered)(const QByteArray &)) override
    {
        armed = arms ? frame : QByteArray();
        armedTest = answered;
        armedWritten = false;
        return arms;
    }
    bool Disarm() override
    {
        const bool written = armedWritten;
        armed.clear();
        armedWritten = false;
        return written;
    }
    void arrive(const QByteArray &chunk)
    {
        if (!armed.isEmpty() && !armedWritten && armedTest(chunk)) {
            events_ << describe(armed, Outgoing::Packet) + QStringLiteral(" by the port");
            armedWritten = true;
        }
    }
    int BaudRate() const override { return rate; }
    QStringList OtherOpeners() const override { return openers; }
    void Pause(int) override {}
    bool Reopen(int baudRate, int closedMs) override
    {
        events_ << QStringLiteral("reopen %1 closed %2").arg(baudRate).arg(closedMs);
        if (reopens)
            rate = baudRate;
        return reopens;
    }

    int rate = 9600;
    bool writable = true;
    bool reopens = true;
    QByteArray syncSent;
    QStringList openers;
    bool arms = false;
    QByteArray armed;
    bool (*armedTest)(const QByteArray &) = nullptr;
    bool armedWritten = false;

private:
    static QString describe(const QByteArray &frame, Outgoing kind)
    {
        const int address = uint8_t(frame[4]) * 256 + uint8_t(frame[5]);
        if (kind == Outgoing::Packet)
            return QStringLiteral("%1 packet %2").arg(uint8_t(frame[3]) == 2 ? "xdata" : "flash").arg(address / 128);
        switch (uint8_t(frame[2])) {
        case loader::code::SetBaud: return QStringLiteral("SetBaud %1").arg(uint8_t(frame[3]));
        case loader::code::TestBaud: return QStringLiteral("TestBaud");
        case loader::code::EraseMem: return QStringLiteral("EraseFlash");
        case loader::code::ErasePage: return QStringLiteral("ErasePage %1").arg(uint8_t(frame[3]) / 4);
        case loader::code::EnableRead: return QStringLiteral("EnableRead");
        case loader::code::ReadMem: return QStringLiteral("ReadBack %1").arg(address / 128);
        case loader::code::VerifyCrystal: return QStringLiteral("VerifyCrystal");
        case loader::code::EndUpgrade: return QStringLiteral("EndUpgrade");
        default: return BytesToHex(frame);
        }
    }

    QStringList &events_;
};

class McuUpgradeRun : public ::testing::Test {
protected:
    McuUpgradeRun()
    {
        QObject::connect(&run, &UpgradeRun::LogLine, [this](const QString &text) { events << QStringLiteral("log ") + text; });
        QObject::connect(&run, &UpgradeRun::Finished, [this](const UpgradeVerdict &verdict) { verdicts.push_back(verdict); });
        QObject::connect(&run, &UpgradeRun::Question, [this](const UpgradeQuestion &question) {
            questions.push_back(question);
            if (answerAtOnce)
                run.Answer(true);
        });
        settings.xdata = imageOf(loader::Area::Xdata, 0xF400 + 768);
        settings.flash = imageOf(loader::Area::Flash, 1000);
        settings.verify = false;
    }
    // Events since the last call.
    QStringList taken()
    {
        const QStringList now = events;
        events.clear();
        return now;
    }
    void feed(const QByteArray &bytes) { run.Receive(bytes); }
    void acks(int count)
    {
        for (int i = 0; i < count; ++i)
            feed(ack(0));
    }
    void start() { ASSERT_TRUE(run.Start(settings)); }
    // Starts a run and takes it to the step given, the events on the way forgotten.
    void runTo(UpgradeStep step)
    {
        start();
        const std::vector<std::pair<UpgradeStep, std::function<void()>>> stages = {
            {UpgradeStep::SetBaud, [&] { feed(QByteArray("OK\x01", 3)); }},
            {UpgradeStep::TestBaud, [&] { feed(baudReply(0, 8)); }},
            {UpgradeStep::WriteXdata, [&] { feed(stream(0, 256)); }},
            {UpgradeStep::EraseFlash, [&] { acks(6); }},
            {UpgradeStep::WriteFlash, [&] { feed(ack(0)); }},
            {UpgradeStep::EndUpgrade, [&] { acks(run.Transfer().PacketCount); }},
        };
        for (const auto &[reached, stage] : stages) {
            if (run.Progress().step == step)
                break;
            stage();
            ASSERT_EQ(run.Progress().step, reached);
        }
        ASSERT_EQ(run.Progress().step, step);
        taken();
    }

    ManualTick clock{1000};
    QStringList events;
    RecordingLine line{events};
    UpgradeRun run{line};
    UpgradeSettings settings;
    std::vector<UpgradeVerdict> verdicts;
    std::vector<UpgradeQuestion> questions;
    bool answerAtOnce = true;
};

} // namespace

TEST_F(McuUpgradeRun, WholeRunFromHandshakeToSuccess)
{
    line.rate = 115200;
    start();
    EXPECT_EQ(taken(), (QStringList{"reopen 9600 closed 0", "log PC :发出握手信号"})) << "the handshake runs at 9600";
    ASSERT_TRUE(pumpUntil([&] { return line.syncSent.size() >= 3; })) << "sync bytes go out until the loader confirms";

    feed(QByteArray("OK\x02", 3));
    EXPECT_EQ(taken(), (QStringList{"log MCU:ACK ok! My port num is: 2", "SetBaud 8", "log PC :设置MCU波特率 "}));
    const qsizetype syncBytes = line.syncSent.size();

    feed(baudReply(0, 8));
    EXPECT_EQ(taken(), (QStringList{"log MCU:BaudRate set Successfully!", "reopen 115200 closed 5", "TestBaud",
                                    "log PC :测试波特率"}));
    EXPECT_EQ(line.syncSent.size(), syncBytes) << "no sync byte after the confirmation";

    feed(stream(0, 100));
    feed(stream(100, 156));
    EXPECT_EQ(taken(), (QStringList{"log MCU:BaudRate test Successfully!", "log file size: 63232bytes", "log PC :write xdata!",
                                    "xdata packet 0", "log PC :写入第0包（128bytes）数据。。"}));
    acks(6);
    const QStringList xdataEnd = taken();
    EXPECT_EQ(xdataEnd.mid(xdataEnd.size() - 4),
              (QStringList{"log MCU:ack ok!", "log PC :has written 768bytes to Xdata.", "EraseFlash", "log PC:擦除Flash. "}));
    feed(ack(0));
    EXPECT_EQ(taken().mid(0, 4), (QStringList{"log MCU:Erase Successfully!", "log file size: 1000bytes", "log PC:write flash!",
                                              "flash packet 0"}));
    EXPECT_EQ(run.Progress().total, 8) << "1000 bytes fill 8 packets";
    acks(8);
    EXPECT_EQ(taken().mid(21), (QStringList{"log MCU:Ack ok!", "log PC :has written 1024bytes to Flash.", "EndUpgrade",
                                            "log PC :等待升级结束.."}));
    clock.advance(12500);
    feed(hex("FF 03 80 00 00 83"));
    EXPECT_EQ(taken(), (QStringList{"log MCU:升级成功!", "log 耗时：12.5秒！"}));
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].outcome, UpgradeVerdict::Outcome::NotVerified);
    EXPECT_TRUE(verdicts[0].Text().contains(QStringLiteral("未校验"))) << "success without read-back says nothing was verified";
    EXPECT_EQ(verdicts[0].memory.flash, DeviceMemory::Flash::Written);
    EXPECT_FALSE(run.Running());

    feed(hex("FF 03 80 00 00 83"));
    EXPECT_TRUE(taken().isEmpty()) << "an ended run reads nothing";
    EXPECT_FALSE(run.Stop(QStringLiteral("用户停止"))) << "nothing to stop after the verdict";
    EXPECT_EQ(verdicts.size(), 1u);
}

// The port's sync bytes cycle 00 40 80 C0; a handshake goes on where the last one, the run's or
// one by hand, stopped.
TEST_F(McuUpgradeRun, SyncCycleGoesOnWhereTheLastHandshakeStopped)
{
    QByteArray byHand;
    for (int i = 0; i < 6; ++i)
        byHand.append(char(run.TakeSyncByte()));
    EXPECT_EQ(BytesToHex(byHand), QStringLiteral("00 40 80 C0 00 40"));

    start();
    ASSERT_TRUE(pumpUntil([&] { return line.syncSent.size() >= 3; }));
    feed(QByteArray("OK\x01", 3));
    const QByteArray sent = line.syncSent;
    EXPECT_EQ(BytesToHex(sent.left(3)), QStringLiteral("80 C0 00")) << "the run's handshake goes on from there";
    const uint8_t last = uint8_t(sent.back());
    EXPECT_EQ(run.TakeSyncByte(), loader::NextSyncByte(last)) << "and a handshake by hand from where the run's stopped";
}

// The confirmation may come in pieces, however slowly: "O", "K" and the port number are put
// together before the port number is read. "O" or "K" alone confirms the handshake (no more sync
// bytes), but names no port: port 0's limit applies and the user is told the port is not known.
TEST_F(McuUpgradeRun, ConfirmationIsAssembledBeforeItsPortIsRead)
{
    using T = UpgradeQuestion::Topic;
    struct Case {
        const char *name;
        std::vector<QByteArray> pieces;
        int gapMs; // between the pieces
        const char *port;
        std::optional<T> question;
    };
    const Case cases[] = {
        {"whole", {QByteArray("OK\x01", 3)}, 0, "1", std::nullopt},
        {"byte by byte", {"O", "K", QByteArray(1, '\x01')}, 0, "1", std::nullopt},
        {"150 ms apart", {"O", "K", QByteArray(1, '\x01')}, 150, "1", std::nullopt},
        {"behind sync echo", {hex("00 40 4F"), QByteArray("K\x03", 2)}, 0, "3", std::nullopt},
        {"port 0", {QByteArray("OK\x00", 3)}, 0, "0", T::Port0Rate},
        {"O alone", {"O"}, 0, "not reported", T::PortUnknownRate},
        {"K alone", {"K"}, 0, "not reported", T::PortUnknownRate},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        verdicts.clear();
        questions.clear();
        start();
        taken();
        for (const QByteArray &piece : c.pieces) {
            feed(piece);
            const qsizetype syncBytes = line.syncSent.size();
            pumpUntil([] { return false; }, c.gapMs);
            EXPECT_EQ(line.syncSent.size(), syncBytes) << "the first confirming byte stops the sync bytes";
        }
        ASSERT_TRUE(pumpUntil([&] { return run.Progress().step == UpgradeStep::SetBaud; }));
        EXPECT_EQ(taken().first(), QStringLiteral("log MCU:ACK ok! My port num is: ") + QString::fromLatin1(c.port));
        EXPECT_EQ(questions.empty() ? std::nullopt : std::optional<T>(questions[0].topic), c.question);
        run.Stop(QStringLiteral("test"));
    }
    UpgradeQuestion unreported;
    unreported.topic = T::PortUnknownRate;
    EXPECT_EQ(unreported.Text(upgradetexts::Language::English),
              QStringLiteral("the loader did not report its port; port 0's limit of 19200 baud applies: its rate is left at auto"));
}

// Port 0 takes at most 19200: the user is told, the rate becomes "auto", and while the notice
// waits no wait runs out and nothing is sent.
TEST_F(McuUpgradeRun, Port0NoticePausesTheRunUntilAnswered)
{
    answerAtOnce = false;
    start();
    feed(QByteArray("OK\x00", 3));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].Caption(), QStringLiteral("注意！"));
    EXPECT_EQ(questions[0].Text(), QStringLiteral("波特率设定有误\r MCU的串口0支持小于等于19200的波特率\rMCU的波特率将被设置为默认值"));
    EXPECT_TRUE(run.Asking());
    taken();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 1500)
        pumpUntil([] { return false; }, 100);
    EXPECT_TRUE(taken().isEmpty()) << "nothing sent while asking";
    EXPECT_TRUE(verdicts.empty()) << "no timeout while asking";
    run.Answer(true);
    EXPECT_EQ(taken(), (QStringList{"SetBaud 0", "log PC :设置MCU波特率 "}));

    // A stop while asking ends the run; an answer afterwards sends nothing.
    run.Stop(QStringLiteral("x"));
    start();
    feed(QByteArray("OK\x00", 3));
    taken();
    run.Stop(QStringLiteral("用户停止"));
    run.Answer(true);
    EXPECT_TRUE(taken().filter(QStringLiteral("SetBaud")).isEmpty());
}

// A failed XDATA packet is sent again as it is: no page erase, the FLASH untouched; one that
// keeps failing ends the run naming XDATA.
TEST_F(McuUpgradeRun, FailedXdataPacketIsResentAndNeverErasesFlash)
{
    runTo(UpgradeStep::WriteXdata);
    acks(2);
    taken();
    feed(ack(1));
    EXPECT_EQ(taken(), (QStringList{"log MUC:wirte xdata error,重发第2包", "xdata packet 2", "log PC :写入第2包（128bytes）数据。。"}));
    acks(4);
    EXPECT_TRUE(taken().contains(QStringLiteral("EraseFlash"))) << "goes on after the resend";

    run.PortClosed(); // a fresh device: the FLASH erase of the run before is forgotten
    runTo(UpgradeStep::WriteXdata);
    for (int i = 0; i <= UpgradeRun::kMaxXdataResends; ++i)
        feed(ack(1));
    const QStringList lines = taken();
    EXPECT_TRUE(lines.filter(QStringLiteral("ErasePage")).isEmpty());
    EXPECT_TRUE(lines.filter(QStringLiteral("EraseFlash")).isEmpty());
    ASSERT_FALSE(verdicts.empty());
    const UpgradeVerdict &verdict = verdicts.back();
    EXPECT_EQ(verdict.step, UpgradeStep::WriteXdata);
    EXPECT_EQ(verdict.packet, 0);
    EXPECT_EQ(verdict.memory.flash, DeviceMemory::Flash::AsFound);
    EXPECT_TRUE(verdict.Text().contains(QStringLiteral("Flash未被改动"))) << verdict.Text().toStdString();
}

TEST_F(McuUpgradeRun, FailedFlashPacketRewritesItsPageAfterTheEraseIsAcknowledged)
{
    settings.flash = imageOf(loader::Area::Flash, 3000); // 24 packets, 3 pages
    runTo(UpgradeStep::WriteFlash);
    acks(11);
    taken();
    feed(ack(1));
    EXPECT_EQ(taken(), (QStringList{"log MUC:wirte flash error, Erase page 1", "ErasePage 1", "log 擦除PAGE 2"}));
    EXPECT_EQ(run.StepText(), QStringLiteral("写Flash（擦除PAGE）"));
    feed(ack(0));
    EXPECT_EQ(taken().first(), QStringLiteral("flash packet 8"));
    acks(16);
    const QStringList rest = taken();
    EXPECT_TRUE(rest.filter(QStringLiteral("error")).isEmpty()) << rest.join('\n').toStdString();
    EXPECT_EQ(rest.filter(QStringLiteral("flash packet")).last(), QStringLiteral("flash packet 23"));
    EXPECT_EQ(run.Progress().step, UpgradeStep::EndUpgrade);

    // A page that keeps failing ends the run.
    run.Stop(QStringLiteral("x"));
    runTo(UpgradeStep::WriteFlash);
    acks(9);
    for (int attempt = 0; attempt < UpgradeRun::kMaxPageRewrites; ++attempt) {
        feed(ack(1)); // packet 9 fails
        feed(ack(0)); // the page erase
        acks(1);      // packet 8
    }
    feed(ack(1));
    ASSERT_FALSE(run.Running());
    EXPECT_TRUE(verdicts.back().Text().contains(QStringLiteral("PAGE 2 重写3次仍然失败"))) << verdicts.back().Text().toStdString();
    EXPECT_EQ(verdicts.back().memory.flash, DeviceMemory::Flash::PartlyWritten);
}

TEST_F(McuUpgradeRun, TestStreamIsCountedAcrossPieces)
{
    struct Case {
        const char *name;
        std::vector<QByteArray> chunks;
        QStringList logs;
        UpgradeStep step;
    };
    QByteArray wrongAt40 = stream(0, 100);
    wrongAt40[40] = 0;
    const Case cases[] = {
        {"100 then 156", {stream(0, 100), stream(100, 156)}, {"log MCU:BaudRate test Successfully!"}, UpgradeStep::WriteXdata},
        {"254 are not enough", {stream(0, 254)}, {}, UpgradeStep::TestBaud},
        {"a wrong byte, later pieces still counted", {wrongAt40, stream(100, 100), stream(200, 60)},
         {"log MCU:BaudRate test error!40:0", "log MCU:BaudRate test Successfully!"}, UpgradeStep::WriteXdata},
        {"byte by byte", [] {
             std::vector<QByteArray> bytes;
             for (int i = 0; i < 256; ++i)
                 bytes.push_back(stream(i, 1));
             return bytes;
         }(), {"log MCU:BaudRate test Successfully!"}, UpgradeStep::WriteXdata},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        runTo(UpgradeStep::TestBaud);
        for (const QByteArray &chunk : c.chunks)
            feed(chunk);
        EXPECT_EQ(taken().filter(QRegularExpression(QStringLiteral("^log MCU:BaudRate"))), c.logs);
        EXPECT_EQ(run.Progress().step, c.step);
        run.Stop(QStringLiteral("x"));
    }
}

// The loader's answers that end a run, and the verdict and memory each leaves.
TEST_F(McuUpgradeRun, AnswersThatEndTheRunAndTheirVerdicts)
{
    struct Case {
        const char *name;
        bool crystal;
        std::vector<QByteArray> answers;
        UpgradeVerdict::Outcome outcome;
        const char *text; // start of the verdict text
    };
    const Case cases[] = {
        {"success", false, {hex("FF 03 80 00 00 83")}, UpgradeVerdict::Outcome::NotVerified, "升级成功！"},
        {"failure", false, {hex("FF 03 80 01 00 82")}, UpgradeVerdict::Outcome::Failed,
         "升级失败：MCU对升级结束的应答不是成功帧（步骤：升级结束）；"},
        {"crystal failed", true, {ack(1)}, UpgradeVerdict::Outcome::Failed, "升级失败：MCU报告晶振校验失败（步骤：晶振校验）；"},
        {"crystal ok, then success", true, {ack(0), hex("FF 03 80 00 00 83 00")}, UpgradeVerdict::Outcome::NotVerified,
         "升级成功！"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings.crystal = c.crystal;
        verdicts.clear();
        runTo(UpgradeStep::WriteFlash);
        acks(8);
        for (const QByteArray &answer : c.answers)
            feed(answer);
        ASSERT_EQ(verdicts.size(), 1u);
        EXPECT_EQ(verdicts[0].outcome, c.outcome);
        EXPECT_TRUE(verdicts[0].Text().startsWith(QString::fromUtf8(c.text))) << verdicts[0].Text().toStdString();
    }
}

// The read-back compares every packet with the image and names the first address that differs;
// a whole match makes the verdict "verified".
TEST_F(McuUpgradeRun, ReadBackVerifiesTheWholeImage)
{
    settings.verify = true;
    settings.flash = imageOf(loader::Area::Flash, 300); // 3 packets
    runTo(UpgradeStep::WriteFlash);
    acks(3);
    EXPECT_EQ(taken().mid(7), (QStringList{"log PC :has written 384bytes to Flash.", "log PC :校验：读回Flash并比较", "EnableRead",
                                           "log 使能读MCU数据"}));
    feed(ack(0));
    const QByteArray image = run.Transfer().Image;
    // A slow line may deliver the rest of an answer a long while after its start.
    const QByteArray first = readReply(0, image.mid(0, 128));
    feed(first.left(31));
    QElapsedTimer pause;
    pause.start();
    while (pause.elapsed() < 300)
        pumpUntil([] { return false; }, 50);
    feed(first.mid(31));
    for (int k = 1; k < 3; ++k)
        feed(readReply(k * 128, image.mid(k * 128, 128)));
    feed(hex("FF 03 80 00 00 83"));
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].outcome, UpgradeVerdict::Outcome::Verified);
    EXPECT_EQ(verdicts[0].memory.flash, DeviceMemory::Flash::Verified);

    runTo(UpgradeStep::WriteFlash);
    acks(3);
    feed(ack(0));
    feed(readReply(0, image.mid(0, 128)));
    QByteArray wrong = image.mid(128, 128);
    wrong[5] = char(wrong[5] ^ 0x10);
    feed(readReply(128, wrong));
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_EQ(verdicts[1].failure, UpgradeVerdict::Failure::Mismatch);
    EXPECT_EQ(verdicts[1].mismatchAddress, 0x85);
    EXPECT_TRUE(verdicts[1].Text().contains(QStringLiteral("第一个不同的地址是 0x0085（步骤：校验Flash，第1包/共3包）")))
        << verdicts[1].Text().toStdString();
    EXPECT_TRUE(verdicts[1].memory.NeedsRewrite());
}

// A read sent again after its answer was late leaves two reads of one packet, answered in turn or
// one of them never: each answer is that packet's, never the next one's, and the answer to the
// last packet's other read is not taken for the end of the upgrade. A second answer that differs
// from the first is a mismatch of that packet.
TEST_F(McuUpgradeRun, AReadSentAgainIsNeverTakenForTheNextPacketsAnswer)
{
    settings.verify = true;
    settings.crystal = false;
    QByteArray file(300, '\0'); // 3 packets, each unlike the others
    for (int i = 0; i < file.size(); ++i)
        file[i] = char(i * 7 + i / 128);
    settings.flash.image = image::BuildImage(loader::Area::Flash, file).image;
    settings.flash.fileSize = int(file.size());
    struct Case {
        const char *name;
        int retried;                // the packet whose first read goes unanswered for a while
        int answers;                // what its two reads get: 2 answers, or 1 (the other is lost)
        bool secondDiffers = false; // the second answer's data differ from the first's
    };
    const Case cases[] = {
        {"the late answer and the answer to the read sent again", 0, 2},
        {"only the answer to the read sent again", 1, 1},
        {"both answers to the last packet's reads, then the end", 2, 2},
        {"a second answer unlike the first", 1, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        verdicts.clear();
        runTo(UpgradeStep::WriteFlash);
        acks(3);
        feed(ack(0)); // EnableRead
        const QByteArray image = run.Transfer().Image;
        const auto answer = [&](int packet, bool spoilt = false) {
            QByteArray data = image.mid(packet * 128, 128);
            if (spoilt)
                data[9] = char(data[9] ^ 0x01);
            feed(readReply(packet * 128, data));
        };
        for (int k = 0; k < 3 && verdicts.empty(); ++k) {
            if (k != c.retried) {
                answer(k);
                continue;
            }
            taken();
            ASSERT_TRUE(pumpUntil([&] { return taken().contains(QStringLiteral("ReadBack %1").arg(k)); }, 20000))
                << "read sent again";
            answer(k);
            if (c.answers == 2)
                answer(k, c.secondDiffers);
            if (verdicts.empty() && k + 1 < 3) {
                // The next packet is asked for once the other read is answered, or taken as lost.
                ASSERT_TRUE(pumpUntil([&] { return !verdicts.empty() || taken().contains(QStringLiteral("ReadBack %1").arg(k + 1)); }, 20000));
            }
        }
        if (c.secondDiffers) {
            ASSERT_EQ(verdicts.size(), 1u);
            EXPECT_EQ(verdicts[0].failure, UpgradeVerdict::Failure::Mismatch);
            EXPECT_EQ(verdicts[0].mismatchAddress, c.retried * 128 + 9);
            continue;
        }
        ASSERT_TRUE(pumpUntil([&] { return !verdicts.empty() || taken().contains(QStringLiteral("EndUpgrade")); }, 20000));
        ASSERT_TRUE(verdicts.empty()) << verdicts[0].Text().toStdString();
        feed(hex("FF 03 80 00 00 83"));
        ASSERT_EQ(verdicts.size(), 1u);
        EXPECT_EQ(verdicts[0].outcome, UpgradeVerdict::Outcome::Verified) << verdicts[0].Text().toStdString();
        EXPECT_EQ(verdicts[0].memory.flash, DeviceMemory::Flash::Verified);
    }
}

// What the memory holds is kept across runs on the port: a retry that fails before writing
// anything still says the FLASH is half written; closing the port forgets it.
TEST_F(McuUpgradeRun, MemoryIsTrackedAcrossRunsUntilThePortCloses)
{
    settings.flash = imageOf(loader::Area::Flash, 3000);
    runTo(UpgradeStep::WriteFlash);
    acks(5);
    run.Stop(QStringLiteral("用户停止"));
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_TRUE(verdicts[0].Text().endsWith(
        QStringLiteral("MCU的存储器已被部分写入（Xdata已写入，Flash已被擦除，只写入了前640字节（可能到768字节）），必须重新运行升级！")))
        << verdicts[0].Text().toStdString();
    EXPECT_EQ(verdicts[0].packet, 5);

    start();
    feed(QByteArray("OK\x01", 3));
    feed(baudReply(1, 8)); // the retry fails before writing anything
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_EQ(verdicts[1].step, UpgradeStep::SetBaud);
    EXPECT_FALSE(verdicts[1].Text().contains(QStringLiteral("未被改动"))) << verdicts[1].Text().toStdString();
    EXPECT_TRUE(verdicts[1].Text().contains(QStringLiteral("只写入了前640字节")));

    run.PortClosed();
    start();
    feed(QByteArray("OK\x01", 3));
    feed(baudReply(1, 8));
    ASSERT_EQ(verdicts.size(), 3u);
    // Another device may be on the port now, or this one half written before the port opened.
    EXPECT_TRUE(verdicts[2].Text().endsWith(
        QStringLiteral("本次运行未写入任何数据，MCU的存储器保持运行前的内容（若之前的升级未完成，仍须重新完整升级）。")))
        << verdicts[2].Text().toStdString();
    EXPECT_FALSE(verdicts[2].Text().contains(QStringLiteral("未被改动")));
}

// Only what the loader confirmed is known: an erase refused or without its answer leaves the
// FLASH perhaps partly erased, a packet without its answer perhaps written, a page erase without
// its answer the page's written bytes unknown.
TEST_F(McuUpgradeRun, MemoryIsKnownOnlyWhereTheLoaderConfirmedIt)
{
    using F = DeviceMemory::Flash;
    struct Case {
        const char *name;
        UpgradeStep from;
        std::function<void()> then; // ends the run
        F flash;
        int flashBytes;
        int flashMaybeBytes;
        int xdataMaybeBytes;
        const char *text; // in the verdict
    };
    settings.flash = imageOf(loader::Area::Flash, 3000); // 24 packets, 3 pages
    const auto stop = [&] { run.Stop(QStringLiteral("用户停止")); };
    const Case cases[] = {
        {"erase refused", UpgradeStep::EraseFlash, [&] { feed(ack(1)); }, F::EraseUnknown, 0, 0, 768,
         "Xdata已写入，Flash可能已被部分擦除（擦除未得到确认）），必须重新运行升级！"},
        {"erase without its answer", UpgradeStep::EraseFlash, stop, F::EraseUnknown, 0, 0, 768,
         "Flash可能已被部分擦除"},
        {"erase, device lost", UpgradeStep::EraseFlash, [&] { run.DeviceLost(); }, F::EraseUnknown, 0, 0, 768,
         "Flash可能已被部分擦除"},
        {"first FLASH packet in flight", UpgradeStep::WriteFlash, stop, F::PartlyWritten, 0, 128, 768,
         "Flash已被擦除，可能写入了前128字节）"},
        {"sixth FLASH packet in flight", UpgradeStep::WriteFlash, [&] { acks(5); stop(); }, F::PartlyWritten, 640, 768, 768,
         "Flash已被擦除，只写入了前640字节（可能到768字节））"},
        {"page erase in flight", UpgradeStep::WriteFlash, [&] { acks(11); feed(ack(1)); stop(); }, F::PartlyWritten, 1024,
         1536, 768, "只写入了前1024字节（可能到1536字节）"},
        {"page erased, its first packet in flight", UpgradeStep::WriteFlash,
         [&] { acks(11); feed(ack(1)); feed(ack(0)); stop(); }, F::PartlyWritten, 1024, 1152, 768,
         "只写入了前1024字节（可能到1152字节）"},
        {"first XDATA packet in flight", UpgradeStep::WriteXdata, stop, F::AsFound, 0, 0, 128,
         "（Xdata可能写入了前128字节，Flash未被改动）"},
        {"failed XDATA packet", UpgradeStep::WriteXdata, [&] { acks(2); feed(ack(1)); stop(); }, F::AsFound, 0, 0, 384,
         "（Xdata只写入了前256字节（可能到384字节），Flash未被改动）"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        run.PortClosed();
        verdicts.clear();
        runTo(c.from);
        c.then();
        ASSERT_EQ(verdicts.size(), 1u);
        const DeviceMemory &memory = verdicts[0].memory;
        EXPECT_EQ(memory.flash, c.flash);
        EXPECT_EQ(memory.flashBytes, c.flashBytes);
        EXPECT_EQ(memory.flashMaybeBytes, c.flashMaybeBytes);
        EXPECT_EQ(memory.xdataMaybeBytes, c.xdataMaybeBytes);
        EXPECT_TRUE(memory.NeedsRewrite());
        EXPECT_TRUE(verdicts[0].Text().contains(QString::fromUtf8(c.text))) << verdicts[0].Text().toStdString();
        EXPECT_FALSE(verdicts[0].Text().contains(QStringLiteral("尚未写入"))) << verdicts[0].Text().toStdString();
        EXPECT_FALSE(memory.Text(upgradetexts::Language::English).contains(QStringLiteral("byte 0")));
    }
}

// On a port that sends the next packet by itself on a good Ack, every packet still goes out once
// and in order; a failed Ack sends nothing by itself, and a run that ends while the port's packet
// is on its way counts that packet as perhaps written.
TEST_F(McuUpgradeRun, PacketsThePortSendsOnTheirAckAreTheRunsOwn)
{
    settings.flash = imageOf(loader::Area::Flash, 1000); // 8 packets
    line.arms = true;
    const auto viaPort = [&](const QByteArray &chunk) {
        line.arrive(chunk);
        feed(chunk);
    };
    runTo(UpgradeStep::WriteFlash);
    for (int k = 0; k < 3; ++k)
        viaPort(ack(0));
    EXPECT_EQ(taken().filter(QStringLiteral("flash packet")),
              QStringList({"flash packet 1 by the port", "flash packet 2 by the port", "flash packet 3 by the port"}));
    EXPECT_EQ(run.Progress().done, 3);

    viaPort(ack(1)); // packet 3 failed: its page is erased, nothing goes by itself
    EXPECT_EQ(taken().filter(QRegularExpression(QStringLiteral("^(flash packet|ErasePage)"))), QStringList({"ErasePage 0"}));
    viaPort(ack(0));
    EXPECT_EQ(taken().filter(QStringLiteral("packet")), QStringList({"flash packet 0"}));

    line.arrive(ack(0)); // packet 1 left on packet 0's Ack; the run stops before reading that Ack
    run.Stop(QStringLiteral("用户停止"));
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].memory.flashBytes, 0);
    EXPECT_EQ(verdicts[0].memory.flashMaybeBytes, 256) << "the packet the port sent is perhaps written";
    EXPECT_TRUE(line.armed.isEmpty()) << "nothing stays armed after the verdict";
}

// Other programs that have the port open may take the loader's answers: before anything is sent
// the user is asked, naming them; no ends the run there, yes goes on.
TEST_F(McuUpgradeRun, OtherProgramsOnThePortAreAskedAbout)
{
    answerAtOnce = false;
    line.openers = {QStringLiteral("pid 4711 (cat)")};
    start();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].topic, UpgradeQuestion::Topic::PortShared);
    EXPECT_TRUE(questions[0].Text().contains(QStringLiteral("pid 4711 (cat)"))) << questions[0].Text().toStdString();
    EXPECT_TRUE(taken().isEmpty()) << "nothing sent while asking";
    EXPECT_EQ(line.syncSent.size(), 0);
    run.Answer(false);
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].failure, UpgradeVerdict::Failure::PortShared);
    EXPECT_EQ(verdicts[0].step, UpgradeStep::Handshake);
    EXPECT_EQ(verdicts[0].Text(upgradetexts::Language::English).section(QStringLiteral("; this run wrote nothing"), 0, 0),
              QStringLiteral("FAILED at handshake: the port is open in other programs too: pid 4711 (cat) (they would take "
                             "the loader's answers; close them first): nothing was sent"));
    EXPECT_EQ(line.syncSent.size(), 0);
    taken();

    start();
    ASSERT_EQ(questions.size(), 2u);
    run.Answer(true);
    EXPECT_EQ(taken(), (QStringList{"log PC :发出握手信号"}));
    EXPECT_TRUE(run.Running());
}

// The window's time counts from the handshake's confirmation; laserflash's from the start.
TEST_F(McuUpgradeRun, TimesCountFromTheConfirmationAndFromTheStart)
{
    start();
    clock.advance(3000);
    feed(QByteArray("OK\x01", 3));
    clock.advance(200);
    feed(baudReply(1, 8));
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].elapsedMs, 200u);
    EXPECT_EQ(verdicts[0].sinceStartMs, 3200u);
}

// Silence ends a step: the baud test is sent again first; a packet is not.
TEST_F(McuUpgradeRun, SilenceEndsTheStepAfterItsWait)
{
    line.rate = 115200;
    runTo(UpgradeStep::TestBaud);
    ASSERT_TRUE(pumpUntil([&] { return !run.Running(); }, 20000));
    const QStringList lines = taken();
    EXPECT_EQ(lines.filter(QStringLiteral("无应答，重试")).size(), UpgradeRun::kMaxRetries) << lines.join('\n').toStdString();
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].failure, UpgradeVerdict::Failure::Timeout);
    EXPECT_EQ(verdicts[0].step, UpgradeStep::TestBaud);

    runTo(UpgradeStep::WriteFlash);
    ASSERT_TRUE(pumpUntil([&] { return !run.Running(); }, 20000));
    EXPECT_TRUE(taken().filter(QStringLiteral("flash packet")).isEmpty()) << "a packet is not resent blindly";
    EXPECT_TRUE(verdicts.back().Text().startsWith(QStringLiteral("升级失败：MCU无应答（超时）（步骤：写Flash，第0包/共8包）；")));
}

// A test stream that stops half way is not asked for again (its rest would be read as the new
// one's start): the rate test fails there, naming the bytes that came.
TEST_F(McuUpgradeRun, AnIncompleteTestStreamFailsTheRateTest)
{
    line.rate = 115200;
    runTo(UpgradeStep::TestBaud);
    feed(stream(0, 100));
    ASSERT_TRUE(pumpUntil([&] { return !run.Running(); }, 20000));
    EXPECT_TRUE(taken().filter(QStringLiteral("TestBaud")).isEmpty()) << "not sent again";
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].failure, UpgradeVerdict::Failure::TestIncomplete);
    EXPECT_EQ(verdicts[0].step, UpgradeStep::TestBaud);
    EXPECT_TRUE(verdicts[0].Text().startsWith(QStringLiteral("升级失败：波特率测试数据未在时限内收全（收到100/256字节）（步骤：测试波特率）")))
        << verdicts[0].Text().toStdString();
    EXPECT_TRUE(verdicts[0].Text(upgradetexts::Language::English)
                    .startsWith(QStringLiteral("FAILED at testing the rate: the rate test's stream did not come in whole in "
                                               "time (100 of 256 bytes)")))
        << verdicts[0].Text(upgradetexts::Language::English).toStdString();
}

// Bytes of an answer that keep arriving keep the wait alive: a test stream one byte every
// 8 ms (2 s in all) outlasts the wait of the frame (about 1 s) and still passes.
TEST_F(McuUpgradeRun, ArrivingBytesExtendTheWait)
{
    line.rate = 115200;
    runTo(UpgradeStep::TestBaud);
    int sent = 0;
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, [&] {
        if (sent < 256)
            feed(stream(sent++, 1));
    });
    trickle.start(8);
    ASSERT_TRUE(pumpUntil([&] { return run.Progress().step == UpgradeStep::WriteXdata || !run.Running(); }, 20000));
    EXPECT_EQ(run.Progress().step, UpgradeStep::WriteXdata) << taken().join('\n').toStdString();
    EXPECT_TRUE(taken().filter(QStringLiteral("重试")).isEmpty());
}

TEST_F(McuUpgradeRun, LostDeviceAndRefusedWritesEndTheRunOnce)
{
    runTo(UpgradeStep::WriteFlash);
    acks(3);
    run.DeviceLost();
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].failure, UpgradeVerdict::Failure::DeviceLost);
    EXPECT_TRUE(verdicts[0].Text().startsWith(QStringLiteral("升级失败：设备已断开（步骤：写Flash，第3包/共8包）")));
    run.DeviceLost();
    acks(3);
    EXPECT_EQ(verdicts.size(), 1u);

    line.reopens = false;
    line.rate = 115200;
    start();
    EXPECT_EQ(verdicts.size(), 2u) << "the port does not come back at 9600";
    EXPECT_EQ(verdicts[1].failure, UpgradeVerdict::Failure::PortReopen);
}

TEST(McuUpgradeElapsed, ShortestGeneralForm)
{
    const std::pair<uint32_t, const char *> cases[] = {
        {12500, "耗时：12.5秒！"}, {3000, "耗时：3秒！"}, {1, "耗时：0.001秒！"}, {0, "耗时：0秒！"},
        {123456789, "耗时：123456.789秒！"},
    };
    for (const auto &[ms, line] : cases)
        EXPECT_EQ(ElapsedLine(ms), QString::fromUtf8(line));
}

TEST(McuImageDoubt, ImagesTooSmallForTheirAreaAreDoubted)
{
    auto loaded = [](qint64 size) {
        image::UpgradeImage image;
        image.fileSize = size;
        return image;
    };
    EXPECT_FALSE(image::SizeDoubt(loader::Area::Flash, loaded(1)).isEmpty());
    EXPECT_FALSE(image::SizeDoubt(loader::Area::Flash, loaded(1023)).isEmpty());
    EXPECT_TRUE(image::SizeDoubt(loader::Area::Flash, loaded(1024)).isEmpty());
    EXPECT_FALSE(image::SizeDoubt(loader::Area::Xdata, loaded(0xF400 + 1)).isEmpty());
    EXPECT_TRUE(image::SizeDoubt(loader::Area::Xdata, loaded(0xF400 + 768)).isEmpty());
}
