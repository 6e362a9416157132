// The one-key upgrade as a state machine: handshake, baud rate, baud test, XDATA image, FLASH
// erase, FLASH image, optional read-back verification, optional crystal check, end. Each received
// chunk moves it on when it is the answer the current state expects; any other chunk is ignored.
// What it asks of the tool (frames, the port's rate, the log, waits) goes through UpgradeSteps,
// so it runs without widgets.
//
// A packet the loader reports as failed is written again with its whole 1024-byte page: the page
// is erased, and once the loader has acknowledged the erase, the page's packets go out again
// from its first one (a page that keeps failing ends the run).
//
// A run always ends with a verdict: success, or failure naming the step, the packet reached and
// whether the device's memory has been touched. A step whose answer does not come in time
// (TimedOut) is sent again only where that cannot harm (the baud test, the read-back); any other
// silence, a loader failure, a lost device or the user's stop (Abort) end the run there, and
// nothing goes on by itself afterwards.
#pragma once

#include "ImageTransfer.h"
#include "LoaderLink.h"
#include "UpgradeRun.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

// The tool's side of the upgrade steps (TFrmMain). Every Send... sets FrameSent, sends its frame,
// logs its text and shows the frame.
class UpgradeSteps {
public:
    virtual ~UpgradeSteps() = default;
    virtual void AddLog(const QString &text) = 0;
    virtual void StopSyncBytes() = 0;
    virtual void SendSetBaud(int portNumber) = 0;
    // The port follows the loader to the rate of the baud index (one that names a rate): it is
    // closed, stays closed for closedMs, and opens again at that rate.
    virtual void FollowLoaderBaud(int baudIndex, int closedMs) = 0;
    // Blocks for a while, letting the loader change its rate.
    virtual void Pause(int ms) = 0;
    virtual void SendTestBaud() = 0;
    virtual void WriteXdataImage() = 0;
    virtual void SendEraseFlash() = 0;
    virtual void WriteFlashImage() = 0;
    virtual void SendErasePage(int page) = 0;
    virtual void SendPacket(int k) = 0;
    virtual void SendVerifyCrystal() = 0;
    virtual void SendEndUpgrade() = 0;
    // Read-back of the FLASH image: EnableRead with the tool's code, then ReadMem of packet k.
    virtual void SendEnableRead() = 0;
    virtual void SendReadBack(int packet) = 0;
    // Whether the crystal oscillator is to be verified (read each time it matters).
    virtual bool CrystalCheck() const = 0;
    // Whether the written FLASH image is read back and compared.
    virtual bool VerifyAfterWrite() const = 0;
    // The run has ended (its lines are logged); verdict: what the user is told.
    virtual void UpgradeEnded(bool success, const QString &verdict) = 0;
};

class UpgradeMachine {
public:
    static constexpr uint8_t kFinished = 255;
    static constexpr int kMaxRetries = 2;      // resends of a step that is safe to repeat
    static constexpr int kMaxPageRewrites = 3; // a page that fails this often ends the run

    UpgradeMachine(UpgradeSteps &steps, ImageTransfer &transfer, const LoaderLink &link);

    uint8_t UpgradeState = 0;       // 0..7 while running, 255 when finished
    uint32_t UpgradeStartTick = 0;  // tick count when the handshake was confirmed
    int32_t TestCount = 0;          // bytes of the test stream received so far
    bool ErasingPage = false;       // a failed packet's page is being erased
    bool Running = false;           // between the start and the verdict
    bool EnablingRead = false;      // the read-back waits for EnableRead's Ack
    int32_t VerifyPacket = -1;      // packet being read back (-1: not reading back)

    // A new run: back to waiting for the handshake's confirmation.
    void Restart();
    void HandleResponse(const QByteArray &chunk);
    // The answer the current step waits for did not come in time.
    void TimedOut();
    // The run cannot go on (device lost, port not reopened, stopped by the user): it fails here.
    void Abort(const QString &reason);
    // The step the run is at, as the user reads it.
    QString StepName() const;

private:
    void Confirmed(const QByteArray &chunk);
    void BaudSet(const QByteArray &chunk);
    void TestStream(const QByteArray &chunk);
    void XdataPacket(const QByteArray &chunk);
    void FlashErased(const QByteArray &chunk);
    void FlashPacket(const QByteArray &chunk);
    void CrystalVerified(const QByteArray &chunk);
    void Finish(const QByteArray &chunk);

    // Ack handling of an image transfer; true when the last packet is through.
    bool PacketAnswered(const QByteArray &chunk, const QString &okLine, const QString &failLine);
    void PageErased(uint8_t status);
    void RecoverPage(const QString &failLine);
    void FlashWritten();
    void StartReadBack();
    void ReadBackAnswered(const QByteArray &chunk);
    void FlashVerified();
    // Ends the run as failed: one line with the step, the reason and the device's state, then
    // the time line.
    void Fail(const QString &reason);
    uint32_t Elapsed() const;

    UpgradeSteps &steps_;
    ImageTransfer &transfer_;
    const LoaderLink &link_;
    uint32_t runStartTick_ = 0;
    int retries_ = 0;
    int pageRewrites_ = 0;
    int rewritePage_ = -1;
};

