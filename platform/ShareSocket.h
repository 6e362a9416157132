// The sockets of a stream shared over TCP: one that listens for viewers, and each viewer's
// connection, non-blocking, closed on exec. Every call that can fail returns -1 (or false) and
// leaves the reason in errno, as the system's socket calls do: EAGAIN (or EWOULDBLOCK) when
// nothing can be done now without waiting, EINTR when a signal cut it short.
#pragma once

#include <QString>
#include <cstdint>

namespace sharesocket {

// A socket listening on host (a name or address; every address of the host is tried in turn)
// and port, with room for backlog connections not yet accepted; -1 with the reason in error:
// an errno value, or a name lookup's (negative; LinePort::errorText tells either).
int Listen(const QString &host, int port, int backlog, int *error);
// A connection waiting on listener; peer receives "HOST:PORT" it came from, or an empty text
// when that cannot be told. -1 (errno) when none waits or it failed.
int Accept(int listener, QString *peer);
// Keeps the system's send buffer of a connection at about bytes.
void SetSendBuffer(int handle, int bytes);
// Up to count bytes the connection holds, without waiting: the number read; 0 when the peer
// sends no more; -1 (errno).
int64_t Receive(int handle, char *into, int64_t count);
// As many of count bytes as the connection takes now, without waiting and without a signal for
// a connection that is gone (EPIPE instead): the number sent, or -1 (errno).
int64_t Send(int handle, const char *bytes, int64_t count);
// Ends the connection both ways now; the handle stays open until closed.
void Shutdown(int handle);
void Close(int handle);

} // namespace sharesocket
