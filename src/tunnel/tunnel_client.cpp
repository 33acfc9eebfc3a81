#include "tunnel/tunnel_client.h"

#include "tunnel/log_transfer.h"
#include "tunnel/tunnel_timing.h"

#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QWebSocket>

using namespace Qt::StringLiterals;

namespace {

// A log transfer waits while this much is still queued on the socket, so a slow link holds at most a few chunks.
constexpr qint64 kOutgoingLimit = qint64(256) * 1024;
// Messages of a transfer handed over per turn of the event loop.
constexpr int kMessagesPerTurn = 4;
// A connection counts as made once it has stood this long (or brought a message): one the back office closes at
// once is a drop, so that a back office refusing every connection that way sends the tunnel into its back-off.
constexpr int kSettlingMs = 250;
// A back office that takes no byte of a waiting transfer for this long has stopped reading: the connection is ended,
// the transfer reported as incomplete, and the timer reconnects.
constexpr int kStallMs = 60000;
// A handshake that stalls must not keep the tunnel from ever trying again.
int g_attemptTimeoutMs = 30000;

} // namespace

TunnelClient::TunnelClient(int port, bool tls, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_tls(tls)
{
    m_attemptTimer.setSingleShot(true);
    connect(&m_attemptTimer, &QTimer::timeout, this, &TunnelClient::attemptTimedOut);
    m_settling.setSingleShot(true);
    m_settling.setInterval(kSettlingMs);
    connect(&m_settling, &QTimer::timeout, this, &TunnelClient::reportConnected);
    m_stalled.setSingleShot(true);
    m_stalled.setInterval(kStallMs);
    connect(&m_stalled, &QTimer::timeout, this, &TunnelClient::transferStalled);
    m_pump.setSingleShot(true);
    m_pump.setInterval(0);
    connect(&m_pump, &QTimer::timeout, this, &TunnelClient::pumpTransfers);
}

TunnelClient::~TunnelClient()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
}

void TunnelClient::setAttemptTimeoutMs(int ms)
{
    g_attemptTimeoutMs = ms;
}

int TunnelClient::attemptTimeoutMs()
{
    return g_attemptTimeoutMs;
}

QString TunnelClient::url() const
{
    return tunnel::tunnelUrl(m_tls, m_host, m_port, m_path);
}

void TunnelClient::setActive(bool active)
{
    if (!active) {
        if (m_connected)
            m_socket->close();
        else
            dropSocket();
        return;
    }
    // One attempt at a time: a socket that exists is connected or still connecting.
    if (!m_socket)
        connectSocket();
}

void TunnelClient::connectSocket()
{
    m_socket = new QWebSocket(m_origin, QWebSocketProtocol::VersionLatest, this);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_socket->setSslConfiguration(tls);
    // Qt checks each frame's announced length before it reads the payload, so an oversized message costs no memory.
    m_socket->setMaxAllowedIncomingMessageSize(kMaxIncomingMessageBytes);
    m_socket->setMaxAllowedIncomingFrameSize(kMaxIncomingMessageBytes);
    connect(m_socket, &QWebSocket::connected, this, &TunnelClient::onConnected);
    connect(m_socket, &QWebSocket::disconnected, this, &TunnelClient::onDisconnected);
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, &TunnelClient::onError);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &TunnelClient::onTextMessage);
    connect(m_socket, &QWebSocket::bytesWritten, this, &TunnelClient::schedulePump);
    m_attemptTimer.start(g_attemptTimeoutMs);
    m_socket->open(QNetworkRequest(QUrl(url())));
}

void TunnelClient::onConnected()
{
    m_attemptTimer.stop();
    m_connected = true;
    m_connectPending = true;
    m_settling.start();
}

void TunnelClient::reportConnected()
{
    if (!m_connectPending)
        return;
    m_connectPending = false;
    m_settling.stop();
    Q_EMIT connected();
}

void TunnelClient::onTextMessage(const QString &message)
{
    // A message shows that the back office keeps the connection.
    reportConnected();
    Q_EMIT textMessageReceived(message);
}

void TunnelClient::onError()
{
    if (!m_socket)
        return;
    const QString text = m_socket->errorString();
    if (m_connected) {
        Q_EMIT connectionError(text);
        return;
    }
    // Qt may or may not follow a failed attempt with its own disconnected signal; the attempt is over either way.
    dropSocket();
    Q_EMIT attemptFailed(text);
}

void TunnelClient::attemptTimedOut()
{
    if (!m_socket || m_connected)
        return;
    dropSocket();
    Q_EMIT attemptFailed(u"Zeitüberschreitung beim Verbindungsaufbau"_s);
}

void TunnelClient::onDisconnected()
{
    const bool wasConnected = m_connected;
    // A refused connection may end before Qt reports its error.
    const QString error = m_socket ? m_socket->errorString() : QString();
    const QWebSocketProtocol::CloseCode code = m_socket ? m_socket->closeCode() : QWebSocketProtocol::CloseCodeNormal;
    const QString reason = m_socket ? m_socket->closeReason() : QString();
    dropSocket();
    if (code == QWebSocketProtocol::CloseCodeTooMuchData)
        Q_EMIT messageTooLarge();
    else if (wasConnected && code != QWebSocketProtocol::CloseCodeNormal
             && code != QWebSocketProtocol::CloseCodeGoingAway)
        Q_EMIT closedWithCode(int(code), reason);
    if (wasConnected)
        Q_EMIT disconnected();
    else
        Q_EMIT attemptFailed(error.isEmpty() ? u"Verbindung vor dem Aufbau beendet"_s : error);
}

void TunnelClient::dropSocket()
{
    m_attemptTimer.stop();
    m_settling.stop();
    m_stalled.stop();
    m_connectPending = false;
    if (!m_socket)
        return;
    m_connected = false;
    m_socket->disconnect(this);
    m_socket->abort();
    // Deleted once its own signal has returned.
    m_socket->deleteLater();
    m_socket = nullptr;
    // Whatever was still to be sent cannot arrive any more.
    while (!m_transfers.empty())
        finishTransfer(false, u"Verbindung zum Tunnel verloren"_s);
}

void TunnelClient::send(const QString &text)
{
    if (!m_socket || !m_connected)
        return;
    if (m_transfers.empty()) {
        m_socket->sendTextMessage(text);
        return;
    }
    m_transfers.push_back({0, nullptr, text});
    schedulePump();
}

int TunnelClient::sendTransfer(std::unique_ptr<LogTransfer> transfer)
{
    const int id = ++m_lastTransferId;
    m_transfers.push_back({id, std::move(transfer), QString()});
    if (!m_connected)
        finishTransfer(false, u"Keine Verbindung zum Tunnel"_s);
    else
        schedulePump();
    return id;
}

void TunnelClient::transferStalled()
{
    if (m_socket && m_connected && !m_transfers.empty())
        m_socket->abort();
}

void TunnelClient::schedulePump()
{
    m_stalled.stop();
    if (!m_transfers.empty() && !m_pump.isActive())
        m_pump.start();
}

void TunnelClient::pumpTransfers()
{
    for (int sent = 0; sent < kMessagesPerTurn && !m_transfers.empty(); ++sent) {
        // Resumed by bytesWritten once the socket has room again.
        if (m_socket->bytesToWrite() > kOutgoingLimit) {
            m_stalled.start();
            return;
        }
        if (!m_transfers.front().transfer) {
            m_socket->sendTextMessage(m_transfers.front().text);
            m_transfers.pop_front();
            continue;
        }
        LogTransfer &transfer = *m_transfers.front().transfer;
        // A large file is counted a few MiB per turn before its first message.
        if (!transfer.countStep())
            break;
        const std::optional<QString> message = transfer.nextMessage();
        if (!message) {
            finishTransfer(transfer.error().isEmpty(), transfer.error());
            continue;
        }
        m_socket->sendTextMessage(*message);
    }
    schedulePump();
}

void TunnelClient::finishTransfer(bool complete, const QString &error)
{
    const int id = m_transfers.front().id;
    m_transfers.pop_front();
    // A single message has nobody waiting for its end.
    if (id != 0)
        Q_EMIT transferFinished(id, complete, error);
}
