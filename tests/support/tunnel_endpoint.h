#pragma once

#include "support/stand_in_back_office.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWebSocketProtocol>

#include <functional>
#include <memory>

class QSocketNotifier;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace testsupport {

class ConnectProxy;

// What the tunnel endpoint records and how it is scripted, shared between the test thread and the endpoint's
// thread; every member is guarded by mutex.
struct TunnelRecord
{
    mutable QMutex mutex;
    TunnelAcceptance acceptance = TunnelAcceptance::Accept;
    QList<TunnelHandshake> handshakes;
    QStringList messages;
    qint64 messageCount = 0;
    qint64 bytesReceived = 0;
    bool keepMessages = true;
    int openConnections = 0;
};

// The stand-in's WebSocket endpoint on one loopback port, for ws and wss alike. A connection stays a bare
// descriptor until its first byte arrives; a TLS record (0x16) makes it a QSslSocket with the test certificate,
// anything else a QTcpSocket. The upgrade request is read from that socket's buffer without taking it, recorded and
// judged, then either answered "403 Forbidden" here or handed to a QWebSocketServer, which reads it again and
// upgrades. That server runs in NonSecureMode and never listens: handleConnection() upgrades whatever socket it is
// handed, an encrypting QSslSocket as well as a plain one.
//
// Lives in the thread that created it; all members must be called there.
class TunnelEndpoint : public QObject
{
public:
    // Whether a session id is one the back office holds logged in; called in the endpoint's thread.
    using SessionCheck = std::function<bool(const QString &sid)>;

    TunnelEndpoint(std::shared_ptr<TunnelRecord> record, SessionCheck sessionValid, QObject *parent);
    ~TunnelEndpoint() override;
    Q_DISABLE_COPY_MOVE(TunnelEndpoint)

    // Listens on 127.0.0.1 on a port the system picks.
    bool listen();
    quint16 port() const;
    QString errorString() const;
    // The proxy in front, asked which port each client requested.
    void setProxy(ConnectProxy *proxy);
    // Stops or resumes listening on the same port; open connections go on.
    void setRefusing(bool refusing);

    bool sendText(const QString &text);
    void closeConnections(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeGoingAway,
                          const QString &reason = QString());
    void dropConnections();

private:
    class Listener;
    struct Upgrade
    {
        TunnelHandshake handshake;
        bool closeAtOnce = false;
    };

    void waitForFirstByte(qintptr descriptor);
    void onFirstByte(QSocketNotifier *notifier);
    void readUpgradeRequest(QTcpSocket *socket, bool tls);
    void judge(QTcpSocket *socket, QObject *reader, bool tls, qsizetype headSize);
    void onUpgraded();
    void onClosed(QWebSocket *connection);
    void onTextMessage(const QString &text);
    void record(const TunnelHandshake &handshake);
    void updateOpenCount();

    std::shared_ptr<TunnelRecord> m_record;
    SessionCheck m_sessionValid;
    QPointer<ConnectProxy> m_proxy;
    Listener *m_listener = nullptr;
    quint16 m_port = 0;
    QWebSocketServer *m_webSockets = nullptr;
    QSet<QSocketNotifier *> m_waiting;        // descriptors waiting for their first byte, closed by this object
    QHash<QTcpSocket *, Upgrade> m_upgrading; // handed to m_webSockets and not upgraded yet
    QList<QWebSocket *> m_open;
};

} // namespace testsupport
