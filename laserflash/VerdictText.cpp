#include "VerdictText.h"

namespace laserflash {

namespace {

QString seconds(uint32_t ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

QString address(int value)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

QString failureText(const UpgradeVerdict &v)
{
    using F = UpgradeVerdict::Failure;
    switch (v.failure) {
    case F::None: break;
    case F::Stopped: return QStringLiteral("stopped");
    case F::DeviceLost: return QStringLiteral("the device went away");
    case F::PortReopen: return QStringLiteral("the port did not open again at the new rate");
    case F::Timeout: return QStringLiteral("no answer in time");
    case F::LoaderRefused: return QStringLiteral("the loader reported a failure");
    case F::BadReply: return QStringLiteral("the loader's answer names no rate");
    case F::Mismatch:
        return v.mismatchAddress ? QStringLiteral("the FLASH read back differs from the image, first at address %1")
                                       .arg(address(*v.mismatchAddress))
                                 : QStringLiteral("the FLASH read back differs from the image");
    case F::EndNotSuccess: return QStringLiteral("the loader's last answer was not success");
    }
    return QStringLiteral("failed");
}

// "up to byte 640", with the bytes perhaps written beyond them: "up to byte 640, perhaps 768".
QString upTo(int bytes, int maybeBytes)
{
    const QString text = QStringLiteral("up to byte %1").arg(bytes);
    return maybeBytes > bytes ? text + QStringLiteral(", perhaps %1").arg(maybeBytes) : text;
}

QString flashText(const DeviceMemory &m)
{
    using F = DeviceMemory::Flash;
    switch (m.flash) {
    case F::AsFound: return QString();
    case F::EraseUnknown: return QStringLiteral("the FLASH may be partly erased (the erase was not confirmed)");
    case F::Erased: return QStringLiteral("FLASH erased, nothing written");
    case F::PartlyWritten:
        return m.flashBytes == 0 ? QStringLiteral("FLASH erased, perhaps written %1").arg(upTo(m.flashMaybeBytes, 0))
                                 : QStringLiteral("FLASH erased and written only %1").arg(upTo(m.flashBytes, m.flashMaybeBytes));
    case F::Written: return QStringLiteral("FLASH written (%1 bytes), not read back").arg(m.flashBytes);
    case F::Verified: return QStringLiteral("FLASH written and read back equal");
    case F::Mismatch: return QStringLiteral("FLASH written but reads back wrong");
    }
    return QString();
}

QString xdataText(const DeviceMemory &m)
{
    using X = DeviceMemory::Xdata;
    switch (m.xdata) {
    case X::AsFound: return QString();
    case X::PartlyWritten:
        return m.xdataBytes == 0 ? QStringLiteral("XDATA perhaps written %1").arg(upTo(m.xdataMaybeBytes, 0))
                                 : QStringLiteral("XDATA written only %1").arg(upTo(m.xdataBytes, m.xdataMaybeBytes));
    case X::Written: return QStringLiteral("XDATA written");
    }
    return QString();
}

} // namespace

QString StepText(UpgradeStep step)
{
    switch (step) {
    case UpgradeStep::Idle: return QStringLiteral("waiting");
    case UpgradeStep::Handshake: return QStringLiteral("handshake");
    case UpgradeStep::SetBaud: return QStringLiteral("setting the loader's rate");
    case UpgradeStep::TestBaud: return QStringLiteral("testing the rate");
    case UpgradeStep::WriteXdata: return QStringLiteral("writing XDATA");
    case UpgradeStep::EraseFlash: return QStringLiteral("erasing FLASH");
    case UpgradeStep::WriteFlash: return QStringLiteral("writing FLASH");
    case UpgradeStep::VerifyFlash: return QStringLiteral("verifying FLASH");
    case UpgradeStep::VerifyCrystal: return QStringLiteral("checking the crystal");
    case UpgradeStep::EndUpgrade: return QStringLiteral("ending the upgrade");
    }
    return QString();
}

// Only what this port has seen is known: a board that an earlier run left half written is not
// called sound by a run that wrote nothing.
QString MemoryText(const DeviceMemory &memory)
{
    if (!memory.Touched())
        return QStringLiteral("this run wrote nothing; the memory holds what it held before (a board an earlier run "
                              "left half written still needs a whole upgrade)");
    QStringList parts;
    for (const QString &part : {xdataText(memory), flashText(memory)})
        if (!part.isEmpty())
            parts << part;
    const QString held = parts.join(QStringLiteral(", "));
    return memory.NeedsRewrite() ? held + QStringLiteral(": the board must be upgraded again") : held;
}

QString VerdictLine(const UpgradeVerdict &verdict)
{
    switch (verdict.outcome) {
    case UpgradeVerdict::Outcome::Verified:
        return QStringLiteral("verified: upgraded and the FLASH read back equal to the image (%1)")
            .arg(seconds(verdict.elapsedMs));
    case UpgradeVerdict::Outcome::NotVerified:
        return QStringLiteral("upgraded, NOT verified: nothing was read back (%1)").arg(seconds(verdict.elapsedMs));
    case UpgradeVerdict::Outcome::Failed: break;
    }
    QString where = StepText(verdict.step);
    if (verdict.packet >= 0)
        where += QStringLiteral(", packet %1 of %2 (address %3)")
                     .arg(verdict.packet)
                     .arg(verdict.packetCount)
                     .arg(address(verdict.packet * loader::kPacketSize));
    return QStringLiteral("FAILED at %1: %2; %3 (%4)")
        .arg(where, failureText(verdict), MemoryText(verdict.memory), seconds(verdict.elapsedMs));
}

} // namespace laserflash
