#pragma once

#include <QtGlobal>

#include <functional>

class QAbstractSocket;
class QObject;

namespace testsupport {

// Ways for a test server to end a TCP connection other than Qt's orderly disconnectFromHost(). Linux only, like
// the rest of the test support.

// Bytes the peer has not acknowledged yet: what Qt still buffers (plain and, for QSslSocket, encrypted) plus the
// kernel's send queue. Zero means the peer's kernel holds everything that was written.
qint64 unacknowledgedBytes(QAbstractSocket *socket);

// Ends the connection with a TCP reset (SO_LINGER 0, then close), the way a crashed or killed server does. Unsent
// data is discarded: call it once unacknowledgedBytes() is 0 if the peer shall see everything written before.
void resetConnection(QAbstractSocket *socket);

// Sends FIN without anything else: on a QSslSocket this leaves out the TLS close_notify alert, which is what a
// truncated TLS stream looks like. Qt keeps the socket open for reading.
void shutdownWriting(QAbstractSocket *socket);

// Calls `then` in context's thread once everything written to socket was acknowledged by the peer, or after
// timeoutMs, whichever comes first. Nothing is called when context is destroyed before.
void whenAcknowledged(QAbstractSocket *socket, QObject *context, int timeoutMs, std::function<void()> then);

} // namespace testsupport
