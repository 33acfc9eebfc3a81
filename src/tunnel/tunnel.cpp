// The tunnel: its timer, the connection events and their handlers.
#include "app/tmorvex.h"

#include "app/dialogs.h"
#include "tunnel/tunnel_client.h"
#include "tunnel/tunnel_timing.h"

using namespace Qt::StringLiterals;

void TMORVEX::setupTunnel()
{
    webtimer = new WindowTimer(this);
    webtimer->setInterval(tunnel::kTickMs);
    connect(webtimer, &WindowTimer::timeout, this, &TMORVEX::Webtimerevent);
}

void TMORVEX::connect_tunnel_client()
{
    connect(WebSocketClient, &TunnelClient::connected, this, &TMORVEX::WSClientConnect, Qt::QueuedConnection);
    connect(WebSocketClient, &TunnelClient::disconnected, this, &TMORVEX::WSClientDisconnect, Qt::QueuedConnection);
    connect(
        WebSocketClient, &TunnelClient::messageTooLarge, this,
        [this] {
            AddToLog(u"WSClientMessage: Nachricht über "_s
                     + QString::number(TunnelClient::kMaxIncomingMessageBytes / (qint64(1024) * 1024))
                     + u" MiB vom Tunnel abgelehnt, die Verbindung wird neu aufgebaut"_s);
        },
        Qt::QueuedConnection);
    connect(WebSocketClient, &TunnelClient::connectionError, this, &TMORVEX::WSClientError, Qt::QueuedConnection);
    connect(WebSocketClient, &TunnelClient::textMessageReceived, this, &TMORVEX::WSClientMessage, Qt::QueuedConnection);
    connect(WebSocketClient, &TunnelClient::transferFinished, this, &TMORVEX::tunnel_transfer_finished,
            Qt::QueuedConnection);
    connect(
        WebSocketClient, &TunnelClient::attemptFailed, this,
        [this](const QString &error) {
            // A back office that is down would otherwise fill the log every two seconds.
            if (error == m_lastTunnelAttemptError)
                return;
            m_lastTunnelAttemptError = error;
            AddToLog(u"Webtimerevent: Verbindungsaufbau zum Tunnel fehlgeschlagen: "_s + error);
        },
        Qt::QueuedConnection);
    connect(
        WebSocketClient, &TunnelClient::closedWithCode, this,
        [this](int code, const QString &reason) {
            AddToLog(u"WSClientDisconnect: Tunnel mit Code "_s + QString::number(code) + u" geschlossen: "_s
                     + (reason.isEmpty() ? u"(ohne Grund)"_s : reason));
        },
        Qt::QueuedConnection);
}

void TMORVEX::Webtimerevent()
{
    if (session_id.isEmpty() || !WebSocketClient)
        return;
    // A session check below serves the event loop; a tick that comes meanwhile has nothing to add.
    if (m_tunnelTickRunning)
        return;
    m_tunnelTickRunning = true;
    ++tunnel_tick_count;
    const QString host = edit_instanz->text() + u'.' + combobox_server->currentText();
    WebSocketClient->setHost(host);
    WebSocketClient->setPath(tunnel::tunnelPath(session_id));
    WebSocketClient->setOrigin(host);
    if (tunnel::attemptAllowed(tunnel_retry_count))
        WebSocketClient->setActive(check_etiketten_download->isChecked());
    else
        ++tunnel_retry_count;
    if (tunnel::sessionCheckDue(tunnel_tick_count, tunnel_retry_count) && check_session() != 1) {
        get_session();
        tunnel_retry_count = 0;
    }
    tunnel_tick_count = tunnel::wrappedTickCount(tunnel_tick_count);
    m_tunnelTickRunning = false;
}

void TMORVEX::WSClientConnect()
{
    m_lastTunnelAttemptError.clear();
    logger(u"Verbindung zum Tunnel aufgebaut"_s);
    tunnel_retry_count = 0;
}

void TMORVEX::WSClientDisconnect()
{
    ++tunnel_retry_count;
    logger(u"Verbindung zum Tunnel verloren"_s);
}

void TMORVEX::WSClientError(const QString &error)
{
    AddToLog(u"WSClientError: "_s + error);
    dialogs::postMessage(u"Es ist ein Fehler bei der Socketverbindung aufgetreten:\r\n"_s + error,
                         dialogs::Placement::ScreenCentre);
}
