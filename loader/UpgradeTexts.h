// What an upgrade run tells its user, in the two languages of its faces: the mcuflash window's
// Chinese and laserflash's English, one row per text so the two cannot drift apart. The run says
// what happened (step, failure, memory, question) and the face chooses the language.
#pragma once

#include <QString>
#include <QStringList>

namespace upgradetexts {

enum class Language { Chinese, English };

enum class Text {
    // Steps
    StepIdle,
    StepHandshake,
    StepSetBaud,
    StepTestBaud,
    StepWriteXdata,
    StepEraseFlash,
    StepWriteFlash,
    StepErasePage, // a failed FLASH packet's page is being erased
    StepVerifyFlash,
    StepVerifyCrystal,
    StepEndUpgrade,

    // Why a run failed
    DeviceLost,
    WriteRefused,
    PortShared,           // %1 the other processes
    PortNotAtHandshakeRate,
    PortNotAtRate,        // %1 the rate
    Timeout,
    TestIncomplete,       // %1 bytes of the test stream that came, %2 the bytes it has
    RateRefused,
    BadRateIndex,         // %1 the index
    XdataPacketFailed,    // %1 packet, %2 times sent again
    EraseRefused,
    PageEraseRefused,     // %1 page (from 1)
    PageFailed,           // %1 page (from 1), %2 rewrites
    ReadEnableRefused,
    ReadRefused,          // %1 packet
    Mismatch,             // %1 first differing address
    CrystalFailed,
    EndNotSuccess,

    // What the memory holds
    MemoryUntouched,      // this run wrote nothing
    MemoryNeedsRewrite,   // %1 the parts
    MemoryHolds,          // %1 the parts
    PartSeparator,
    XdataPerhapsWritten,  // %1 bytes perhaps written
    XdataWrittenUpTo,     // %1 bytes
    XdataWrittenPerhaps,  // %1 bytes, %2 bytes perhaps written
    XdataWritten,
    FlashAsFound,
    FlashEraseUnknown,
    FlashErased,
    FlashPerhapsWritten,  // %1 bytes perhaps written
    FlashWrittenUpTo,     // %1 bytes
    FlashWrittenPerhaps,  // %1 bytes, %2 bytes perhaps written
    FlashWritten,         // %1 bytes
    FlashVerified,
    FlashMismatch,

    // Verdicts
    Verified,
    NotVerified,
    Failed,               // %1 the reason, %2 where, %3 the memory
    PacketOf,             // %1 the step, %2 packet, %3 of packets, %4 its address

    // Questions
    RateCaption,
    Port0Rate,            // the loader reported its port 0
    PortUnknownRate,      // the loader did not report its port
    PortSharedCaption,
    PortSharedQuestion,   // %1 the other processes
};

// The text in language with %1, %2, ... filled in from values; a form may leave out a value
// that the other language shows (the English names a packet's address, the Chinese does not).
QString Say(Language language, Text text, const QStringList &values = {});

} // namespace upgradetexts
