#include "support/tunnel_endpoint.h"

#include "support/connect_proxy.h"
#include "support/test_certificates.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QNetworkProxy>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <optional>
#include <utility>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace testsupport {

namespace {

// QWebSocketServer refuses longer heads as well.
constexpr qsizetype kMaxUpgradeHead = 64 * 1024;
// The first byte of every TLS record that starts a handshake.
constexpr char kTlsHandshakeRecord = 0x16;

const QByteArray kForbidden
    = QByteArrayLiteral("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");

// The request line and headers of an upgrade request; nothing when the request line is not HTTP/1.x.
std::optional<TunnelHandshake> parseUpgradeHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1."))
        return std::nullopt;

    TunnelHandshake handshake;
    const QByteArray &target = requestLine.at(1);
    const qsizetype questionMark = target.indexOf('?');
    handshake.path = QString::fromLatin1(questionMark < 0 ? target : target.left(questionMark));
    handshake.rawQuery = questionMark < 0 ? QString() : QString::fromLatin1(target.mid(questionMark + 1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            handshake.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    handshake.origin = QString::fromUtf8(handshake.header(QByteArrayLiteral("Origin")));
    QByteArray host = handshake.header(QByteArrayLiteral("Host"));
    if (host.startsWith('[')) {
        host = host.mid(1, host.indexOf(']') - 1);
    } else if (const qsizetype colon = host.lastIndexOf(':'); colon >= 0) {
        host.truncate(colon);
    }
    handshake.host = QString::fromLatin1(host).toLower();
    return handshake;
}

// Size of the text in UTF-8, without encoding it. Texts decoded from a WebSocket frame are valid UTF-16.
qint64 utf8Size(QStringView text)
{
    qint64 size = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            size += 1;
        } else if (unit < 0x800) {
            size += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            size += 4;
            ++i;
        } else {
            size += 3;
        }
    }
    return size;
}

} // namespace

// Takes accepted descriptors before Qt wraps them in a socket: which socket they need depends on the first byte.
class TunnelEndpoint::Listener : public QTcpServer
{
public:
    explicit Listener(TunnelEndpoint *endpoint)
        : QTcpServer(endpoint)
        , m_endpoint(endpoint)
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override { m_endpoint->waitForFirstByte(descriptor); }

private:
    TunnelEndpoint *m_endpoint;
};

TunnelEndpoint::TunnelEndpoint(std::shared_ptr<TunnelRecord> record, SessionCheck sessionValid, QObject *parent)
    : QObject(parent)
    , m_record(std::move(record))
    , m_sessionValid(std::move(sessionValid))
    , m_listener(new Listener(this))
    , m_webSockets(new QWebSocketServer(u"Morvex stand-in"_s, QWebSocketServer::NonSecureMode, this))
{
    // An application proxy set by an earlier test must not apply to our own listening socket.
    m_listener->setProxy(QNetworkProxy::NoProxy);
    connect(m_webSockets, &QWebSocketServer::newConnection, this, &TunnelEndpoint::onUpgraded);
}

TunnelEndpoint::~TunnelEndpoint()
{
    for (QSocketNotifier *notifier : std::as_const(m_waiting)) {
        const int descriptor = static_cast<int>(notifier->socket());
        delete notifier;
        ::close(descriptor);
    }
    // Open connections are dropped without a close frame, so that a client sees the back office vanish the same
    // way each time. They go before the sockets below them, which QObject would delete first, and call nothing of
    // this object back.
    const QList<QWebSocket *> connections = findChildren<QWebSocket *>(Qt::FindDirectChildrenOnly);
    for (QWebSocket *connection : connections) {
        connection->disconnect(this);
        connection->abort();
        delete connection;
    }
}

bool TunnelEndpoint::listen()
{
    if (!m_listener->listen(QHostAddress(QHostAddress::LocalHost), 0))
        return false;
    m_port = m_listener->serverPort();
    return true;
}

quint16 TunnelEndpoint::port() const
{
    return m_port;
}

QString TunnelEndpoint::errorString() const
{
    return m_listener->errorString();
}

void TunnelEndpoint::setProxy(ConnectProxy *proxy)
{
    m_proxy = proxy;
}

void TunnelEndpoint::setRefusing(bool refusing)
{
    if (refusing) {
        m_listener->close();
        return;
    }
    if (!m_listener->isListening() && !m_listener->listen(QHostAddress(QHostAddress::LocalHost), m_port))
        qWarning("stand-in back office: tunnel cannot listen again on port %u: %s", m_port,
                 qPrintable(m_listener->errorString()));
}

bool TunnelEndpoint::sendText(const QString &text)
{
    for (QWebSocket *connection : std::as_const(m_open))
        connection->sendTextMessage(text);
    return !m_open.isEmpty();
}

void TunnelEndpoint::closeConnections(QWebSocketProtocol::CloseCode code, const QString &reason)
{
    const QList<QWebSocket *> connections = std::exchange(m_open, {});
    updateOpenCount();
    for (QWebSocket *connection : connections)
        connection->close(code, reason);
}

void TunnelEndpoint::dropConnections()
{
    const QList<QWebSocket *> connections = std::exchange(m_open, {});
    updateOpenCount();
    // abort() closes the descriptor at once: no close frame, and on wss no TLS close_notify either.
    for (QWebSocket *connection : connections)
        connection->abort();
}

void TunnelEndpoint::waitForFirstByte(qintptr descriptor)
{
    auto *notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    m_waiting.insert(notifier);
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier] { onFirstByte(notifier); });
}

void TunnelEndpoint::onFirstByte(QSocketNotifier *notifier)
{
    const int descriptor = static_cast<int>(notifier->socket());
    char first = 0;
    const ssize_t peeked = ::recv(descriptor, &first, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    // The socket made below watches the same descriptor; two notifiers on one descriptor are not allowed.
    notifier->setEnabled(false);
    m_waiting.remove(notifier);
    notifier->deleteLater();
    if (peeked != 1) {
        // Closed (or failed) before saying anything.
        ::close(descriptor);
        return;
    }
    const bool tls = first == kTlsHandshakeRecord;
    QTcpSocket *socket = tls ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        qWarning("stand-in back office: tunnel cannot take a connection: %s", qPrintable(socket->errorString()));
        delete socket;
        ::close(descriptor);
        return;
    }
    if (auto *tlsSocket = qobject_cast<QSslSocket *>(socket)) {
        tlsSocket->setSslConfiguration(serverTlsConfiguration());
        tlsSocket->startServerEncryption();
    }
    readUpgradeRequest(socket, tls);
}

void TunnelEndpoint::readUpgradeRequest(QTcpSocket *socket, bool tls)
{
    // Carries the connections of this phase, so that handing the socket over ends them all at once.
    auto *reader = new QObject(socket);
    connect(socket, &QTcpSocket::disconnected, reader, [socket] { socket->deleteLater(); });
    connect(socket, &QTcpSocket::errorOccurred, reader, [socket] {
        // A client that rejects our certificate ends the TLS handshake with an alert and goes away.
        if (socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
    });
    connect(socket, &QTcpSocket::readyRead, reader, [this, socket, reader, tls] {
        // Only peeked: the request stays in the buffer for QWebSocketServer.
        const QByteArray buffered = socket->peek(socket->bytesAvailable());
        const qsizetype headEnd = buffered.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            judge(socket, reader, tls, headEnd);
            return;
        }
        if (buffered.size() > kMaxUpgradeHead)
            socket->abort();
    });
}

void TunnelEndpoint::judge(QTcpSocket *socket, QObject *reader, bool tls, qsizetype headSize)
{
    std::optional<TunnelHandshake> parsed = parseUpgradeHead(socket->peek(headSize));
    if (!parsed) {
        // Not HTTP: nothing to record or to answer.
        socket->abort();
        return;
    }
    TunnelHandshake handshake = std::move(*parsed);
    handshake.tls = tls;
    handshake.port = m_proxy ? m_proxy->requestedPort(socket->peerPort()) : 0;

    TunnelAcceptance acceptance = TunnelAcceptance::Accept;
    {
        const QMutexLocker locker(&m_record->mutex);
        acceptance = m_record->acceptance;
    }
    bool refuse = acceptance == TunnelAcceptance::RefuseAll;
    if (acceptance == TunnelAcceptance::RefuseUnknownSession) {
        const QString sid = QUrlQuery(handshake.rawQuery).queryItemValue(u"sid"_s, QUrl::FullyDecoded);
        refuse = sid.isEmpty() || !m_sessionValid || !m_sessionValid(sid);
    }
    if (refuse) {
        // QWebSocketServer refuses by the Origin alone (originAuthenticationRequired), never by the request URL, so
        // the refusal is answered here, before it sees the request.
        record(handshake);
        socket->write(kForbidden);
        socket->disconnectFromHost();
        return;
    }

    m_upgrading.insert(socket, {handshake, acceptance == TunnelAcceptance::CloseAtOnce});
    // A connection that QWebSocketServer does not upgrade (a malformed request, or a client gone too early) ends
    // with its socket, and counts as refused.
    connect(socket, &QObject::destroyed, this, [this, socket] {
        const auto upgrade = m_upgrading.constFind(socket);
        if (upgrade == m_upgrading.constEnd())
            return;
        const TunnelHandshake handshake = upgrade->handshake;
        m_upgrading.erase(upgrade);
        record(handshake);
    });
    disconnect(socket, nullptr, reader, nullptr);
    reader->deleteLater();
    m_webSockets->handleConnection(socket);
}

void TunnelEndpoint::onUpgraded()
{
    while (QWebSocket *connection = m_webSockets->nextPendingConnection()) {
        connection->setParent(this);
        connect(connection, &QWebSocket::textMessageReceived, this, &TunnelEndpoint::onTextMessage);
        connect(connection, &QWebSocket::disconnected, this, [this, connection] { onClosed(connection); });
        // QWebSocket does not tell its socket; among connected sockets, the client's port is as good.
        auto upgrade = m_upgrading.begin();
        while (upgrade != m_upgrading.end()
               && (upgrade.key()->state() != QAbstractSocket::ConnectedState
                   || upgrade.key()->peerPort() != connection->peerPort()))
            ++upgrade;
        if (upgrade == m_upgrading.end() || connection->state() != QAbstractSocket::ConnectedState) {
            // The client is gone already; its socket's end records the handshake as refused.
            connection->abort();
            continue;
        }
        TunnelHandshake handshake = upgrade->handshake;
        const bool closeAtOnce = upgrade->closeAtOnce;
        m_upgrading.erase(upgrade);
        handshake.accepted = true;
        if (!closeAtOnce)
            m_open.append(connection);
        record(handshake);
        if (closeAtOnce)
            connection->close(QWebSocketProtocol::CloseCodeGoingAway);
    }
}

void TunnelEndpoint::onClosed(QWebSocket *connection)
{
    if (m_open.removeOne(connection))
        updateOpenCount();
    connection->deleteLater();
}

void TunnelEndpoint::onTextMessage(const QString &text)
{
    const qint64 size = utf8Size(text);
    const QMutexLocker locker(&m_record->mutex);
    ++m_record->messageCount;
    m_record->bytesReceived += size;
    if (m_record->keepMessages)
        m_record->messages.append(text);
}

// The handshake and the open count change together, so that a test seeing the one also sees the other.
void TunnelEndpoint::record(const TunnelHandshake &handshake)
{
    const QMutexLocker locker(&m_record->mutex);
    m_record->handshakes.append(handshake);
    m_record->openConnections = static_cast<int>(m_open.size());
}

void TunnelEndpoint::updateOpenCount()
{
    const QMutexLocker locker(&m_record->mutex);
    m_record->openConnections = static_cast<int>(m_open.size());
}

} // namespace testsupport
