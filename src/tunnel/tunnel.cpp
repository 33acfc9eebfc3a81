// The tunnel: its timer, the connection events and their handlers.
#include "tunnel/tunnel.h"

#include "base/serial_worker.h"
#include "base/window_timer.h"
#include "services/dialogs.h"
#include "services/services.h"
#include "tunnel/tunnel_client.h"
#include "tunnel/tunnel_timing.h"

#include <QPushButton>

using namespace Qt::StringLiterals;

Tunnel::Tunnel(QPushButton *sendLogButton, Services &services, QObject *parent)
    : QObject(parent)
    , SendLogBtn(sendLogButton)
    , m_services(services)
    , m_folderLister(std::make_unique<SerialWorker>())
{
    webtimer = new WindowTimer(this);
    webtimer->setInterval(tunnel::kTickMs);
    connect(webtimer, &WindowTimer::timeout, this, &Tunnel::Webtimerevent);
    connect(SendLogBtn, &QPushButton::clicked, this, &Tunnel::SendLogBtnClick);
}

Tunnel::~Tunnel() = default;

void Tunnel::open(int port, bool tls)
{
    WebSocketClient = new TunnelClient(port, tls, this);
    connect_tunnel_client();
}

void Tunnel::useSession(const QString &sessionId)
{
    if (WebSocketClient && WebSocketClient->isActive())
        WebSocketClient->setPath(tunnel::tunnelPath(sessionId));
}

void Tunnel::send(const QString &message)
{
    if (WebSocketClient)
        WebSocketClient->send(message);
}

void Tunnel::connect_tunnel_client()
{
    connect(WebSocketClient, &TunnelClient::connected, this, &Tunnel::WSClientConnect, Qt::QueuedConnection);
    connect(WebSocketClient, &TunnelClient::disconnected, this, &Tunnel::WSClientDisconnect, Qt::QueuedConnection);
    connect(
        WebSocketClient, &TunnelClient::messageTooLarge, this,
        [this] {
            m_services.logFile(u"WSClientMessage: Nachricht über "_s
                               + QString::number(TunnelClient::kMaxIncomingMessageBytes / (qint64(1024) * 1024))
                               + u" MiB vom Tunnel abgelehnt, die Verbindung wird neu aufgebaut"_s);
        },
        Qt::QueuedConnection);
    connect(WebSocketClient, &TunnelClient::connectionError, this, &Tunnel::WSClientError, Qt::QueuedConnection);
    connect(WebSocketClient, &TunnelClient::textMessageReceived, this, &Tunnel::WSClientMessage, Qt::QueuedConnection);
    connect(WebSocketClient, &TunnelClient::transferFinished, this, &Tunnel::tunnel_transfer_finished,
            Qt::QueuedConnection);
    connect(
        WebSocketClient, &TunnelClient::attemptFailed, this,
        [this](const QString &error) {
            // A back office that is down would otherwise fill the log every two seconds.
            if (error == m_lastTunnelAttemptError)
                return;
            m_lastTunnelAttemptError = error;
            m_services.logFile(u"Webtimerevent: Verbindungsaufbau zum Tunnel fehlgeschlagen: "_s + error);
        },
        Qt::QueuedConnection);
    connect(
        WebSocketClient, &TunnelClient::closedWithCode, this,
        [this](int code, const QString &reason) {
            m_services.logFile(u"WSClientDisconnect: Tunnel mit Code "_s + QString::number(code) + u" geschlossen: "_s
                               + (reason.isEmpty() ? u"(ohne Grund)"_s : reason));
        },
        Qt::QueuedConnection);
}

void Tunnel::Webtimerevent()
{
    const QString sessionId = m_services.sessionId();
    if (sessionId.isEmpty() || !WebSocketClient)
        return;
    // A session check below serves the event loop; a tick that comes meanwhile has nothing to add.
    if (m_tunnelTickRunning)
        return;
    m_tunnelTickRunning = true;
    ++tunnel_tick_count;
    const QString host = m_services.backOfficeHost();
    WebSocketClient->setHost(host);
    WebSocketClient->setPath(tunnel::tunnelPath(sessionId));
    WebSocketClient->setOrigin(host);
    if (tunnel::attemptAllowed(tunnel_retry_count))
        WebSocketClient->setActive(m_services.realtimeEnabled());
    else
        ++tunnel_retry_count;
    if (tunnel::sessionCheckDue(tunnel_tick_count, tunnel_retry_count) && m_services.checkSession() != 1) {
        m_services.newSession();
        tunnel_retry_count = 0;
    }
    tunnel_tick_count = tunnel::wrappedTickCount(tunnel_tick_count);
    m_tunnelTickRunning = false;
}

void Tunnel::WSClientConnect()
{
    m_lastTunnelAttemptError.clear();
    m_services.mainLog(u"Verbindung zum Tunnel aufgebaut"_s);
    tunnel_retry_count = 0;
    // Documents come over this connection only: the folders are looked at anew before they do.
    learn_document_numbers();
}

void Tunnel::WSClientDisconnect()
{
    ++tunnel_retry_count;
    m_services.mainLog(u"Verbindung zum Tunnel verloren"_s);
}

void Tunnel::WSClientError(const QString &error)
{
    m_services.logFile(u"WSClientError: "_s + error);
    dialogs::postMessage(u"Es ist ein Fehler bei der Socketverbindung aufgetreten:\r\n"_s + error,
                         dialogs::Placement::ScreenCentre);
}
