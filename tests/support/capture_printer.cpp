#include "support/capture_printer.h"

#include "support/wait_for.h"

#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <utility>

using namespace Qt::StringLiterals;

namespace testsupport {

struct CaptureState
{
    mutable QMutex mutex;
    QList<QByteArray> jobs;
    qsizetype received = 0;       // every job since the start, whether kept, taken or cleared
    CapturePrinter::JobSink sink; // set before the thread starts, never changed
};

// Lives in the capture thread; owns the listening socket and the open connections.
class CaptureServer : public QObject
{
public:
    explicit CaptureServer(std::shared_ptr<CaptureState> state)
        : m_state(std::move(state))
    {
    }

    quint16 start()
    {
        m_server = new QTcpServer(this);
        if (!m_server->listen(QHostAddress::LocalHost, 0))
            return 0;
        connect(m_server, &QTcpServer::newConnection, this, [this] { acceptPending(); });
        return m_server->serverPort();
    }

    void stop()
    {
        // The connections are children of the server and go with it.
        delete m_server;
        m_server = nullptr;
    }

private:
    void acceptPending()
    {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            auto received = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket,
                    [socket, received] { received->append(socket->readAll()); });
            // The backend closes its sending side when the job is complete and then waits for the printer to close.
            // Qt answers the end of the stream by closing the socket, which ends the backend's wait.
            connect(socket, &QTcpSocket::disconnected, this, [this, socket, received] {
                received->append(socket->readAll());
                if (m_state->sink) {
                    m_state->sink(*received);
                } else {
                    const QMutexLocker lock(&m_state->mutex);
                    m_state->jobs.append(*received);
                }
                const QMutexLocker lock(&m_state->mutex);
                ++m_state->received;
                socket->deleteLater();
            });
        }
    }

    std::shared_ptr<CaptureState> m_state;
    QTcpServer *m_server = nullptr;
};

CapturePrinter::CapturePrinter(JobSink sink)
    : m_state(std::make_shared<CaptureState>())
    , m_thread(new QThread)
    , m_server(new CaptureServer(m_state))
{
    m_state->sink = std::move(sink);
    m_thread->setObjectName(u"CapturePrinter"_s);
    m_server->moveToThread(m_thread);
    m_thread->start();
    QMetaObject::invokeMethod(
        m_server, [this] { m_port = m_server->start(); }, Qt::BlockingQueuedConnection);
}

CapturePrinter::~CapturePrinter()
{
    QMetaObject::invokeMethod(
        m_server, [this] { m_server->stop(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    // The thread has ended and the server owns no sockets any more, so deleting here is safe.
    delete m_server;
    delete m_thread;
}

bool CapturePrinter::isListening() const
{
    return m_port != 0;
}

quint16 CapturePrinter::port() const
{
    return m_port;
}

QList<QByteArray> CapturePrinter::jobs() const
{
    const QMutexLocker lock(&m_state->mutex);
    return m_state->jobs;
}

qsizetype CapturePrinter::receivedCount() const
{
    const QMutexLocker lock(&m_state->mutex);
    return m_state->received;
}

bool CapturePrinter::waitForJobs(int count, int timeoutMs) const
{
    return waitFor([this, count] { return jobs().size() >= count; }, timeoutMs);
}

QList<QByteArray> CapturePrinter::takeJobs()
{
    const QMutexLocker lock(&m_state->mutex);
    return std::exchange(m_state->jobs, {});
}

void CapturePrinter::clear()
{
    const QMutexLocker lock(&m_state->mutex);
    m_state->jobs.clear();
}

} // namespace testsupport
