/*
 * Measures how much written data a peer has yet to acknowledge, and ends connections abruptly by a
 * reset or a bare FIN. whenAcknowledged() polls that measure on a timer, so that a caller can hold
 * back the cut until the data before it has arrived. The native descriptor is used where the
 * kernel has to be asked or told directly.
 */
#include "support/socket_faults.h"

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace testsupport {

namespace {

// Short enough that a test hardly waits, long enough not to spin.
constexpr int kPollIntervalMs = 2;

} // namespace

qint64 unacknowledgedBytes(QAbstractSocket *socket)
{
    qint64 pending = socket->bytesToWrite();
    if (auto *tls = qobject_cast<QSslSocket *>(socket))
        pending += tls->encryptedBytesToWrite();
    const qintptr descriptor = socket->socketDescriptor();
    int kernelQueue = 0;
    if (descriptor >= 0 && ::ioctl(static_cast<int>(descriptor), SIOCOUTQ, &kernelQueue) == 0)
        pending += kernelQueue;
    return pending;
}

void resetConnection(QAbstractSocket *socket)
{
    const qintptr descriptor = socket->socketDescriptor();
    if (descriptor >= 0) {
        const linger immediate{1, 0};
        ::setsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_LINGER, &immediate, sizeof immediate);
    }
    // abort() closes the descriptor without flushing, and with a zero linger time the kernel answers with RST.
    socket->abort();
}

void shutdownWriting(QAbstractSocket *socket)
{
    const qintptr descriptor = socket->socketDescriptor();
    if (descriptor >= 0)
        ::shutdown(static_cast<int>(descriptor), SHUT_WR);
}

void whenAcknowledged(QAbstractSocket *socket, QObject *context, int timeoutMs, std::function<void()> then)
{
    auto *timer = new QTimer(context);
    timer->setInterval(kPollIntervalMs);
    QElapsedTimer elapsed;
    elapsed.start();
    const QPointer<QAbstractSocket> watched(socket);
    QObject::connect(timer, &QTimer::timeout, context, [timer, watched, elapsed, timeoutMs, then = std::move(then)] {
        // A socket that was deleted or is no longer connected ends the wait too, so `then` must
        // cope with both.
        if (watched && watched->state() == QAbstractSocket::ConnectedState && unacknowledgedBytes(watched) > 0
            && elapsed.elapsed() < timeoutMs)
            return;
        timer->stop();
        // Deleting the timer directly would destroy the sender in the middle of its own signal.
        timer->deleteLater();
        then();
    });
    timer->start();
}

} // namespace testsupport
