#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <functional>
#include <memory>

class QThread;

namespace testsupport {

class BackOfficeServers;
struct BackOfficeState;
struct TunnelRecord;

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One HTTP request as the stand-in received it.
struct RecordedRequest
{
    QByteArray method;
    QString host;     // from the Host header, without a port
    QString path;     // as sent, still percent-encoded
    QString rawQuery; // the part after '?', exactly as sent
    QUrlQuery query;  // the same query, for decoded look-ups (QUrl::FullyDecoded)
    HeaderList headers;
    bool tls = false;
    QString routeKey;

    // Value of the first header with that name (names compare case-insensitively); empty if there is none.
    QByteArray header(const QByteArray &name) const;
};

// One upgrade request the stand-in's WebSocket endpoint received.
struct TunnelHandshake
{
    QString host;     // from the Host header, without a port
    quint16 port = 0; // the port the client asked the proxy for
    QString path;     // as sent, e.g. "/"
    QString rawQuery; // the part after '?', exactly as sent, e.g. "sid=abc"
    QString origin;   // the Origin header as sent, empty when there is none
    HeaderList headers;
    bool tls = false;
    bool accepted = false; // false when the endpoint refused the upgrade

    // Value of the first header with that name (names compare case-insensitively); empty if there is none.
    QByteArray header(const QByteArray &name) const;
};

// How the WebSocket endpoint treats an upgrade request.
enum class TunnelAcceptance {
    Accept,
    CloseAtOnce,          // upgrade, then close at once with a close frame (code 1001, going away)
    RefuseUnknownSession, // "403 Forbidden" unless the query's sid is a session that is logged in and still valid
    RefuseAll,            // "403 Forbidden" to every request
};

// What the stand-in answers to one request.
struct ScriptedResponse
{
    // How the answer breaks off. The framing still announces the whole body; the connection ends after `cutAt` body
    // bytes (half the body unless set).
    enum class Drop {
        None,
        BeforeResponse,      // close the connection without sending anything
        MidBody,             // then close in order: TLS close_notify on https, then FIN
        MidBodyReset,        // then reset the connection (RST), as a crashed server does
        MidBodyTlsTruncated, // then FIN without TLS close_notify (on plain http the same as MidBody)
    };
    // How the body is delimited.
    enum class Framing {
        ContentLength,  // "Content-Length" with the size of the whole body
        Chunked,        // "Transfer-Encoding: chunked", then the terminating zero-size chunk
        CloseDelimited, // neither header: the body ends where the connection ends
    };

    int status = 200;
    // Content-Length or Transfer-Encoding (as the framing says) and "Connection: close" are added unless given here.
    HeaderList headers;
    QByteArray body;
    // When above 0, the body is this many bytes of StandInBackOffice::generatedChunk() and `body` is ignored.
    // They are produced piece by piece as the connection drains, so a body of any size costs the stand-in only
    // a few pieces of memory.
    qint64 generatedSize = 0;
    int delayMs = 0;
    Drop drop = Drop::None;
    Framing framing = Framing::ContentLength;
    // Body bytes sent before a MidBody* drop; -1 is half the body. With the whole body, a chunked answer still lacks
    // its terminating chunk, and a close-delimited one differs from a complete answer only in how it ends.
    qint64 cutAt = -1;
    // When set, these bytes are the whole answer (an invalid status line, say), followed by an orderly close.
    QByteArray rawReply = {};
    // Send the head, then nothing, and keep the connection open until the client closes it.
    bool stallAfterHeaders = false;
    // When both are above 0, the body goes out in pieces of trickleBytes, one every trickleIntervalMs after the head
    // (for a chunked body, one chunk per piece).
    int trickleBytes = 0;
    int trickleIntervalMs = 0;
};

// The back office the program talks to, played on loopback: a plain HTTP server, an HTTPS server with the test
// certificate, a WebSocket endpoint and the CONNECT proxy in front of them, served from a thread of their own so
// that they answer while the test thread is blocked or inside a nested event loop. Every public member may be
// called from any thread.
//
// The proxy passes port 443 to the HTTPS server, port 80 to the HTTP server and every other port to the WebSocket
// endpoint, which speaks ws or wss on each of them: it tells a TLS ClientHello from a plain request by the first
// byte the client sends.
//
// Requests are sorted by route key (see routeKey()). An answer comes from, in this order: the queue of scripted
// responses for the key, the handler for the key, the built-in login behaviour (session_page, exec_login_ses,
// session_check, version), else 404.
class StandInBackOffice
{
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest &)>;

    // Starts the servers and returns once they listen; isRunning() tells whether that worked.
    StandInBackOffice();
    // Stops everything; open tunnel connections end as with dropTunnelConnections().
    ~StandInBackOffice();
    Q_DISABLE_COPY_MOVE(StandInBackOffice)

    bool isRunning() const;

    // Routes this process's network traffic through the proxy and trusts the test CA in the default TLS
    // configuration. Call before the first request of a test.
    void installAsApplicationProxy();
    // Back to no proxy and without the test CA.
    static void uninstallApplicationProxy();

    static QString routeKey(const QString &path, const QUrlQuery &query);

    // Bytes [offset, offset + length) of the endless, deterministic sequence a generated body is cut from; the
    // same for every process, so a receiver can check what arrived piece by piece.
    static QByteArray generatedChunk(qint64 offset, qint64 length);

    // Each queued response answers exactly one request with that key, first in, first out.
    void enqueue(const QString &routeKey, ScriptedResponse response);
    // Called in the server thread; it must not block on the test thread.
    void setHandler(const QString &routeKey, Handler handler);
    // Forgets queued responses and handlers, and sets the tunnel acceptance back to Accept.
    void clearScripts();

    // While on, the back office is down: its ports refuse every new connection (connections already open go on).
    // Through the proxy, https, ws and wss then fail with ConnectionRefusedError as without a proxy; plain http,
    // which goes through the proxy as an ordinary request, gets the proxy's "503 Service Unavailable".
    void setRefusing(bool refusing);

    void setCredentials(const QString &user, const QString &password);
    void setVersion(const QByteArray &body);
    QString lastIssuedSessionId() const;
    // Every session id issued so far stops being valid, as after a back-office restart.
    void invalidateSessions();

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requests(const QString &routeKey) const;
    void clearRequests();
    // Whether requests are recorded (default); off, a long run costs no memory, and requests() stays empty.
    void setKeepRequests(bool keep);
    // Runs the caller's event loop until at least count requests with that key were recorded.
    bool waitForRequests(const QString &routeKey, int count, int timeoutMs = 5000) const;

    // "host:port" of every connection the proxy received, e.g. "acme.morvex.de:443".
    QStringList proxyTargets() const;
    void clearProxyTargets();

    // The WebSocket endpoint ("the tunnel"). Each upgrade request is recorded once it was answered: refused, or
    // upgraded and then kept open (or closed at once with CloseAtOnce). Text messages from clients are recorded in
    // order; binary messages are ignored.
    void setTunnelAcceptance(TunnelAcceptance acceptance);
    QList<TunnelHandshake> tunnelHandshakes() const;
    // Runs the caller's event loop until at least count handshakes were recorded.
    bool waitForTunnelHandshakes(int count, int timeoutMs = 5000) const;
    // Upgraded connections that neither side has closed yet.
    int openTunnelConnections() const;
    // Runs the caller's event loop until exactly count connections are open.
    bool waitForOpenTunnelConnections(int count, int timeoutMs = 5000) const;
    // Sends a text message on every open connection; false when none is open.
    bool sendTunnelMessage(const QString &text);
    // Closes every open connection in order, with a close frame (by default code 1001, going away).
    void closeTunnelConnections(int code = 1001, const QString &reason = QString());
    // Aborts every open connection's TCP connection, without a close frame.
    void dropTunnelConnections();
    // Every text message received while kept (see setKeepTunnelMessages), in order.
    QStringList tunnelMessages() const;
    // Runs the caller's event loop until at least count text messages arrived, kept or not.
    bool waitForTunnelMessages(int count, int timeoutMs = 5000) const;
    // UTF-8 bytes of all text messages received, kept or not.
    qint64 tunnelBytesReceived() const;
    // Whether tunnelMessages() keeps the texts (default); off, only their number and size are counted, so that a
    // long run costs no memory.
    void setKeepTunnelMessages(bool keep);
    // Forgets handshakes, messages and their counts, and sets the acceptance back to Accept. Open connections stay.
    void clearTunnel();

    int proxyPort() const;
    int plainPort() const;
    int tlsPort() const;
    QSslCertificate caCertificate() const;

private:
    std::shared_ptr<BackOfficeState> m_state;
    std::shared_ptr<TunnelRecord> m_tunnel;
    QThread *m_thread = nullptr;
    BackOfficeServers *m_servers = nullptr;
    bool m_running = false;
    int m_proxyPort = 0;
    int m_plainPort = 0;
    int m_tlsPort = 0;
};

} // namespace testsupport
