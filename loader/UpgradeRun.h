// The one-key upgrade of one loader on one port: handshake at 9600 baud, the loader's rate, the
// baud test, the XDATA image, the FLASH erase, the FLASH image, the read-back (when asked for),
// the crystal check (when asked for) and the end. One object per port owns everything about it:
// the state machine, the sync bytes, the wait for every answer, the progress, the questions to
// the user, stopping, the verdict, and what the device's memory holds after each run. A face
// (the mcuflash window, the laserflash command) shows what the run tells it and passes on the
// bytes that arrive; it keeps no state of its own about a run.
//
// Waits. Every frame sent starts the wait for its answer, as long as its line time at the port's
// rate and the loader's work need (AnswerTimeout.h). Bytes that arrive while the answer is still
// incomplete extend the wait (a slow but live line is not silent); a question to the user pauses
// it, and nothing is sent while the user is asked. A step whose answer does not come is sent
// again only where that cannot change the memory (the baud test, the read-back); any other
// silence ends the run.
//
// Recovery. A FLASH packet the loader reports as failed is written again with its whole
// 1024-byte page: the page is erased, and once the erase is acknowledged the page's packets go
// out again from its first one; a page that keeps failing ends the run. A failed XDATA packet is
// sent again as it is (XDATA has no pages to erase), a few times at most. The FLASH is never
// touched before the XDATA image is through.
//
// Verdict. Every run that starts ends with exactly one verdict (Finished): success, saying
// whether the FLASH was read back and found equal or not verified at all, or failure naming the
// step, the packet reached and what the device's memory holds now. What the memory holds is
// kept across runs while the port stays open (PortClosed forgets it), so a retry after a
// half-written FLASH says so even when it fails before writing anything itself.
//
// Threads. The run lives on the thread that made it (one with an event loop: its timers are
// QTimers) and is called only there; it needs no widgets. The next image packet is armed on the
// line while the one before is in flight, so a port that reads on a thread of its own sends it on
// a good answer at once; the run learns of it when it reads that answer, and a run that ends
// with a packet armed takes it back, counting it as perhaps written when it had gone. The line is called synchronously, and
// the short pauses of the rate change (20 ms before the baud test, 10 ms after it) block the
// run's thread as the loader needs them (through the line, so a test need not wait them out).
#pragma once

#include "ImageTransfer.h"
#include "UpgradeTexts.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

// What the run sends on the line.
enum class Outgoing {
    Sync,    // one sync byte of the handshake
    Command, // a command frame
    Packet,  // an image packet
};

// The port the run talks over, as the face provides it. Called on the run's thread.
class UpgradeLine {
public:
    virtual ~UpgradeLine() = default;
    // Hands the bytes to the port behind those written before, to go out whole and promptly;
    // false (nothing sent) when the port is closed or its device has gone.
    virtual bool Write(const QByteArray &bytes, Outgoing kind) = 0;
    // The rate the port runs at now.
    virtual int BaudRate() const = 0;
    // Closes the port, keeps it closed for closedMs, and opens it again at baudRate; false when
    // it did not open again (the run then fails: the device cannot be reached).
    virtual bool Reopen(int baudRate, int closedMs) = 0;
    // The other processes that have the port's device open ("pid 123 (cat)"): they may take the
    // loader's answers. The device's other end (a simulator) is not one of them.
    virtual QStringList OtherOpeners() const = 0;
    // Blocks the run's thread for ms: the short pauses the loader needs around its rate change.
    virtual void Pause(int ms) = 0;
    // The port may write this frame by itself the moment an answer that passes `answered`
    // arrives, before the run has read that answer (a port read on another thread saves the way
    // to the run's thread and back). False when the port cannot: the run writes it itself.
    virtual bool Arm(const QByteArray &, bool (*)(const QByteArray &)) { return false; }
    // Takes the armed frame back; true when the port had written it already.
    virtual bool Disarm() { return false; }
};

// The steps of a run, in their order.
enum class UpgradeStep {
    Idle,          // no run yet
    Handshake,     // sync bytes until the loader confirms
    SetBaud,       // the loader's rate
    TestBaud,      // the test stream at the new rate
    WriteXdata,    // XDATA image packets
    EraseFlash,    // the whole FLASH
    WriteFlash,    // FLASH image packets (and erases of failed pages)
    VerifyFlash,   // the FLASH image read back and compared
    VerifyCrystal, // the crystal oscillator check
    EndUpgrade,    // the loader's last answer
};
// The step as the log and the verdict name it ("握手", "写Flash", ...).
QString StepName(UpgradeStep step, upgradetexts::Language language = upgradetexts::Language::Chinese);

// Where a run is: the step, and for steps of packets packet done of total (total 0 otherwise).
struct UpgradeProgress {
    UpgradeStep step = UpgradeStep::Idle;
    int done = 0;
    int total = 0;
};

// What the device's memory holds, as far as this port has seen since it was opened. Only what
// the loader confirmed is known: a command sent without its (good) answer leaves the area it
// touched unknown. A FLASH erase that was refused or not answered leaves the FLASH perhaps partly
// erased; a packet in flight leaves its bytes perhaps written (up to ...MaybeBytes).
struct DeviceMemory {
    enum class Flash {
        AsFound,       // not touched through this port
        EraseUnknown,  // an erase was asked for and not confirmed: perhaps partly erased
        Erased,        // erased whole (confirmed), nothing written yet
        PartlyWritten, // erased, then written up to flashBytes (perhaps up to flashMaybeBytes)
        Written,       // the whole image written (flashBytes), not read back
        Verified,      // the whole image written and read back equal
        Mismatch,      // written, but the read-back found a different byte
    };
    enum class Xdata {
        AsFound,       // not touched through this port
        PartlyWritten, // written up to xdataBytes (perhaps up to xdataMaybeBytes)
        Written,       // the whole XDATA image written
    };
    Flash flash = Flash::AsFound;
    Xdata xdata = Xdata::AsFound;
    int flashBytes = 0;      // bytes of the FLASH image acknowledged (PartlyWritten, Written, ...)
    int flashMaybeBytes = 0; // bytes the loader may have stored: >= flashBytes
    int xdataBytes = 0;
    int xdataMaybeBytes = 0;

    bool Touched() const { return flash != Flash::AsFound || xdata != Xdata::AsFound; }
    // Whether the device needs a whole new run before its firmware can be trusted.
    bool NeedsRewrite() const;
    // What the memory holds as the user reads it: in Chinese one sentence ending with "！" or "。".
    QString Text(upgradetexts::Language language = upgradetexts::Language::Chinese) const;
};

// The end of a run, as the user is told it.
struct UpgradeVerdict {
    enum class Outcome {
        Verified,    // success, and the FLASH read back equal to the image
        NotVerified, // the loader reported success; nothing was read back
        Failed,
    };
    enum class Failure {
        None,
        Stopped,           // by the user (stop, closing the window, SIGINT): stopReason
        DeviceLost,        // the port's device went away
        WriteRefused,      // the port took no bytes: closed, or its device gone
        PortShared,        // other processes have the port open (detail), the user did not go on
        PortReopen,        // the port did not open again at the rate figure
        Timeout,           // no (complete) answer in time
        TestIncomplete,    // the rate test's stream came only up to figure bytes
        RateRefused,       // the loader refused the rate
        BadReply,          // an answer that names no rate (figure: the index)
        XdataPacketFailed, // a XDATA packet kept failing (packet)
        EraseRefused,      // the FLASH erase was refused
        PageEraseRefused,  // a page erase was refused (figure: the page, from 1)
        PageFailed,        // a page kept failing (figure: the page, from 1)
        ReadEnableRefused, // EnableRead refused: the ReadEnableCode is wrong
        ReadRefused,       // a read of the read-back was refused (packet)
        Mismatch,          // the read-back found a different byte (mismatchAddress)
        CrystalFailed,     // the crystal check failed
        EndNotSuccess,     // the loader's last answer was not the success frame
    };
    Outcome outcome = Outcome::Failed;
    Failure failure = Failure::None;
    UpgradeStep step = UpgradeStep::Idle; // where the run ended
    int packet = -1;                      // packet in flight in a packet step (-1: none)
    int packetCount = 0;
    std::optional<int> mismatchAddress;   // first differing FLASH address (Mismatch)
    int figure = 0;                       // the number the failure names (see Failure)
    QString detail;                       // Stopped: why, as the face said it; PortShared: the
                                          // other processes
    DeviceMemory memory;                  // what the memory holds now
    uint32_t elapsedMs = 0;               // the window's "耗时：": from the handshake's confirmation
                                          // (from the start when it never came)
    uint32_t sinceStartMs = 0;            // from the start of the run

    bool Succeeded() const { return outcome != Outcome::Failed; }
    // Why it failed, as the user reads it.
    QString Reason(upgradetexts::Language language = upgradetexts::Language::Chinese) const;
    // The verdict on one line, without the time (the window's is Chinese).
    QString Text(upgradetexts::Language language = upgradetexts::Language::Chinese) const;
};

// Something the run asks the user; the face answers with UpgradeRun::Answer, at once or later.
struct UpgradeQuestion {
    enum class Topic {
        Port0Rate,       // the loader talks on its port 0, which runs at most 19200: the rate is
                         // set to "auto" (a notice; the answer is not read)
        PortUnknownRate, // the loader did not report its port: port 0's limit applies (a notice)
        PortShared,      // other processes have the port open (processes): go on anyway? Before
                         // anything is sent; no: the run ends (Failure::PortShared)
    };
    Topic topic = Topic::Port0Rate;
    QStringList processes; // PortShared

    QString Caption(upgradetexts::Language language = upgradetexts::Language::Chinese) const;
    QString Text(upgradetexts::Language language = upgradetexts::Language::Chinese) const;
};

// What a run is given when it starts.
struct UpgradeSettings {
    image::UpgradeImage xdata; // both read and checked before the start
    image::UpgradeImage flash;
    int baudIndex = 8;         // the rate the loader is asked to use (index of the baud list)
    bool verify = true;        // read the FLASH back and compare
    bool crystal = false;      // verify the crystal oscillator
    uint8_t readEnableCode = 0; // the loader's ReadEnableCode, for the read-back
};

class UpgradeRun : public QObject {
    Q_OBJECT
public:
    static constexpr int kHandshakeBaud = 9600;
    static constexpr int kMaxRetries = 2;        // resends of a step that is safe to repeat
    static constexpr int kMaxPageRewrites = 3;   // a FLASH page that fails this often ends the run
    static constexpr int kMaxXdataResends = 3;   // a XDATA packet that fails this often ends the run

    explicit UpgradeRun(UpgradeLine &line, QObject *parent = nullptr);
    ~UpgradeRun() override;

    // Starts a run: when other processes have the port open the user is asked first; then the
    // port goes to 9600 baud and the handshake begins. False, with nothing changed, when a run is
    // going on already or an image is missing.
    bool Start(const UpgradeSettings &settings);
    // Bytes received on the line, in the order they came (in any pieces).
    void Receive(const QByteArray &bytes);
    // The user's answer to the question asked last; ignored when nothing is asked.
    void Answer(bool yes);
    // Ends the run here as failed with Failure::Stopped and this reason; false when none runs.
    bool Stop(const QString &reason);
    // The port's device went away: a run ends here (Failure::DeviceLost), and what the memory
    // holds is no longer known to this port.
    void DeviceLost();
    // The port was closed by the user or opened on another device: the memory is forgotten.
    // A run going on is stopped first.
    void PortClosed();
    // The sync byte cycle, 00 40 80 C0 00 ...: the run's handshakes and those its face starts by
    // hand take their bytes here, so a handshake goes on where the last one stopped.
    uint8_t TakeSyncByte();

    bool Running() const;
    // A question waits for the user's answer.
    bool Asking() const;
    UpgradeProgress Progress() const;
    // The step as the user reads it, with its detail ("写Flash（擦除PAGE）").
    QString StepText() const;
    const DeviceMemory &Memory() const;
    // The verdict of the last run that ended.
    const std::optional<UpgradeVerdict> &LastVerdict() const;
    // The last image written, for a later manual read-back comparison.
    const ImageTransfer &Transfer() const;

signals:
    // A line for the log (the texts of the tool's log).
    void LogLine(const QString &text);
    // Bytes the run has just written (a sync byte, a command, an image packet).
    void Sent(const QByteArray &bytes, Outgoing kind);
    void ProgressChanged(const UpgradeProgress &progress);
    void Question(const UpgradeQuestion &question);
    // The run has ended; its lines are in the log (the verdict line, then "耗时：...").
    void Finished(const UpgradeVerdict &verdict);

private:
    struct State;
    std::unique_ptr<State> d_;
};

// The closing line: "耗时：" + elapsed seconds in the shortest form + "秒！".
QString ElapsedLine(uint32_t elapsedMs);

Q_DECLARE_METATYPE(UpgradeProgress)
Q_DECLARE_METATYPE(UpgradeVerdict)
Q_DECLARE_METATYPE(UpgradeQuestion)
Q_DECLARE_METATYPE(Outgoing)
