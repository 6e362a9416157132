// A network port's address, "tcp://HOST:PORT" (HOST a name, an IPv4 address or an IPv6 address
// in brackets; PORT 1..65535), read from a settings file or a command line.
#pragma once

#include <QString>
#include <optional>

namespace netaddress {

constexpr char kScheme[] = "tcp://";

struct Address {
    QString host; // without brackets
    int port = 0;
};

// True when text is meant as a network address (starts with "tcp://", any case).
bool IsNetwork(const QString &text);
// The host and port of a valid address; nullopt, with what is wrong in why, otherwise.
std::optional<Address> Parse(const QString &text, QString *why = nullptr);
// "HOST:PORT" (an IPv6 host in brackets), as an address is written after the scheme.
QString HostPort(const Address &address);
// Whether an error number of LinePort is a name lookup's that found no such host, or one that
// could not look the name up now (try later).
bool IsUnknownHost(int error);
bool IsLookupForLater(int error);
// Why a connection could not be opened, in a few English words a technician can act on, for
// an error number of LinePort (negative: the name lookup's).
QString OpenFailure(int error);

} // namespace netaddress
