// Network port addresses as the settings file and laserrecord's command line give them, and
// the reasons a connection fails with: a table of texts, each read or refused as a user expects.
#include "LinePort.h"
#include "NetAddress.h"
#include "TcpLine.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct AddressCase {
    const char *text;
    const char *host; // null: refused
    int port;
    const char *why; // part of the refusal
};

const AddressCase kAddresses[] = {
    {"tcp://roadside-7:4001", "roadside-7", 4001, nullptr},
    {"TCP://127.0.0.1:1", "127.0.0.1", 1, nullptr},
    {"tcp://[::1]:65535", "::1", 65535, nullptr},
    {"tcp://127.0.0.1", nullptr, 0, "is not tcp://HOST:PORT"},
    {"tcp://127.0.0.1:", nullptr, 0, "is not tcp://HOST:PORT"},
    {"tcp://:4001", nullptr, 0, "is not tcp://HOST:PORT"},
    {"tcp://", nullptr, 0, "is not tcp://HOST:PORT"},
    {"tcp://127.0.0.1:0", nullptr, 0, "the port must be 1 to 65535"},
    {"tcp://127.0.0.1:65536", nullptr, 0, "the port must be 1 to 65535"},
    {"tcp://127.0.0.1:99999999999", nullptr, 0, "the port must be 1 to 65535"},
    {"tcp://127.0.0.1:40x", nullptr, 0, "is not tcp://HOST:PORT"},
    {"tcp://user@host:4001", nullptr, 0, "is not tcp://HOST:PORT"},
    {"tcp://host:4001/path", nullptr, 0, "is not tcp://HOST:PORT"},
    {"tcp://::1:4001", nullptr, 0, "is not tcp://HOST:PORT"},
    {"/dev/ttyUSB0", nullptr, 0, "starts with tcp://"},
};

} // namespace

TEST(NetAddress, ReadsHostAndPortOrSaysWhatIsWrong)
{
    for (const AddressCase &c : kAddresses) {
        SCOPED_TRACE(c.text);
        QString why;
        const auto address = netaddress::Parse(QString::fromLatin1(c.text), &why);
        ASSERT_EQ(address.has_value(), c.host != nullptr) << why.toStdString();
        if (address) {
            EXPECT_EQ(address->host, QString::fromLatin1(c.host));
            EXPECT_EQ(address->port, c.port);
        } else {
            EXPECT_TRUE(why.contains(QString::fromLatin1(c.why))) << why.toStdString();
        }
    }
    EXPECT_EQ(netaddress::HostPort({QStringLiteral("::1"), 80}), QStringLiteral("[::1]:80"));
}

// What opening a network port says: a bad address, a refused connection, a name that does not
// resolve, each with the reason a technician can act on.
TEST(TcpLine, OpenFailuresAreToldWithTheirReason)
{
    // A port nothing listens on: bound and not listening, so no other program can take it.
    const int held = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr *>(&a), &length), 0);
    const std::string refused = "tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port));

    struct Case {
        std::string address;
        const char *says;
    } const cases[] = {
        {refused, "connection refused"},
        {"tcp://no-such-host.invalid:4001", "unknown host"},
        {"tcp://127.0.0.1:70000", "not a network address tcp://HOST:PORT"},
        {"tcp://127.0.0.1", "not a network address tcp://HOST:PORT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        std::unique_ptr<LinePort> line = LinePort::ForAddress(c.address);
        ASSERT_NE(dynamic_cast<TcpLine *>(line.get()), nullptr);
        errno = 0;
        EXPECT_FALSE(line->open(c.address));
        const int error = errno;
        EXPECT_FALSE(line->isOpen());
        EXPECT_TRUE(netaddress::OpenFailure(error).contains(QString::fromLatin1(c.says)))
            << netaddress::OpenFailure(error).toStdString();
    }
    ::close(held);
}
