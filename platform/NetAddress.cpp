/*
 * Reads network line addresses and tells their errors. IsNetwork decides by the scheme alone.
 * Parse checks the rest against one pattern and the port range. HostPort writes the pair back in
 * the same form. The error helpers turn LinePort's error numbers into short English reasons.
 */
#include "NetAddress.h"

#include "LinePort.h"

#include <QRegularExpression>
#include <cerrno>
#include <netdb.h>

namespace netaddress {

bool IsNetwork(const QString &text)
{
    return text.startsWith(QLatin1String(kScheme), Qt::CaseInsensitive);
}

std::optional<Address> Parse(const QString &text, QString *why)
{
    const auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (!IsNetwork(text))
        return fail(QStringLiteral("a network address starts with tcp://"));
    static const QRegularExpression form(QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([^\\[\\]:/@\\s]+)):([0-9]+)$"));
    const QString rest = text.mid(int(sizeof kScheme) - 1);
    const QRegularExpressionMatch match = form.match(rest);
    if (!match.hasMatch())
        return fail(QStringLiteral("%1 is not tcp://HOST:PORT").arg(text));
    bool ok = false;
    // More than five digits is refused before toInt, so 00080 reads 80 while 065535 fails.
    const int port = match.captured(3).size() <= 5 ? match.captured(3).toInt(&ok) : 0;
    if (!ok || port < 1 || port > 65535)
        return fail(QStringLiteral("%1: the port must be 1 to 65535").arg(text));
    return Address{match.captured(1).isEmpty() ? match.captured(2) : match.captured(1), port};
}

QString HostPort(const Address &address)
{
    // A host holding a colon is an IPv6 address and gets its brackets back, so the result parses
    // again.
    const QString host = address.host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(address.host) : address.host;
    return QStringLiteral("%1:%2").arg(host).arg(address.port);
}

bool IsUnknownHost(int error)
{
    // Negative EAI_* codes are told apart from positive errno values by sign, so these comparisons
    // cannot match a system error.
    return error == EAI_NONAME || error == EAI_NODATA || error == EAI_FAIL;
}

bool IsLookupForLater(int error)
{
    return error == EAI_AGAIN;
}

QString OpenFailure(int error)
{
    const QString system = QString::fromLocal8Bit(LinePort::errorText(error));
    if (IsUnknownHost(error))
        return QStringLiteral("unknown host (%1)").arg(system);
    if (IsLookupForLater(error))
        return QStringLiteral("the host name cannot be looked up now (%1)").arg(system);
    switch (error) {
    case ECONNREFUSED: return QStringLiteral("connection refused (no server listens at that port)");
    case ETIMEDOUT: return QStringLiteral("no answer from the host (%1)").arg(system);
    case EHOSTUNREACH:
    case ENETUNREACH: return QStringLiteral("the host cannot be reached (%1)").arg(system);
    case EINVAL: return QStringLiteral("not a network address tcp://HOST:PORT with a port 1 to 65535");
    default: return system;
    }
}

} // namespace netaddress
