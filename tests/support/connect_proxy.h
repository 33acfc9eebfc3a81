#pragma once

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>

class QTcpServer;

namespace testsupport {

// An HTTP proxy on 127.0.0.1 that lets the program under test use its real host names while every byte stays on
// loopback. "CONNECT host:port" opens a tunnel (QNetworkAccessManager uses it for https, QWebSocket for ws and wss);
// an absolute-form request ("GET http://host/path HTTP/1.1", Qt's way of sending plain http through a proxy) is
// passed on unchanged together with the rest of its connection.
//
// The proxy lives in the thread that created it; requestedTargets() and clearRequestedTargets() may be called from
// any thread.
class ConnectProxy : public QObject
{
    Q_OBJECT

public:
    // Returns the loopback port that a connection asking for host:port is passed to, or 0 to refuse it.
    // The proxy only ever connects to 127.0.0.1, whatever the router answers.
    using Router = std::function<quint16(const QString &host, quint16 port)>;

    explicit ConnectProxy(Router router, QObject *parent = nullptr);
    ~ConnectProxy() override;

    // Listens on 127.0.0.1 on a port the system picks.
    bool listen();
    quint16 port() const;
    QString errorString() const;

    // "host:port" of every connection in the order they arrived, including refused ones.
    QStringList requestedTargets() const;
    void clearRequestedTargets();

    // The backend connection the proxy opened from this local port is about to end with a reset. Once the bytes it
    // delivered before are passed on, the proxy resets its client's connection too, so that the client sees what it
    // would see without a proxy (Qt reads a reset as an ordinary end of stream, so the proxy cannot tell by itself).
    // Call in the proxy's thread.
    void passOnResetFrom(quint16 backendLocalPort);

    // The port named in "CONNECT host:port" (or in the absolute URL of a plain request) by the client whose backend
    // connection the proxy opened from this local port, so that a backend can tell which port its client asked for;
    // 0 when no open connection of the proxy comes from that port. Call in the proxy's thread.
    quint16 requestedPort(quint16 backendLocalPort) const;

private:
    void acceptConnections();
    void recordTarget(const QString &target);

    friend class ProxyConnection;

    Router m_router;
    QTcpServer *m_server = nullptr;
    mutable QMutex m_mutex;
    QStringList m_targets;
    QSet<quint16> m_resetPorts; // only touched in the proxy's thread
};

} // namespace testsupport
