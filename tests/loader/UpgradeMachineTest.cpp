// The one-key upgrade's state machine driven without widgets: a recording double plays the
// window's steps, the test plays the loader. Covers the whole run with its log lines, the baud
// switch and test stream, page recovery after a failed packet, the crystal check, the end
// frames, the elapsed time, and chunks that no state expects.
#include "HexText.h"
#include "QtPrinters.h"
#include "Tick.h"
#include "UpgradeMachine.h"

#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Turns spaced hex text into bytes, so a test can write a loader frame as it reads, such as "FF 03
// 80 00 00 83".
QByteArray hex(const char *text)
{
    return HexToBytes(QString::fromLatin1(text));
}

// Builds an Ack frame: FF, length 03, code 80, the status, a zero byte, then the XOR of every byte
// after FF. For status 0 the check is 03^80^00^00 = 83, the same six bytes the tests use as the
// success frame. For status 1 it is 82.
QByteArray ack(uint8_t status)
{
    return QByteArray::fromHex("FF0380") + char(status) + '\0' + char(0x03 ^ 0x80 ^ status);
}

QByteArray baudReply(uint8_t status, uint8_t index)
{
    // Builds a SetBaud reply frame whose last byte is the XOR of the four bytes after FF. For
    // status 0 and index 8 that is 03^81^00^08 = 8A.
    return QByteArray::fromHex("FF0381") + char(status) + char(index) + char(0x03 ^ 0x81 ^ status ^ index);
}

// Returns count bytes counting up from `from`, each cut to a byte. stream(0, 256) is 00 through
// FF. stream(0, 100) followed by stream(100, 156) is the same 256 bytes in two pieces.
QByteArray stream(int from, int count)
{
    QByteArray bytes(count, '\0');
    for (int i = 0; i < count; ++i)
        bytes[i] = char(from + i);
    return bytes;
}

// The window's side: records every step as a line ("log ..." for log lines), and loads images of
// the given sizes when asked to write them.
class RecordingSteps : public UpgradeSteps {
public:
    // Holds references only, so transfer and link must outlive the steps. The fixture declares
    // both before `steps`.
    RecordingSteps(ImageTransfer &transfer, LoaderLink &link) : transfer_(transfer), link_(link) {}

    // Every step appends one line here. taken() drains it, so each expectation sees only the lines
    // since the previous check.
    QStringList events;
    // Returned by CrystalCheck. Tests set it before the FLASH ends to choose whether the last Ack
    // leads to VerifyCrystal or straight to EndUpgrade.
    bool crystal = false;
    // Returned by VerifyAfterWrite. When true, the end of the FLASH write leads to EnableRead and
    // the read-back instead of EndUpgrade.
    bool verify = false;
    // Size of the FLASH file that WriteFlashImage loads. 1000 bytes fill 8 packets of 128 (1024
    // bytes sent), and 3000 fill 24.
    int flashBytes = 1000;
    std::vector<std::pair<bool, QString>> verdicts; // success, text: one per ended run

    void AddLog(const QString &text) override { events << QStringLiteral("log ") + text; }
    void StopSyncBytes() override { events << QStringLiteral("stop sync"); }
    void SendSetBaud(int port) override { events << QStringLiteral("SetBaud port %1").arg(port); }
    void FollowLoaderBaud(int index, int closedMs) override
    {
        events << QStringLiteral("follow %1 closed %2").arg(index).arg(closedMs);
    }
    void Pause(int ms) override { events << QStringLiteral("pause %1").arg(ms); }
    void SendTestBaud() override { events << QStringLiteral("TestBaud"); }
    void WriteXdataImage() override { write(QStringLiteral("write xdata"), loader::Area::Xdata, 768); }
    void SendEraseFlash() override { events << QStringLiteral("EraseFlash"); }
    void WriteFlashImage() override { write(QStringLiteral("write flash"), loader::Area::Flash, flashBytes); }
    void SendErasePage(int page) override { events << QStringLiteral("ErasePage %1").arg(page); }
    // A packet number at or past PacketCount clears the link's writing flag and records nothing,
    // so the recorded lines name only packets the image holds.
    void SendPacket(int k) override
    {
        if (k >= transfer_.PacketCount) {
            link_.Writing = false;
            return;
        }
        events << QStringLiteral("packet %1").arg(k);
    }
    void SendVerifyCrystal() override { events << QStringLiteral("VerifyCrystal"); }
    void SendEndUpgrade() override { events << QStringLiteral("EndUpgrade"); }
    void SendEnableRead() override { events << QStringLiteral("EnableRead"); }
    void SendReadBack(int packet) override { events << QStringLiteral("ReadBack %1").arg(packet); }
    bool CrystalCheck() const override { return crystal; }
    bool VerifyAfterWrite() const override { return verify; }
    void UpgradeEnded(bool success, const QString &verdict) override { verdicts.emplace_back(success, verdict); }

private:
    // Loads the transfer before sending packet 0, because SendPacket checks the index against
    // PacketCount. Each write step therefore records "write ..." followed by "packet 0". The image
    // is `size` bytes of 5A, put through the same image builder the real files use.
    void write(const QString &event, loader::Area area, int size)
    {
        events << event;
        transfer_.Load(*image::BuildImage(area, QByteArray(size, '\x5A')).image);
        link_.Writing = true;
        SendPacket(0);
    }

    ImageTransfer &transfer_;
    LoaderLink &link_;
};

// Restarts the machine once on construction. Each test then either feeds chunks from state 0 or
// calls runTo, which restarts again.
class McuUpgradeMachine : public ::testing::Test {
protected:
    McuUpgradeMachine() { machine.Restart(); }
    // Steps taken since the last call.
    QStringList taken()
    {
        // Copies the recorded lines before clearing them, so the caller gets the lines and the
        // recorder starts empty for the next check.
        const QStringList events = steps.events;
        steps.events.clear();
        return events;
    }
    void feed(const QByteArray &chunk) { machine.HandleResponse(chunk); }
    // Feeds `count` good Acks (status 0), one chunk each, as the loader would answer packet after
    // packet.
    void acks(int count)
    {
        for (int i = 0; i < count; ++i)
            feed(ack(0));
    }
    // Runs the upgrade up to the state given, the steps taken on the way forgotten.
    void runTo(uint8_t state)
    {
        // The length is given so the port byte stays part of the chunk, as it must for a port such
        // as 00.
        const QByteArray confirm("OK\x01", 3);
        const std::vector<std::function<void()>> stages = {
            [&] { feed(confirm); },        [&] { feed(baudReply(0, 8)); }, [&] { feed(stream(0, 256)); },
            [&] { acks(6); },              [&] { feed(ack(0)); },          [&] { acks(transfer.PacketCount); },
        };
        machine.Restart();
        // The loop stops after the six stages. A state past 6 runs all of them and then fails the
        // assertion below.
        for (size_t i = 0; i < state && i < stages.size(); ++i)
            stages[i]();
        // An ASSERT inside a void helper returns only from runTo. The calling test goes on, so
        // later expectations may also fail after this one.
        ASSERT_EQ(machine.UpgradeState, state);
        taken();
    }

    // Test time starts at tick 1000, which is why the run's start tick reads 1000. Elapsed lines
    // come from advance(): 12500 ms gives "12.5秒".
    ManualTick clock{1000};
    ImageTransfer transfer;
    LoaderLink link;
    RecordingSteps steps{transfer, link};
    // Declared last because it keeps references to steps, transfer and link, which must already be
    // constructed.
    UpgradeMachine machine{steps, transfer, link};
};

} // namespace

TEST_F(McuUpgradeMachine, WholeRunFromConfirmationToSuccess)
{
    feed(QByteArray("OK\x02", 3));
    EXPECT_EQ(machine.UpgradeState, 1);
    EXPECT_EQ(machine.UpgradeStartTick, 1000u);
    EXPECT_EQ(taken(), (QStringList{"stop sync", "log MCU:ACK ok! My port num is: 2", "SetBaud port 2"}));

    // Set to a non-zero value so the next check shows the SetBaud reply resets the stream counter
    // to 0.
    machine.TestCount = 77;
    feed(baudReply(0, 8));
    EXPECT_EQ(taken(), (QStringList{"log MCU:BaudRate set Successfully!", "follow 8 closed 5", "pause 20", "TestBaud",
                                    "pause 10"}));
    EXPECT_EQ(machine.UpgradeState, 2);
    EXPECT_EQ(machine.TestCount, 0);

    feed(stream(0, 256));
    EXPECT_EQ(taken(), (QStringList{"log MCU:BaudRate test Successfully!", "write xdata", "packet 0"}));
    EXPECT_EQ(machine.UpgradeState, 3);

    feed(ack(0));
    EXPECT_EQ(taken(), (QStringList{"log MCU:ack ok!", "packet 1"}));
    // Together with the single Ack before, this makes six Acks for six XDATA packets. The sixth
    // Ack logs 768 bytes and sends the FLASH erase.
    acks(5);
    const QStringList xdataEnd = taken();
    EXPECT_EQ(xdataEnd.mid(xdataEnd.size() - 4),
              (QStringList{"packet 5", "log MCU:ack ok!", "log PC :has written 768bytes to Xdata.", "EraseFlash"}));
    EXPECT_EQ(machine.UpgradeState, 4);
    EXPECT_TRUE(link.Writing) << "the transfer flag stays after the image";

    feed(ack(0));
    EXPECT_EQ(taken(), (QStringList{"log MCU:Erase Successfully!", "write flash", "packet 0"}));
    EXPECT_EQ(machine.UpgradeState, 5);
    EXPECT_EQ(transfer.PacketCount, 8) << "1000 bytes fill 8 packets";

    // Seven Acks send packets 1 to 7. The eighth Ack, for packet 7, closes the FLASH with 8 × 128
    // = 1024 bytes.
    acks(7);
    EXPECT_EQ(taken().last(), QStringLiteral("packet 7"));
    feed(ack(0));
    EXPECT_EQ(taken(), (QStringList{"log MCU:Ack ok!", "log PC :has written 1024bytes to Flash.", "EndUpgrade"}));
    EXPECT_EQ(machine.UpgradeState, 6);

    clock.advance(12500);
    feed(hex("FF 03 80 00 00 83"));
    EXPECT_EQ(taken(), (QStringList{"log MCU:升级成功!", "log 耗时：12.5秒！"}));
    EXPECT_EQ(machine.UpgradeState, UpgradeMachine::kFinished);

    // The success frame and a new confirmation are fed again to show that the finished state takes
    // neither.
    feed(hex("FF 03 80 00 00 83"));
    feed(QByteArray("OK\x01", 3));
    EXPECT_TRUE(taken().isEmpty()) << "a finished run ignores every chunk";
}

TEST_F(McuUpgradeMachine, ChunksNoStateExpectsAreIgnored)
{
    const struct {
        uint8_t state;
        QByteArray chunk;
    } cases[] = {
        {0, QByteArray("OK")},       {0, ack(0)},           {0, hex("00 40")},
        {1, ack(0)},                 {1, QByteArray("OK\x01", 3)}, {1, baudReply(0, 8).left(5)},
        {3, baudReply(0, 8)},        {3, hex("FF 03 80 00 00 84")}, {3, ack(0) + ack(0)},
        {4, stream(0, 6)},           {5, hex("FF 03 80 00")},   {6, baudReply(0, 8)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.state) << " " << BytesToHex(c.chunk).toStdString());
        machine.Restart();
        // A fresh transfer keeps one case's PacketCount out of the next case's runTo stage for
        // state 5.
        transfer = ImageTransfer{};
        runTo(c.state);
        // Without the crystal flag, state 6 ends the run on any chunk, as the "anything else
        // fails" case below shows. With the flag on, state 6 waits for the crystal answer, and a
        // baud reply is then a chunk it does not expect.
        steps.crystal = c.state == 6;
        feed(c.chunk);
        EXPECT_TRUE(taken().isEmpty());
        EXPECT_EQ(machine.UpgradeState, c.state);
    }
}

TEST_F(McuUpgradeMachine, OneByteConfirmationIsTakenAsPortZero)
{
    // Each form is one byte with no port number. The machine logs port 0 as assumed and sends
    // SetBaud for port 0.
    for (const char *form : {"O", "K"}) {
        machine.Restart();
        feed(QByteArray(form));
        EXPECT_EQ(taken(),
                  (QStringList{"stop sync", "log MCU:ACK ok! My port num is: 0 (assumed)", "SetBaud port 0"}));
    }
}

// A refused rate or an index that names no rate ends the run; "auto" (index 0) keeps the port's
// rate and goes on to the test.
TEST_F(McuUpgradeMachine, BaudRepliesThatSetNoRateEndTheRun)
{
    const std::pair<QByteArray, const char *> failures[] = {
        {baudReply(1, 8), "log MCU:BaudRate set error!"},
        {baudReply(0, 9), "log MCU:BaudRate set error! index 9 names no rate"},
        {baudReply(0, 200), "log MCU:BaudRate set error! index 200 names no rate"},
    };
    for (const auto &[chunk, line] : failures) {
        SCOPED_TRACE(line);
        runTo(1);
        // Cleared so the single verdict checked below belongs to this failure alone.
        steps.verdicts.clear();
        feed(chunk);
        const QStringList lines = taken();
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines[0], QString::fromUtf8(line));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("log 升级失败："))) << lines[1].toStdString();
        EXPECT_TRUE(lines[1].contains(QStringLiteral("设置MCU波特率")));
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral("MCU的存储器未被改动。")));
        EXPECT_TRUE(lines[2].startsWith(QStringLiteral("log 耗时：")));
        EXPECT_FALSE(machine.Running);
        ASSERT_EQ(steps.verdicts.size(), 1u);
        EXPECT_FALSE(steps.verdicts[0].first);
        feed(baudReply(0, 5));
        EXPECT_TRUE(taken().isEmpty()) << "an ended run takes no further answer";
    }
    runTo(1);
    // Index 0 records no "follow" step: the port keeps its rate, and the run still pauses and
    // sends the test.
    feed(baudReply(0, 0));
    EXPECT_EQ(taken(), (QStringList{"log MCU:BaudRate set Successfully!", "pause 20", "TestBaud", "pause 10"}));
    EXPECT_EQ(machine.UpgradeState, 2);
    runTo(1);
    feed(baudReply(0, 5));
    EXPECT_EQ(taken()[1], QStringLiteral("follow 5 closed 5"));
}

TEST_F(McuUpgradeMachine, TestStreamIsCountedAcrossChunks)
{
    struct Case {
        const char *name;
        std::vector<QByteArray> chunks;
        QStringList logs; // log lines, the last chunk's success included
        uint8_t state;
    };
    // The first number in an error line is the wrong byte's place in the whole stream. The second
    // is the count the chunk started at. Byte 40 of a first chunk gives "40:0". In the second
    // case, a chunk after 20 bytes spoils its byte 40 (stream byte 60), giving "60:20".
    QByteArray wrongAt40 = stream(0, 100);
    wrongAt40[40] = 0;
    QByteArray wrongAt60 = stream(20, 156);
    wrongAt60[40] = 7;
    const Case cases[] = {
        {"100 then 156", {stream(0, 100), stream(100, 156)}, {"log MCU:BaudRate test Successfully!"}, 3},
        {"255 bytes are enough", {stream(0, 255)}, {"log MCU:BaudRate test Successfully!"}, 3},
        {"254 are not", {stream(0, 254)}, {}, 2},
        {"a wrong byte, later pieces still counted", {wrongAt40, stream(100, 100), stream(200, 60)},
         {"log MCU:BaudRate test error!40:0", "log MCU:BaudRate test Successfully!"}, 3},
        {"wrong byte in a later piece", {stream(0, 20), wrongAt60}, {"log MCU:BaudRate test error!60:20"}, 2},
        {"a wrong byte at 255 still reaches the end", {stream(0, 255) + char(9)},
         {"log MCU:BaudRate test error!255:0", "log MCU:BaudRate test Successfully!"}, 3},
        {"a stream that starts again", {stream(0, 200), stream(0, 100)}, {"log MCU:BaudRate test error!200:200"}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        machine.Restart();
        runTo(2);
        for (const QByteArray &chunk : c.chunks)
            feed(chunk);
        // Only log lines are compared, because each case sends different steps on its way to
        // XDATA.
        QStringList logs = taken().filter(QRegularExpression(QStringLiteral("^log ")));
        EXPECT_EQ(logs, c.logs);
        EXPECT_EQ(machine.UpgradeState, c.state);
    }
}

TEST_F(McuUpgradeMachine, FailedPacketRewritesItsPageAfterTheEraseIsAcknowledged)
{
    // 3000 bytes make 24 packets of 128. At 8 packets (1024 bytes) per page, that is 3 pages, so
    // packets 8 to 15 lie in page 1.
    steps.flashBytes = 3000; // 24 packets, 3 pages
    runTo(5);
    // Eleven Acks answer packets 0 to 10 and send packets 1 to 11, so packet 11 is the one the
    // next answer fails.
    acks(11);
    EXPECT_EQ(taken().last(), QStringLiteral("packet 11"));

    feed(ack(1));
    EXPECT_EQ(taken(), (QStringList{"log MUC:wirte flash error, Erase page 1", "ErasePage 1"}));
    // The machine returns the packet index to the first packet of the failed packet's page: 11 / 8
    // = page 1, which starts at packet 8.
    EXPECT_EQ(transfer.PacketIndex, 8);
    EXPECT_TRUE(machine.ErasingPage);

    feed(ack(0)); // the page erase
    EXPECT_EQ(taken(), QStringList{"packet 8"});
    // Fifteen Acks answer packets 8 to 22 and send 9 to 23. One more Ack, for packet 23, ends the
    // FLASH at 24 × 128 = 3072 bytes.
    acks(15);
    const QStringList rest = taken();
    EXPECT_EQ(rest.filter(QStringLiteral("packet ")).first(), QStringLiteral("packet 9"));
    EXPECT_EQ(rest.filter(QStringLiteral("packet ")).last(), QStringLiteral("packet 23"));
    EXPECT_EQ(rest.filter(QStringLiteral("error")), QStringList());
    feed(ack(0));
    EXPECT_EQ(taken(), (QStringList{"log MCU:Ack ok!", "log PC :has written 3072bytes to Flash.", "EndUpgrade"}));
}

TEST_F(McuUpgradeMachine, FailedXdataPacketErasesPageZeroAndStartsAgain)
{
    runTo(3);
    acks(3);
    taken();
    // The fourth packet fails with a non-zero status other than 1. Any non-zero status is still
    // handled as a failed packet, and the XDATA recovery erases page 0 and starts from packet 0
    // again.
    feed(ack(2));
    EXPECT_EQ(taken(), (QStringList{"log MUC:wirte xdata error,Erase page 0", "ErasePage 0"}));
    feed(ack(0));
    EXPECT_EQ(taken(), QStringList{"packet 0"});
    EXPECT_EQ(machine.UpgradeState, 3);
}

TEST_F(McuUpgradeMachine, RecoveryStopsWhenThePageCannotBeErased)
{
    steps.flashBytes = 3000;
    runTo(5);
    feed(ack(1));
    taken();
    feed(ack(1)); // the erase failed
    const QStringList failed = taken();
    ASSERT_EQ(failed.size(), 3);
    EXPECT_EQ(failed[0], QStringLiteral("log MUC:Erase error！"));
    EXPECT_TRUE(failed[1].contains(QStringLiteral("擦除PAGE"))) << failed[1].toStdString();
    EXPECT_TRUE(failed[1].endsWith(QStringLiteral("MCU的存储器已被部分写入，必须重新运行升级！")));
    feed(ack(0));
    feed(ack(1));
    EXPECT_TRUE(taken().isEmpty()) << "nothing is sent any more";

    // The packet index is set directly so the failed packet is 300. 300 / 8 = 37 is the page
    // logged, and the error line names PAGE 38. That is past the 32 pages the erase can name, so
    // no erase is sent and the run ends.
    steps.flashBytes = 65536; // 512 packets: pages beyond the 32 the erase command can name
    machine.Restart();
    runTo(5);
    transfer.PacketIndex = 300;
    feed(ack(1));
    EXPECT_EQ(taken().mid(0, 2), (QStringList{"log MUC:wirte flash error, Erase page 37",
                                              "log MUC:Erase error！PAGE 38 is beyond the FLASH"}));
    EXPECT_FALSE(machine.Running);
}

TEST_F(McuUpgradeMachine, APageThatKeepsFailingEndsTheRun)
{
    steps.flashBytes = 3000;
    runTo(5);
    acks(9);
    taken();
    // Each round fails packet 9, acknowledges the erase of page 1, and acknowledges the resent
    // packet 8, which sends packet 9 again. After kMaxPageRewrites rounds, one more failure ends
    // the run without another erase.
    for (int attempt = 0; attempt < UpgradeMachine::kMaxPageRewrites; ++attempt) {
        feed(ack(1)); // packet 9 fails
        feed(ack(0)); // the page erase
        acks(1);      // packet 8
        EXPECT_EQ(taken().filter(QStringLiteral("ErasePage")), QStringList{"ErasePage 1"});
    }
    feed(ack(1));
    const QStringList lines = taken();
    EXPECT_TRUE(lines.filter(QStringLiteral("ErasePage")).isEmpty());
    EXPECT_EQ(lines.filter(QStringLiteral("升级失败")).size(), 1) << lines.join('\n').toStdString();
    EXPECT_FALSE(machine.Running);
}

TEST_F(McuUpgradeMachine, EraseFailureEndsTheRun)
{
    runTo(4);
    feed(ack(1));
    const QStringList lines = taken();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("log MUC:Erase error！"));
    EXPECT_EQ(lines[1], QStringLiteral("log 升级失败：MCU报告擦除失败（步骤：擦除Flash）；MCU的存储器已被部分写入，必须重新运行升级！"));
    EXPECT_EQ(machine.UpgradeState, 4);
    EXPECT_FALSE(machine.Running);
}

TEST_F(McuUpgradeMachine, CrystalCheckAndTheAnswersThatEndTheRun)
{
    struct Case {
        const char *name;
        bool crystal;
        std::vector<QByteArray> answers;
        QStringList steps;
        uint8_t state;
    };
    // Every case advances the clock by 2250 ms, hence "2.25秒". In the crystal failure case, the
    // ack(0) after ack(1) is ignored, and the state stays at 6.
    const Case cases[] = {
        {"success", false, {hex("FF 03 80 00 00 83")}, {"log MCU:升级成功!", "log 耗时：2.25秒！"}, 255},
        {"failure", false, {hex("FF 03 80 01 00 82")}, {"log MCU:升级失败!", "log 耗时：2.25秒！"}, 255},
        {"anything else fails", false, {QByteArray("x")}, {"log MCU:升级失败!", "log 耗时：2.25秒！"}, 255},
        {"crystal failed", true, {ack(1), ack(0)},
         {"log MUC:Crystal Oscillator Verify error!",
          "log 升级失败：MCU报告晶振校验失败（步骤：晶振校验）；MCU的存储器已被部分写入，必须重新运行升级！",
          "log 耗时：2.25秒！"},
         6},
        {"crystal ok, then success", true, {ack(0), hex("FF 03 80 00 00 83 00")},
         {"log MCU:Crystal Oscillator Verify ok!", "EndUpgrade", "log MCU:升级成功!", "log 耗时：2.25秒！"}, 255},
        {"crystal ok, then failure", true, {ack(0), ack(3)},
         {"log MCU:Crystal Oscillator Verify ok!", "EndUpgrade", "log MCU:升级失败!", "log 耗时：2.25秒！"}, 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        machine.Restart();
        transfer = ImageTransfer{};
        steps.crystal = c.crystal;
        runTo(5);
        // The fresh transfer's PacketCount is read after runTo has loaded the FLASH image, so
        // these Acks finish exactly that image.
        acks(transfer.PacketCount);
        EXPECT_EQ(taken().last(), c.crystal ? QStringLiteral("VerifyCrystal") : QStringLiteral("EndUpgrade"));
        clock.advance(2250);
        for (const QByteArray &answer : c.answers)
            feed(answer);
        EXPECT_EQ(taken(), c.steps);
        EXPECT_EQ(machine.UpgradeState, c.state);
        EXPECT_FALSE(machine.Running);
    }
}

TEST_F(McuUpgradeMachine, SuccessFrameWhileTheLastPacketIsInFlightCountsAsItsAck)
{
    runTo(5);
    acks(7);
    taken();
    // The first six bytes equal ack(0). What sets this chunk apart from a plain Ack is the four
    // bytes after it. Such a chunk counts as the Ack only while the last packet, 7 of 8, is
    // outstanding; after acks(5) it is ignored.
    feed(hex("FF 03 80 00 00 83 FF 01 06 07"));
    EXPECT_EQ(taken(), (QStringList{"log MCU:Ack ok!", "log PC :has written 1024bytes to Flash.", "EndUpgrade"}));

    machine.Restart();
    runTo(5);
    acks(5);
    taken();
    feed(hex("FF 03 80 00 00 83 FF 01 06 07"));
    EXPECT_TRUE(taken().isEmpty()) << "only for the last packet";
}

// Silence at each step: the baud test and the read-back are sent again (up to kMaxRetries times),
// every other step ends the run at once, naming the step and what the device holds.
TEST_F(McuUpgradeMachine, TimeoutsRetryOnlyWhereResendingCannotHarm)
{
    struct Case {
        uint8_t state;
        const char *step;
        const char *resent; // the step sent again, or nothing
        const char *memory;
    };
    const Case cases[] = {
        {0, "握手", nullptr, "MCU的存储器未被改动。"},
        {1, "设置MCU波特率", nullptr, "MCU的存储器未被改动。"},
        {2, "测试波特率", "TestBaud", "MCU的存储器未被改动。"},
        {3, "写Xdata，第0包/共6包", nullptr, "MCU的存储器已被部分写入，必须重新运行升级！"},
        {4, "擦除Flash", nullptr, "MCU的存储器已被部分写入，必须重新运行升级！"},
        {5, "写Flash，第0包/共8包", nullptr, "MCU的存储器已被部分写入，必须重新运行升级！"},
        {6, "升级结束", nullptr, "MCU的存储器已被部分写入，必须重新运行升级！"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        runTo(c.state);
        if (c.resent) {
            for (int i = 1; i <= UpgradeMachine::kMaxRetries; ++i) {
                // Preset so the check below shows each resend counts the test stream from zero
                // again.
                machine.TestCount = 100;
                machine.TimedOut();
                EXPECT_EQ(taken(), (QStringList{QStringLiteral("log PC :%1无应答，重试第%2次").arg(QString::fromUtf8(c.step)).arg(i),
                                                QString::fromLatin1(c.resent)}));
                EXPECT_EQ(machine.TestCount, 0) << "the stream is counted from its start again";
            }
        }
        // One timeout past the retries, or the first timeout at a step that is not resent, ends
        // the run. The line names the step, including the packet and the total for the writes.
        machine.TimedOut();
        const QStringList lines = taken();
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], QStringLiteral("log 升级失败：MCU无应答（超时）（步骤：") + QString::fromUtf8(c.step)
                                + QStringLiteral("）；") + QString::fromUtf8(c.memory));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("log 耗时：")));
        EXPECT_FALSE(machine.Running);
        machine.TimedOut();
        EXPECT_TRUE(taken().isEmpty()) << "an ended run has nothing to time out";
    }
}

// A lost device in the middle of the FLASH packets: the run ends there, and a good answer that
// comes after a reopen does not make it go on.
TEST_F(McuUpgradeMachine, AbortInTheMiddleOfTheFlashEndsTheRunForGood)
{
    // 3000 bytes give 24 packets. After five Acks, packet 5 is outstanding, so the abort names
    // "第5包/共24包". The 1500 ms advance gives "1.5秒".
    steps.flashBytes = 3000;
    runTo(5);
    acks(5);
    taken();
    clock.advance(1500);
    machine.Abort(QStringLiteral("设备已断开"));
    EXPECT_EQ(taken(), (QStringList{"log 升级失败：设备已断开（步骤：写Flash，第5包/共24包）；MCU的存储器已被部分写入，必须重新运行升级！",
                                    "log 耗时：1.5秒！"}));
    ASSERT_EQ(steps.verdicts.size(), 1u);
    EXPECT_FALSE(steps.verdicts[0].first);
    EXPECT_TRUE(steps.verdicts[0].second.contains(QStringLiteral("第5包")));
    acks(3);
    feed(QByteArray("OK\x01", 3));
    EXPECT_TRUE(taken().isEmpty());
    machine.Abort(QStringLiteral("again"));
    EXPECT_TRUE(taken().isEmpty()) << "an ended run is not ended twice";
}

// Builds a ReadReply frame: FF, the length (data plus 4, so 132 for a full packet), code 82, a
// zero byte, the address high and low, the data, then the XOR of every byte after FF.
QByteArray readReply(int address, const QByteArray &data)
{
    QByteArray frame = QByteArray::fromHex("FF") + char(data.size() + 4) + char(0x82) + char(0) + char(address >> 8)
                       + char(address & 0xFF) + data;
    uint8_t check = 0;
    for (int i = 1; i < frame.size(); ++i)
        check ^= uint8_t(frame[i]);
    return frame + char(check);
}

// The read-back compares every packet with the image and names the first address that differs.
TEST_F(McuUpgradeMachine, ReadBackComparesTheWholeImage)
{
    steps.verify = true;
    // 300 bytes make 3 packets, so 384 bytes are written and three reads cover the image.
    steps.flashBytes = 300; // 3 packets
    runTo(5);
    acks(2);
    taken();
    feed(ack(0));
    EXPECT_EQ(taken(), (QStringList{"log MCU:Ack ok!", "log PC :has written 384bytes to Flash.",
                                    "log PC :校验：读回Flash并比较", "EnableRead"}));
    EXPECT_EQ(machine.UpgradeState, 5);
    feed(ack(0));
    EXPECT_EQ(taken(), QStringList{"ReadBack 0"});
    feed(readReply(0, transfer.Image.mid(0, 128)));
    EXPECT_EQ(taken(), QStringList{"ReadBack 1"});
    feed(ack(0));
    // A plain Ack during the read-back changes nothing. Packet 1's read is still the one that must
    // be answered.
    EXPECT_TRUE(taken().isEmpty()) << "only a ReadReply answers a read";
    QByteArray wrong = transfer.Image.mid(128, 128);
    // Bytes 5 and 9 of packet 1 are both spoilt, yet only the first is named: 128 + 5 = 133 =
    // 0x0085.
    wrong[5] = char(wrong[5] ^ 0x10);
    wrong[9] = char(wrong[9] ^ 0x10);
    feed(readReply(128, wrong));
    const QStringList lines = taken();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("log 升级失败：读回的数据与写入的不符，第一个不同的地址是 0x0085（步骤：校验Flash，第1包）；"
                                       "MCU的存储器已被部分写入，必须重新运行升级！"));
    EXPECT_FALSE(machine.Running);

    // runTo restarts the machine, so the ended run above leaves nothing behind for this full
    // read-back.
    runTo(5);
    acks(3);
    feed(ack(0));
    for (int k = 0; k < 3; ++k)
        feed(readReply(k * 128, transfer.Image.mid(k * 128, 128)));
    const QStringList passed = taken();
    EXPECT_EQ(passed.mid(passed.size() - 2), (QStringList{"log PC :校验成功：读回的Flash与写入的数据相符", "EndUpgrade"}));
    EXPECT_EQ(machine.UpgradeState, 6);

    runTo(5);
    acks(3);
    feed(ack(1));
    // The first answer after the last FLASH Ack is the one for EnableRead. Status 1 there ends the
    // run with a refusal of the read.
    EXPECT_TRUE(taken().filter(QStringLiteral("升级失败：MCU拒绝读数据")).size() == 1) << "EnableRead refused";
}

TEST(McuUpgradeElapsed, ShortestGeneralForm)
{
    // Milliseconds are shown as seconds with no trailing zeros and no exponent: 3000 becomes "3",
    // 1 becomes "0.001", and 123456789 keeps all nine digits.
    const std::pair<uint32_t, const char *> cases[] = {
        {12500, "耗时：12.5秒！"}, {3000, "耗时：3秒！"}, {1, "耗时：0.001秒！"}, {0, "耗时：0秒！"},
        {123456789, "耗时：123456.789秒！"},
    };
    for (const auto &[ms, line] : cases)
        EXPECT_EQ(ElapsedLine(ms), QString::fromUtf8(line));
}
