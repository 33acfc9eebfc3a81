#include "support/connect_proxy.h"

#include "support/socket_faults.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <utility>

using namespace Qt::StringLiterals;

namespace testsupport {

namespace {

// Both limits keep a tunnel's memory bounded when one side reads slower than the other writes: a full read buffer
// makes Qt stop reading, and TCP then slows the sender down.
constexpr qint64 kSocketReadBuffer = 256 * 1024;
constexpr qint64 kWriteHighWater = 256 * 1024;
constexpr qsizetype kMaxRequestHead = 16 * 1024;
// How long a reset waits for the client to take the bytes that came before it.
constexpr int kResetFlushTimeoutMs = 3000;

struct Target
{
    QString host;
    quint16 port = 0;
    bool valid = false;
};

// "host:port" or "[v6]:port", the authority form a CONNECT request names.
Target parseAuthority(const QByteArray &authority)
{
    Target target;
    const qsizetype colon = authority.lastIndexOf(':');
    if (colon <= 0)
        return target;
    bool ok = false;
    const uint port = authority.mid(colon + 1).toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return target;
    QByteArray host = authority.left(colon);
    if (host.startsWith('[') && host.endsWith(']'))
        host = host.mid(1, host.size() - 2);
    target.host = QString::fromLatin1(host).toLower();
    target.port = static_cast<quint16>(port);
    target.valid = !target.host.isEmpty();
    return target;
}

Target parseAbsoluteUrl(const QByteArray &requestTarget)
{
    Target target;
    const QUrl url = QUrl::fromEncoded(requestTarget, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != "http"_L1 || url.host().isEmpty())
        return target;
    target.host = url.host();
    target.port = static_cast<quint16>(url.port(80));
    target.valid = true;
    return target;
}

} // namespace

// One client connection: reads the first request head, then either refuses it or becomes a byte pipe to a
// loopback port of the backend.
class ProxyConnection : public QObject
{
public:
    ProxyConnection(ConnectProxy *proxy, QTcpSocket *client)
        : QObject(proxy)
        , m_proxy(proxy)
        , m_client(client)
    {
        m_client->setParent(this);
        m_client->setReadBufferSize(kSocketReadBuffer);
        connect(m_client, &QTcpSocket::readyRead, this, &ProxyConnection::onClientReadyRead);
        connect(m_client, &QTcpSocket::disconnected, this, &ProxyConnection::onClientDisconnected);
        connect(m_client, &QTcpSocket::bytesWritten, this, [this] { forward(m_backend, m_client); });
    }

private:
    friend class ConnectProxy;

    void onClientReadyRead()
    {
        if (m_backend) {
            forward(m_client, m_backend);
            return;
        }
        if (m_refused) {
            m_client->readAll();
            return;
        }
        m_head += m_client->readAll();
        const qsizetype headEnd = m_head.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (m_head.size() > kMaxRequestHead)
                refuse(QByteArrayLiteral("431 Request Header Fields Too Large"));
            return;
        }
        handleRequestHead(headEnd + 4);
    }

    void handleRequestHead(qsizetype headSize)
    {
        const QByteArray requestLine = m_head.left(m_head.indexOf("\r\n"));
        const QList<QByteArray> parts = requestLine.split(' ');
        if (parts.size() != 3 || !parts.at(2).startsWith("HTTP/1.")) {
            refuse(QByteArrayLiteral("400 Bad Request"));
            return;
        }
        const bool tunnel = parts.at(0) == "CONNECT";
        const Target target = tunnel ? parseAuthority(parts.at(1)) : parseAbsoluteUrl(parts.at(1));
        if (!target.valid) {
            refuse(QByteArrayLiteral("400 Bad Request"));
            return;
        }
        m_proxy->recordTarget(target.host + QLatin1Char(':') + QString::number(target.port));
        const quint16 backendPort = m_proxy->m_router ? m_proxy->m_router(target.host, target.port) : 0;
        if (backendPort == 0) {
            refuse(QByteArrayLiteral("403 Forbidden"));
            return;
        }
        // A tunnel's own head is answered here; a plain request is part of what the backend has to see.
        m_pendingForBackend = tunnel ? m_head.mid(headSize) : m_head;
        m_answerConnect = tunnel;
        m_head.clear();
        m_requestedPort = target.port;
        openBackend(backendPort);
    }

    void openBackend(quint16 backendPort)
    {
        m_backend = new QTcpSocket(this);
        m_backend->setReadBufferSize(kSocketReadBuffer);
        connect(m_backend, &QTcpSocket::connected, this, &ProxyConnection::onBackendConnected);
        connect(m_backend, &QTcpSocket::readyRead, this, [this] { forward(m_backend, m_client); });
        connect(m_backend, &QTcpSocket::bytesWritten, this, [this] { forward(m_client, m_backend); });
        connect(m_backend, &QTcpSocket::disconnected, this, &ProxyConnection::onBackendDisconnected);
        connect(m_backend, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (!m_backendConnected) {
                m_backend->deleteLater();
                m_backend = nullptr;
                // A real proxy answers a refused connection with 503, and Qt turns a 503 answer to CONNECT into
                // ConnectionRefusedError: the client sees the same as when it reaches a server that is down.
                refuse(error == QAbstractSocket::ConnectionRefusedError ? QByteArrayLiteral("503 Service Unavailable")
                                                                        : QByteArrayLiteral("502 Bad Gateway"));
            }
        });
        m_backend->connectToHost(QHostAddress(QHostAddress::LocalHost), backendPort);
    }

    void onBackendConnected()
    {
        m_backendConnected = true;
        m_backendLocalPort = m_backend->localPort();
        if (m_answerConnect)
            m_client->write(QByteArrayLiteral("HTTP/1.1 200 Connection established\r\n\r\n"));
        if (!m_pendingForBackend.isEmpty())
            m_backend->write(std::exchange(m_pendingForBackend, QByteArray()));
        forward(m_client, m_backend);
        if (m_client->state() != QAbstractSocket::ConnectedState)
            onClientDisconnected();
    }

    // Moves what the source has buffered while the destination's queue is short; the destination's bytesWritten
    // brings us back here once it drained.
    void forward(QTcpSocket *from, QTcpSocket *to)
    {
        if (!from || !to || !m_backendConnected || to->state() != QAbstractSocket::ConnectedState)
            return;
        while (from->bytesAvailable() > 0 && to->bytesToWrite() < kWriteHighWater)
            to->write(from->read(kWriteHighWater));
    }

    // The side that closed may still hold bytes the other side has not received yet; they go first.
    void passOnClose(QTcpSocket *closed, QTcpSocket *other)
    {
        if (other && other->state() == QAbstractSocket::ConnectedState) {
            if (closed->bytesAvailable() > 0)
                other->write(closed->readAll());
            other->disconnectFromHost();
        }
        finishIfBothClosed();
    }

    void onClientDisconnected()
    {
        if (!m_backendConnected) {
            if (!m_backend)
                deleteLater();
            // Still connecting: the backend's connected or error handler ends this connection.
            return;
        }
        passOnClose(m_client, m_backend);
    }

    void onBackendDisconnected()
    {
        if (m_proxy->m_resetPorts.remove(m_backendLocalPort)) {
            passOnReset();
            return;
        }
        passOnClose(m_backend, m_client);
    }

    // The backend reset its connection: the client gets what arrived before, then a reset of its own.
    void passOnReset()
    {
        if (m_client->state() != QAbstractSocket::ConnectedState) {
            finishIfBothClosed();
            return;
        }
        if (m_backend->bytesAvailable() > 0)
            m_client->write(m_backend->readAll());
        whenAcknowledged(m_client, this, kResetFlushTimeoutMs, [this] {
            resetConnection(m_client);
            finishIfBothClosed();
        });
    }

    void finishIfBothClosed()
    {
        const bool clientDone = m_client->state() == QAbstractSocket::UnconnectedState;
        const bool backendDone = !m_backend || m_backend->state() == QAbstractSocket::UnconnectedState;
        if (clientDone && backendDone)
            deleteLater();
    }

    void refuse(const QByteArray &status)
    {
        m_refused = true;
        if (m_client->state() != QAbstractSocket::ConnectedState) {
            deleteLater();
            return;
        }
        m_client->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        m_client->disconnectFromHost();
    }

    ConnectProxy *m_proxy;
    QTcpSocket *m_client;
    QTcpSocket *m_backend = nullptr;
    quint16 m_backendLocalPort = 0; // kept because a closed socket forgets it
    quint16 m_requestedPort = 0;
    QByteArray m_head;
    QByteArray m_pendingForBackend;
    bool m_answerConnect = false;
    bool m_backendConnected = false;
    bool m_refused = false;
};

ConnectProxy::ConnectProxy(Router router, QObject *parent)
    : QObject(parent)
    , m_router(std::move(router))
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &ConnectProxy::acceptConnections);
}

ConnectProxy::~ConnectProxy() = default;

bool ConnectProxy::listen()
{
    return m_server->listen(QHostAddress(QHostAddress::LocalHost), 0);
}

quint16 ConnectProxy::port() const
{
    return m_server->serverPort();
}

QString ConnectProxy::errorString() const
{
    return m_server->errorString();
}

QStringList ConnectProxy::requestedTargets() const
{
    const QMutexLocker locker(&m_mutex);
    return m_targets;
}

void ConnectProxy::clearRequestedTargets()
{
    const QMutexLocker locker(&m_mutex);
    m_targets.clear();
}

void ConnectProxy::passOnResetFrom(quint16 backendLocalPort)
{
    m_resetPorts.insert(backendLocalPort);
}

quint16 ConnectProxy::requestedPort(quint16 backendLocalPort) const
{
    for (QObject *child : children()) {
        const auto *connection = dynamic_cast<const ProxyConnection *>(child);
        if (connection && connection->m_backendConnected && connection->m_backendLocalPort == backendLocalPort)
            return connection->m_requestedPort;
    }
    return 0;
}

void ConnectProxy::acceptConnections()
{
    while (QTcpSocket *client = m_server->nextPendingConnection())
        new ProxyConnection(this, client);
}

void ConnectProxy::recordTarget(const QString &target)
{
    const QMutexLocker locker(&m_mutex);
    m_targets.append(target);
}

} // namespace testsupport
