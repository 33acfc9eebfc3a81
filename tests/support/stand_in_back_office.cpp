/*
 * Answers HTTP on two loopback ports, plain and TLS, from a thread of its own, behind a proxy that
 * sends port 443 to the TLS server, 80 to the plain one and the rest to the tunnel. An accepted
 * socket becomes an HttpExchange, which parses one request, gets the response from BackOfficeState
 * and writes it with the scripted delays and cuts. The test thread scripts and inspects through
 * state guarded by mutexes, and reaches the sockets by blocking calls into the server thread. The
 * constructor waits for start-up; the destructor stops the servers before it ends the thread.
 */
#include "support/stand_in_back_office.h"

#include "support/connect_proxy.h"
#include "support/socket_faults.h"
#include "support/test_certificates.h"
#include "support/tunnel_endpoint.h"
#include "support/wait_for.h"

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QRandomGenerator>
#include <QSet>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace testsupport {

namespace {

// A request head that is still incomplete beyond this size gets its connection aborted instead of
// an answer.
constexpr qsizetype kMaxRequestHead = 64 * 1024;
// Bodies go out in pieces no larger than this, and only while the socket's queue stays below it, so that even a
// body of hundreds of megabytes costs no more than a few such pieces of memory beyond the body itself.
constexpr qint64 kWriteChunk = 256 * 1024;
constexpr int kSessionIdLength = 20;
// How long a reset or a truncation waits for the peer to take the bytes before the cut.
constexpr int kFlushTimeoutMs = 3000;

// Sent both for a successful login and for a session check that finds the session valid.
const QByteArray kGranted = QByteArrayLiteral("API-ACCESS GRANTED");

// Codes without an entry get a placeholder word: a scripted 418 goes out as "418 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return QByteArrayLiteral("OK");
    case 204: return QByteArrayLiteral("No Content");
    case 301: return QByteArrayLiteral("Moved Permanently");
    case 302: return QByteArrayLiteral("Found");
    case 400: return QByteArrayLiteral("Bad Request");
    case 401: return QByteArrayLiteral("Unauthorized");
    case 403: return QByteArrayLiteral("Forbidden");
    case 404: return QByteArrayLiteral("Not Found");
    case 500: return QByteArrayLiteral("Internal Server Error");
    case 502: return QByteArrayLiteral("Bad Gateway");
    case 503: return QByteArrayLiteral("Service Unavailable");
    default: return QByteArrayLiteral("Status");
    }
}

// Lets send() leave out a header of its own when the script already supplies it, in whatever
// letter case.
bool hasHeader(const HeaderList &headers, const QByteArray &name)
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString newSessionId()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // sizeof counts the terminating NUL as well. Without it 36 characters remain, so bounded()
    // yields indexes 0 to 35.
    constexpr int alphabetSize = sizeof(alphabet) - 1;
    QString id;
    id.reserve(kSessionIdLength);
    for (int i = 0; i < kSessionIdLength; ++i)
        id.append(QLatin1Char(alphabet[QRandomGenerator::global()->bounded(alphabetSize)]));
    return id;
}

ScriptedResponse htmlResponse(const QByteArray &body)
{
    ScriptedResponse response;
    response.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/html; charset=UTF-8")}};
    response.body = body;
    return response;
}

// The first match wins when a header is repeated. A missing header and one with an empty value
// both give an empty array.
QByteArray headerValue(const HeaderList &headers, const QByteArray &name)
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    return {};
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    return headerValue(headers, name);
}

QByteArray TunnelHandshake::header(const QByteArray &name) const
{
    return headerValue(headers, name);
}

// Everything both threads share; every member is guarded by mutex.
struct BackOfficeState
{
    // Not recursive: code that holds it must not call a method that locks it again. That is why
    // builtIn() looks into validSessions itself instead of calling isValidSession().
    mutable QMutex mutex;
    // Responses by route key, each used once and in the order they were queued.
    QHash<QString, QQueue<ScriptedResponse>> queued;
    QHash<QString, StandInBackOffice::Handler> handlers;
    QList<RecordedRequest> recorded;
    bool keepRequests = true;
    QString user = u"user"_s;
    QString password = u"secret"_s;
    QByteArray version = QByteArrayLiteral("v1.99u14");
    // Ids handed out by the session page. A login has to name one of them, and only a successful
    // login copies the id into validSessions.
    QSet<QString> issuedSessions;
    QSet<QString> validSessions;
    QString lastIssuedSession;

    ScriptedResponse answer(const RecordedRequest &request);
    bool isValidSession(const QString &sid) const;

private:
    std::optional<ScriptedResponse> builtIn(const RecordedRequest &request);
};

// Chooses by route key: a queued response first, then the handler, then the built-in routes, and
// 404 when none applies. With two responses queued for "version", the first two requests get
// those, and the third goes to the handler or, without one, to the built-in version text.
ScriptedResponse BackOfficeState::answer(const RecordedRequest &request)
{
    StandInBackOffice::Handler handler;
    {
        const QMutexLocker locker(&mutex);
        if (keepRequests)
            recorded.append(request);
        auto queue = queued.find(request.routeKey);
        if (queue != queued.end() && !queue->isEmpty())
            return queue->dequeue();
        // Copied while locked, so that replacing or clearing the handlers from the test thread
        // cannot destroy this one while it runs.
        handler = handlers.value(request.routeKey);
    }
    // The handler runs unlocked so that it may call back into the public members.
    if (handler)
        return handler(request);
    if (std::optional<ScriptedResponse> response = builtIn(request))
        return std::move(*response);
    ScriptedResponse notFound;
    notFound.status = 404;
    notFound.body = QByteArrayLiteral("Not Found");
    return notFound;
}

bool BackOfficeState::isValidSession(const QString &sid) const
{
    const QMutexLocker locker(&mutex);
    return validSessions.contains(sid);
}

// Plays the login sequence: the session page issues an id, exec_login_ses makes it valid, and
// session_check confirms it. Refusals are built by the same htmlResponse() as successes, so a
// client has to tell them apart by the body text.
std::optional<ScriptedResponse> BackOfficeState::builtIn(const RecordedRequest &request)
{
    const QString sid = request.query.queryItemValue(u"sid"_s, QUrl::FullyDecoded);
    // answer() has released the lock by now, so it is taken afresh for the sessions, the
    // credentials and the version.
    const QMutexLocker locker(&mutex);
    if (request.routeKey == "session_page"_L1) {
        const QString id = newSessionId();
        issuedSessions.insert(id);
        lastIssuedSession = id;
        return htmlResponse("<html><head><title>Morvex</title></head><body>\n"
                            "<form method=\"get\" action=\"/admin/\">\n"
                            "<input type=\"hidden\" name=\"sid\" value=\""
                            + id.toLatin1()
                            + "\">\n"
                              "<input type=\"text\" name=\"usr_login\">\n"
                              "<input type=\"password\" name=\"usr_pwd\">\n"
                              "</form>\n</body></html>\n");
    }
    if (request.routeKey == "exec_login_ses"_L1) {
        const QString login = request.query.queryItemValue(u"usr_login"_s, QUrl::FullyDecoded);
        const QString pwd = request.query.queryItemValue(u"usr_pwd"_s, QUrl::FullyDecoded);
        // Right credentials are not enough: an id that the session page did not issue, or that was
        // invalidated since, is refused too.
        const bool accepted = issuedSessions.contains(sid) && login == user && pwd == password;
        if (!accepted)
            return htmlResponse(QByteArrayLiteral("<html><body>Login fehlgeschlagen</body></html>\n"));
        validSessions.insert(sid);
        return htmlResponse("<html><body>" + kGranted + "</body></html>\n");
    }
    if (request.routeKey == "session_check"_L1) {
        if (!validSessions.contains(sid))
            return htmlResponse(QByteArrayLiteral("<html><body>Bitte neu anmelden</body></html>\n"));
        return htmlResponse("<html><body>" + kGranted + "</body></html>\n");
    }
    if (request.routeKey == "version"_L1) {
        ScriptedResponse response;
        response.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/plain")}};
        response.body = version;
        return response;
    }
    // No built-in route matches; answer() turns this into the 404.
    return std::nullopt;
}

namespace {

// Hands out sockets already switched to server-side TLS; readyRead then carries decrypted bytes only.
class TlsServer : public QTcpServer
{
public:
    explicit TlsServer(QObject *parent)
        : QTcpServer(parent)
        , m_configuration(serverTlsConfiguration())
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // Has to be set before encryption starts, because the handshake works from the socket's
        // configuration.
        socket->setSslConfiguration(m_configuration);
        socket->startServerEncryption();
        // An override of incomingConnection() has to queue the socket itself, or
        // nextPendingConnection() would not return it. The handshake is still under way at this
        // point.
        addPendingConnection(socket);
    }

private:
    QSslConfiguration m_configuration;
};

// One connection to the backend: one request, one response, then the connection closes.
class HttpExchange : public QObject
{
public:
    HttpExchange(QTcpSocket *socket, bool tls, std::shared_ptr<BackOfficeState> state, ConnectProxy *proxy,
                 QObject *parent)
        : QObject(parent)
        , m_socket(socket)
        , m_tlsSocket(tls ? qobject_cast<QSslSocket *>(socket) : nullptr)
        , m_state(std::move(state))
        , m_proxy(proxy)
    {
        // Until here the socket belonged to the server that accepted it. As a child of the
        // exchange it is deleted together with it.
        m_socket->setParent(this);
        connect(m_socket, &QTcpSocket::readyRead, this, &HttpExchange::onReadyRead);
        // pump() tops the queue up as it drains. On TLS the plain queue can be empty while
        // encrypted bytes still wait, so the signal for those drives it as well.
        connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpExchange::pump);
        if (m_tlsSocket)
            connect(m_tlsSocket, &QSslSocket::encryptedBytesWritten, this, &HttpExchange::pump);
        connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        // An error can leave the socket unconnected without a disconnected signal, and the
        // exchange would then stay behind. If both signals come, the second deleteLater() has no
        // further effect.
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
            if (m_socket->state() == QAbstractSocket::UnconnectedState)
                deleteLater();
        });
        // Bytes may have arrived before the signals were connected.
        if (m_socket->bytesAvailable() > 0)
            QTimer::singleShot(0, this, &HttpExchange::onReadyRead);
    }

private:
    // Gathers bytes until the blank line that ends the head, which may take several reads, then
    // parses it, asks the state for the response and sends that, at once or after delayMs.
    void onReadyRead()
    {
        if (m_requestSeen) {
            // A body, or anything after the one request we serve, is of no interest.
            m_socket->readAll();
            return;
        }
        m_head += m_socket->readAll();
        const qsizetype headEnd = m_head.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (m_head.size() > kMaxRequestHead)
                m_socket->abort();
            return;
        }
        // Set before anything is sent, so that later bytes are read and thrown away instead of
        // being taken for a second request.
        m_requestSeen = true;
        m_head.truncate(headEnd);
        std::optional<RecordedRequest> request = parse(m_head);
        m_head.clear();
        if (!request) {
            ScriptedResponse badRequest;
            badRequest.status = 400;
            send(badRequest);
            return;
        }
        ScriptedResponse response = m_state->answer(*request);
        if (response.delayMs > 0) {
            // With this object as context, the timer does not fire any more once the exchange is
            // deleted, as happens when the client disconnects during the delay.
            QTimer::singleShot(response.delayMs, this, [this, response] { send(response); });
            return;
        }
        send(response);
    }

    // Gives nothing, which becomes a 400, unless the request line has exactly three parts and the
    // last one starts with HTTP/1. Lines are split at LF, and trimming takes the CR off.
    std::optional<RecordedRequest> parse(const QByteArray &head) const
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1."))
            return std::nullopt;

        RecordedRequest request;
        request.method = requestLine.at(0);
        request.tls = m_tlsSocket != nullptr;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            // Covers lines without a colon (-1) and with an empty name (0). They are skipped; the
            // request itself still counts.
            if (colon <= 0)
                continue;
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }

        QByteArray target = requestLine.at(1);
        // Absolute form is what arrives when the client believes it talks to a proxy.
        if (target.startsWith("http://") || target.startsWith("https://")) {
            // The + 3 steps over "://", so that the search finds the slash where the path begins.
            // A target of scheme, host and /a?do=x is cut down to /a?do=x, and one without a slash
            // after the host becomes "/".
            const qsizetype pathStart = target.indexOf('/', target.indexOf("://") + 3);
            target = pathStart < 0 ? QByteArrayLiteral("/") : target.mid(pathStart);
        }
        const qsizetype questionMark = target.indexOf('?');
        request.path = QString::fromLatin1(questionMark < 0 ? target : target.left(questionMark));
        request.rawQuery = questionMark < 0 ? QString() : QString::fromLatin1(target.mid(questionMark + 1));
        request.query.setQuery(request.rawQuery);

        QByteArray host = request.header(QByteArrayLiteral("Host"));
        // An IPv6 literal has colons of its own and is cut at its bracket: in "[::1]:443" the
        // bracket closes at index 4, so three characters from index 1 give "::1". Any other host
        // loses what follows its last colon, so "shop:80" becomes "shop".
        if (host.startsWith('[')) {
            host = host.mid(1, host.indexOf(']') - 1);
        } else if (const qsizetype colon = host.lastIndexOf(':'); colon >= 0) {
            host.truncate(colon);
        }
        request.host = QString::fromLatin1(host).toLower();
        request.routeKey = StandInBackOffice::routeKey(request.path, request.query);
        return request;
    }

    // Writes the head and leaves the body to pump() or to a trickle timer. A drop before the
    // response and a raw reply end the exchange earlier. The raw reply goes out as it is, without
    // the status, headers, body or cut of the same response.
    void send(const ScriptedResponse &response)
    {
        // The client may have gone, or begun to close, while the response was delayed.
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        if (response.drop == ScriptedResponse::Drop::BeforeResponse) {
            m_socket->disconnectFromHost();
            return;
        }
        if (!response.rawReply.isEmpty()) {
            m_socket->write(response.rawReply);
            m_socket->disconnectFromHost();
            return;
        }
        const bool generated = response.generatedSize > 0;
        // The full size even when a cut follows. Content-Length announces all of it, which is how
        // the client can tell that bytes are missing.
        const qint64 bodySize = generated ? response.generatedSize : response.body.size();
        QByteArray head
            = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        for (const auto &header : response.headers)
            head += header.first + ": " + header.second + "\r\n";
        // A scripted Content-Length goes out unchanged, so it may differ from the size of the body
        // that follows.
        if (response.framing == ScriptedResponse::Framing::ContentLength
            && !hasHeader(response.headers, QByteArrayLiteral("Content-Length")))
            head += "Content-Length: " + QByteArray::number(bodySize) + "\r\n";
        if (response.framing == ScriptedResponse::Framing::Chunked
            && !hasHeader(response.headers, QByteArrayLiteral("Transfer-Encoding")))
            head += "Transfer-Encoding: chunked\r\n";
        if (!hasHeader(response.headers, QByteArrayLiteral("Connection")))
            head += "Connection: close\r\n";
        head += "\r\n";
        m_socket->write(head);
        if (response.stallAfterHeaders)
            return; // the client has to give up; its close ends this exchange

        m_generated = generated;
        m_body = generated ? QByteArray() : response.body;
        m_bodySize = bodySize;
        m_bodyOffset = 0;
        m_drop = response.drop;
        m_chunked = response.framing == ScriptedResponse::Framing::Chunked;
        m_bodyEnd = bodySize;
        // A cut beyond the end is limited to the body, and a negative one means half of it. For a
        // body of 1000 bytes, cutAt 300 sends 300, 5000 sends all 1000 and -1 sends 500. Without a
        // drop, cutAt has no effect.
        if (m_drop != ScriptedResponse::Drop::None)
            m_bodyEnd = response.cutAt >= 0 ? qMin(response.cutAt, bodySize) : bodySize / 2;
        m_writing = true;
        // Trickling sends one piece per tick, the first after a full interval. A body of 10 bytes
        // at 3 per tick goes out as 3, 3, 3 and 1.
        if (response.trickleBytes > 0 && response.trickleIntervalMs > 0) {
            m_pieceSize = response.trickleBytes;
            auto *trickle = new QTimer(this);
            connect(trickle, &QTimer::timeout, this, [this, trickle] {
                if (m_socket->state() != QAbstractSocket::ConnectedState) {
                    trickle->stop();
                    return;
                }
                if (m_bodyOffset < m_bodyEnd)
                    writePiece();
                // Checked apart from the write above, so that the tick with the last piece also
                // finishes the body, and an empty body finishes on the first tick.
                if (m_bodyOffset >= m_bodyEnd) {
                    trickle->stop();
                    finishBody();
                }
            });
            trickle->start(response.trickleIntervalMs);
            return;
        }
        // Order matters here: piece size and m_pumping must be set before the first pump(), which
        // returns at once while m_pumping is false. Later calls come from the write signals.
        m_pieceSize = kWriteChunk;
        m_pumping = true;
        pump();
    }

    // On TLS both queues count. The plain one alone could look empty while encrypted data piles up
    // behind it, and pump() would keep adding to it.
    qint64 queuedBytes() const
    {
        return m_socket->bytesToWrite() + (m_tlsSocket ? m_tlsSocket->encryptedBytesToWrite() : 0);
    }

    // Writes the next piece of the body (as one chunk when chunked), up to the cut.
    void writePiece()
    {
        // With pieces of 100 bytes, a chunked body of 250 and a cut at 130, the first chunk is
        // complete. The second announces 64 in hexadecimal, which is 100, but carries only 30
        // bytes and no closing CRLF.
        const qint64 size = qMin(m_pieceSize, m_bodyEnd - m_bodyOffset);
        if (m_chunked) {
            // A cut inside a chunk still announces the chunk's full size.
            const qint64 chunkSize = qMin(m_pieceSize, m_bodySize - m_bodyOffset);
            m_socket->write(QByteArray::number(chunkSize, 16) + "\r\n");
            writeBody(size);
            if (size == chunkSize)
                m_socket->write("\r\n");
            return;
        }
        writeBody(size);
    }

    void writeBody(qint64 size)
    {
        // A generated body is made piece by piece from the offset alone, so its size costs no
        // memory. The offset moves on for both sources and is what ends the pumping and the
        // trickling.
        if (m_generated)
            m_socket->write(StandInBackOffice::generatedChunk(m_bodyOffset, size));
        else
            m_socket->write(m_body.constData() + m_bodyOffset, size);
        m_bodyOffset += size;
    }

    void pump()
    {
        // After stallAfterHeaders m_writing stays false, and this check keeps the signal for the
        // written head from going further. Otherwise offset and end, both still 0, would pass for
        // a finished body and close the connection.
        if (!m_writing || !m_pumping)
            return;
        while (m_bodyOffset < m_bodyEnd && queuedBytes() < kWriteChunk)
            writePiece();
        // Also reached without a single write when the body is empty or the cut is at 0.
        if (m_bodyOffset >= m_bodyEnd)
            finishBody();
    }

    void finishBody()
    {
        // Cleared first: the write signals go on while the queue drains, and pump() would
        // otherwise finish the same body again.
        m_writing = false;
        m_body = QByteArray();
        switch (m_drop) {
        case ScriptedResponse::Drop::None:
            if (m_chunked)
                m_socket->write("0\r\n\r\n");
            // Sends what is still queued (and on TLS the close_notify alert), then closes.
            m_socket->disconnectFromHost();
            return;
        // BeforeResponse was dealt with in send() and does not get here. MidBody is an orderly
        // close after the cut: what was written still goes out, then the stream ends short of the
        // announced length or without the final chunk.
        case ScriptedResponse::Drop::BeforeResponse:
        case ScriptedResponse::Drop::MidBody: m_socket->disconnectFromHost(); return;
        case ScriptedResponse::Drop::MidBodyReset:
            // The reset would discard what the peer has not taken yet: the cut is where it was scripted.
            whenAcknowledged(m_socket, this, kFlushTimeoutMs, [this] {
                // Read before the reset, because abort() sets the peer port back to 0. The proxy
                // is told first for the same reason.
                const quint16 peerPort = m_socket->peerPort();
                if (m_proxy)
                    m_proxy->passOnResetFrom(peerPort);
                resetConnection(m_socket);
                deleteLater();
            });
            return;
        case ScriptedResponse::Drop::MidBodyTlsTruncated:
            // A plain connection has no close_notify to leave out, so there the cut is an ordinary
            // close.
            if (!m_tlsSocket) {
                m_socket->disconnectFromHost();
                return;
            }
            // Only once Qt handed every record to the kernel: shutdown() must not overtake them.
            whenAcknowledged(m_socket, this, kFlushTimeoutMs, [this] { shutdownWriting(m_socket); });
            return;
        }
    }

    QTcpSocket *m_socket;
    // The same object as m_socket, or null on a plain connection. parse() also reads from it
    // whether the request came over TLS.
    QSslSocket *m_tlsSocket;
    std::shared_ptr<BackOfficeState> m_state;
    // stop() deletes the proxy and the open exchanges one after the other, so an exchange can
    // outlive the proxy. The pointer then turns null.
    QPointer<ConnectProxy> m_proxy;
    QByteArray m_head;
    bool m_requestSeen = false;
    QByteArray m_body;
    bool m_generated = false;
    bool m_chunked = false;
    qint64 m_bodySize = 0;
    qint64 m_bodyOffset = 0;
    // Where writing stops: m_bodySize, or less when the response is cut.
    qint64 m_bodyEnd = 0;
    qint64 m_pieceSize = kWriteChunk;
    ScriptedResponse::Drop m_drop = ScriptedResponse::Drop::None;
    bool m_writing = false;
    bool m_pumping = false; // false while trickling: then the timer alone writes
};

} // namespace

// The servers and everything they own; created in the test thread, then living in the back office's thread.
class BackOfficeServers : public QObject
{
public:
    // Creates no sockets, because it runs in the test thread. They are made in start(), which runs
    // in the thread that will serve them.
    BackOfficeServers(std::shared_ptr<BackOfficeState> state, std::shared_ptr<TunnelRecord> tunnelRecord)
        : m_state(std::move(state))
        , m_tunnelRecord(std::move(tunnelRecord))
    {
    }

    // Gives up at the first server that cannot listen and leaves what exists already to stop().
    // The proxy comes last because its routing function holds copies of the three ports, which
    // must be known by then.
    bool start()
    {
        m_plain = new QTcpServer(this);
        m_tls = new TlsServer(this);
        for (QTcpServer *server : {m_plain, m_tls}) {
            // An application proxy set by an earlier test must not apply to our own listening sockets.
            server->setProxy(QNetworkProxy::NoProxy);
            if (!server->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
                qWarning("stand-in back office: cannot listen on 127.0.0.1: %s", qPrintable(server->errorString()));
                return false;
            }
            connect(server, &QTcpServer::newConnection, this, [this, server] { accept(server); });
        }
        // Listening on port 0 let the system choose free ports. They are kept so that
        // setRefusing() can open the same ones again, since the proxy goes on routing to them.
        m_plainPort = m_plain->serverPort();
        m_tlsPort = m_tls->serverPort();
        m_tunnel = new TunnelEndpoint(
            m_tunnelRecord, [state = m_state](const QString &sid) { return state->isValidSession(sid); }, this);
        if (!m_tunnel->listen()) {
            qWarning("stand-in back office: tunnel cannot listen: %s", qPrintable(m_tunnel->errorString()));
            return false;
        }
        const quint16 plainPort = m_plainPort;
        const quint16 tlsPort = m_tlsPort;
        const quint16 tunnelPort = m_tunnel->port();
        // https on 443, http on 80, and on every other port the tunnel, ws or wss.
        m_proxy = new ConnectProxy(
            [plainPort, tlsPort, tunnelPort](const QString &, quint16 port) {
                return port == 443 ? tlsPort : port == 80 ? plainPort : tunnelPort;
            },
            this);
        if (!m_proxy->listen()) {
            qWarning("stand-in back office: proxy cannot listen: %s", qPrintable(m_proxy->errorString()));
            return false;
        }
        m_tunnel->setProxy(m_proxy);
        return true;
    }

    // Has to run in the server thread, where the sockets and timers live. It works on a copy of
    // the child list because each deletion takes an entry out of the original. Afterwards the null
    // pointers make the accessors report that nothing is there.
    void stop()
    {
        const QList<QObject *> owned = children();
        qDeleteAll(owned);
        m_plain = nullptr;
        m_tls = nullptr;
        m_tunnel = nullptr;
        m_proxy = nullptr;
    }

    // Closing the listening sockets makes the kernel refuse new connections with RST, as for a server that is down;
    // listening again on the same ports brings it back.
    void setRefusing(bool refusing)
    {
        // True after stop(), or when start() failed before it made the tunnel.
        if (!m_plain || !m_tls || !m_tunnel)
            return;
        m_tunnel->setRefusing(refusing);
        if (refusing) {
            // Closes the listening socket only; connections accepted earlier carry on.
            m_plain->close();
            m_tls->close();
            return;
        }
        for (auto [server, port] : {std::pair{m_plain, m_plainPort}, std::pair{m_tls, m_tlsPort}}) {
            // A server that still listens is skipped, so lifting the refusal twice does not
            // produce a warning.
            if (!server->isListening() && !server->listen(QHostAddress(QHostAddress::LocalHost), port))
                qWarning("stand-in back office: cannot listen again on port %u: %s", port,
                         qPrintable(server->errorString()));
        }
    }

    // Both ports read 0 before start() and after stop(), when the server object does not exist.
    quint16 plainPort() const { return m_plain ? m_plainPort : 0; }
    quint16 tlsPort() const { return m_tls ? m_tlsPort : 0; }
    ConnectProxy *proxy() const { return m_proxy; }
    TunnelEndpoint *tunnel() const { return m_tunnel; }

private:
    // Takes all waiting connections, so a later signal may find none left and do nothing. No
    // pointer to the exchange is kept: it deletes itself when its connection ends, and stop()
    // deletes those still open as children of this object.
    void accept(QTcpServer *server)
    {
        while (QTcpSocket *socket = server->nextPendingConnection())
            new HttpExchange(socket, server == m_tls, m_state, m_proxy, this);
    }

    std::shared_ptr<BackOfficeState> m_state;
    std::shared_ptr<TunnelRecord> m_tunnelRecord;
    QTcpServer *m_plain = nullptr;
    QTcpServer *m_tls = nullptr;
    quint16 m_plainPort = 0;
    quint16 m_tlsPort = 0;
    TunnelEndpoint *m_tunnel = nullptr;
    ConnectProxy *m_proxy = nullptr;
};

StandInBackOffice::StandInBackOffice()
    : m_state(std::make_shared<BackOfficeState>())
    , m_tunnel(std::make_shared<TunnelRecord>())
    , m_thread(new QThread)
    , m_servers(new BackOfficeServers(m_state, m_tunnel))
{
    // Certificates are made here rather than in the server thread's first handshake.
    testCertificates();
    m_thread->setObjectName(u"StandInBackOffice"_s);
    // Possible only because the object has no parent. It is also the reason why the destructor has
    // to delete it explicitly.
    m_servers->moveToThread(m_thread);
    m_thread->start();
    QMetaObject::invokeMethod(
        m_servers,
        [this] {
            // The blocking call makes the constructor wait until these members are written, so the
            // test thread can read them afterwards without a lock. When start() fails,
            // construction still completes and isRunning() reports false.
            m_running = m_servers->start();
            m_plainPort = m_servers->plainPort();
            m_tlsPort = m_servers->tlsPort();
            m_proxyPort = m_servers->proxy() ? m_servers->proxy()->port() : 0;
        },
        Qt::BlockingQueuedConnection);
}

StandInBackOffice::~StandInBackOffice()
{
    // Removes the application proxy only if it is still this one, recognised by type, port and
    // address. Left in place, it would send later connections to a port where nobody listens.
    const QNetworkProxy current = QNetworkProxy::applicationProxy();
    if (current.type() == QNetworkProxy::HttpProxy && current.port() == m_proxyPort
        && current.hostName() == "127.0.0.1"_L1)
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);

    // Has to come before quit(): the call is carried out by the thread's event loop, and without
    // one it would wait forever.
    QMetaObject::invokeMethod(
        m_servers, [this] { m_servers->stop(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    // The thread has ended and the servers own no sockets or timers any more, so deleting here is safe.
    delete m_servers;
    delete m_thread;
}

bool StandInBackOffice::isRunning() const
{
    return m_running;
}

// Sends the Qt connections of the whole process through the proxy and adds the test CA to the
// default TLS configuration. The check keeps repeated calls from adding the certificate twice.
void StandInBackOffice::installAsApplicationProxy()
{
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, static_cast<quint16>(m_proxyPort)));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QSslCertificate ca = testCertificates().ca;
    if (!configuration.caCertificates().contains(ca)) {
        configuration.addCaCertificate(ca);
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
}

// Resets the application proxy whatever it is, unlike the destructor, and writes the default TLS
// configuration back only when the test CA was in it.
void StandInBackOffice::uninstallApplicationProxy()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> cas = configuration.caCertificates();
    if (cas.removeAll(testCertificates().ca) > 0) {
        configuration.setCaCertificates(cas);
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
}

// Makes the key under which responses, handlers and recorded requests are filed. The order
// decides: /admin with mtl is the session page even if do is present too.
// "/admin/?do=exec_login_ses&sid=x" gives exec_login_ses, "/admin/?sid=x" gives session_check
// because sid stands alone, and a bare "/admin/" gives its path.
QString StandInBackOffice::routeKey(const QString &path, const QUrlQuery &query)
{
    if (path == "/resources/MORVEX_Tool.version"_L1)
        return u"version"_s;
    if (path.startsWith("/admin"_L1) && query.hasQueryItem(u"mtl"_s))
        return u"session_page"_s;
    if (query.hasQueryItem(u"do"_s))
        return query.queryItemValue(u"do"_s, QUrl::FullyDecoded);
    const auto items = query.queryItems();
    if (items.size() == 1 && items.first().first == "sid"_L1)
        return u"session_check"_s;
    return path;
}

QByteArray StandInBackOffice::generatedChunk(qint64 offset, qint64 length)
{
    if (offset < 0 || length <= 0)
        return {};
    // Byte i is byte (i % 8), little-endian, of splitmix64(i / 8): cheap, without a period that a document could
    // hide a misplaced piece in, and computable from any offset.
    const auto word = [](quint64 index) {
        // Unsigned arithmetic wraps modulo 2^64, which the mixing relies on; signed types would
        // overflow here.
        quint64 z = index * 0x9E3779B97F4A7C15ULL + 0x6A09E667F3BCC909ULL;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    };
    // Need not be cleared, because the loop below writes each of the length bytes.
    QByteArray chunk(length, Qt::Uninitialized);
    char *out = chunk.data();
    // Works in words of 8 bytes but may start and end inside one. Offset 6 and length 4 take bytes
    // 6 and 7 of word 0, then bytes 0 and 1 of word 1. A range fetched in pieces therefore equals
    // the same range fetched at once.
    for (qint64 i = 0; i < length;) {
        const qint64 position = offset + i;
        const quint64 value = word(static_cast<quint64>(position / 8));
        for (qint64 b = position % 8; b < 8 && i < length; ++b, ++i)
            *out++ = static_cast<char>((value >> (8 * b)) & 0xFF);
    }
    return chunk;
}

void StandInBackOffice::enqueue(const QString &routeKey, ScriptedResponse response)
{
    const QMutexLocker locker(&m_state->mutex);
    m_state->queued[routeKey].enqueue(std::move(response));
}

// An empty handler removes the entry, after which the route falls back to its built-in answer or
// to 404.
void StandInBackOffice::setHandler(const QString &routeKey, Handler handler)
{
    const QMutexLocker locker(&m_state->mutex);
    if (handler)
        m_state->handlers.insert(routeKey, std::move(handler));
    else
        m_state->handlers.remove(routeKey);
}

// Recorded requests, credentials, version and sessions stay as they are. The inner block releases
// the state's lock before setTunnelAcceptance() takes the tunnel's, so this method does not hold
// both.
void StandInBackOffice::clearScripts()
{
    {
        const QMutexLocker locker(&m_state->mutex);
        m_state->queued.clear();
        m_state->handlers.clear();
    }
    setTunnelAcceptance(TunnelAcceptance::Accept);
}

// Returns once the sockets have been closed or reopened, so a connection tried afterwards meets
// the new state. This and the other blocking calls must not come from the server thread, where
// handlers run: it would wait for itself.
void StandInBackOffice::setRefusing(bool refusing)
{
    QMetaObject::invokeMethod(
        m_servers, [this, refusing] { m_servers->setRefusing(refusing); }, Qt::BlockingQueuedConnection);
}

// Concerns later logins only; sessions that are already valid stay so.
void StandInBackOffice::setCredentials(const QString &user, const QString &password)
{
    const QMutexLocker locker(&m_state->mutex);
    m_state->user = user;
    m_state->password = password;
}

void StandInBackOffice::setVersion(const QByteArray &body)
{
    const QMutexLocker locker(&m_state->mutex);
    m_state->version = body;
}

QString StandInBackOffice::lastIssuedSessionId() const
{
    const QMutexLocker locker(&m_state->mutex);
    return m_state->lastIssuedSession;
}

// Forgets issued ids as well as valid ones, so a client cannot log in again with its old id and
// has to fetch the session page first. lastIssuedSession keeps its value.
void StandInBackOffice::invalidateSessions()
{
    const QMutexLocker locker(&m_state->mutex);
    m_state->issuedSessions.clear();
    m_state->validSessions.clear();
}

QList<RecordedRequest> StandInBackOffice::requests() const
{
    const QMutexLocker locker(&m_state->mutex);
    return m_state->recorded;
}

QList<RecordedRequest> StandInBackOffice::requests(const QString &routeKey) const
{
    const QMutexLocker locker(&m_state->mutex);
    QList<RecordedRequest> matching;
    // as_const keeps the loop from detaching the list when a copy returned by requests() still
    // shares its data.
    for (const RecordedRequest &request : std::as_const(m_state->recorded)) {
        if (request.routeKey == routeKey)
            matching.append(request);
    }
    return matching;
}

// While false, requests are answered but not recorded, so waitForRequests() does not count them.
// Earlier records remain.
void StandInBackOffice::setKeepRequests(bool keep)
{
    const QMutexLocker locker(&m_state->mutex);
    m_state->keepRequests = keep;
}

void StandInBackOffice::clearRequests()
{
    const QMutexLocker locker(&m_state->mutex);
    m_state->recorded.clear();
}

// Counts everything recorded since the last clearRequests(), including requests that came before
// this call. The lock is released after each check, so the server thread can record in between.
bool StandInBackOffice::waitForRequests(const QString &routeKey, int count, int timeoutMs) const
{
    const auto enough = [&] {
        const QMutexLocker locker(&m_state->mutex);
        int seen = 0;
        for (const RecordedRequest &request : std::as_const(m_state->recorded)) {
            if (request.routeKey == routeKey)
                ++seen;
        }
        return seen >= count;
    };
    return waitFor(enough, timeoutMs);
}

QStringList StandInBackOffice::proxyTargets() const
{
    // The proxy object outlives every caller of this method; its list has a lock of its own.
    return m_servers->proxy() ? m_servers->proxy()->requestedTargets() : QStringList();
}

void StandInBackOffice::clearProxyTargets()
{
    if (m_servers->proxy())
        m_servers->proxy()->clearRequestedTargets();
}

// The tunnel's record has a mutex of its own, so this does not wait for the HTTP side.
void StandInBackOffice::setTunnelAcceptance(TunnelAcceptance acceptance)
{
    const QMutexLocker locker(&m_tunnel->mutex);
    m_tunnel->acceptance = acceptance;
}

QList<TunnelHandshake> StandInBackOffice::tunnelHandshakes() const
{
    const QMutexLocker locker(&m_tunnel->mutex);
    return m_tunnel->handshakes;
}

bool StandInBackOffice::waitForTunnelHandshakes(int count, int timeoutMs) const
{
    return waitFor(
        [this, count] {
            const QMutexLocker locker(&m_tunnel->mutex);
            return m_tunnel->handshakes.size() >= count;
        },
        timeoutMs);
}

int StandInBackOffice::openTunnelConnections() const
{
    const QMutexLocker locker(&m_tunnel->mutex);
    return m_tunnel->openConnections;
}

// Waits for exactly this number, not at least: it falls again when connections close, and waiting
// for 0 is possible.
bool StandInBackOffice::waitForOpenTunnelConnections(int count, int timeoutMs) const
{
    return waitFor([this, count] { return openTunnelConnections() == count; }, timeoutMs);
}

bool StandInBackOffice::sendTunnelMessage(const QString &text)
{
    // The lambda may hold sent and text by reference because the blocking call returns only after
    // it has run. The result stays false without a tunnel or when sendText() fails.
    bool sent = false;
    QMetaObject::invokeMethod(
        m_servers, [this, &sent, &text] { sent = m_servers->tunnel() && m_servers->tunnel()->sendText(text); },
        Qt::BlockingQueuedConnection);
    return sent;
}

void StandInBackOffice::closeTunnelConnections(int code, const QString &reason)
{
    QMetaObject::invokeMethod(
        m_servers,
        [this, code, reason] {
            if (m_servers->tunnel())
                m_servers->tunnel()->closeConnections(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
        },
        Qt::BlockingQueuedConnection);
}

void StandInBackOffice::dropTunnelConnections()
{
    QMetaObject::invokeMethod(
        m_servers,
        [this] {
            if (m_servers->tunnel())
                m_servers->tunnel()->dropConnections();
        },
        Qt::BlockingQueuedConnection);
}

QStringList StandInBackOffice::tunnelMessages() const
{
    const QMutexLocker locker(&m_tunnel->mutex);
    return m_tunnel->messages;
}

// Looks at messageCount rather than the length of messages, so it does not depend on the texts
// being kept.
bool StandInBackOffice::waitForTunnelMessages(int count, int timeoutMs) const
{
    return waitFor(
        [this, count] {
            const QMutexLocker locker(&m_tunnel->mutex);
            return m_tunnel->messageCount >= count;
        },
        timeoutMs);
}

qint64 StandInBackOffice::tunnelBytesReceived() const
{
    const QMutexLocker locker(&m_tunnel->mutex);
    return m_tunnel->bytesReceived;
}

void StandInBackOffice::setKeepTunnelMessages(bool keep)
{
    const QMutexLocker locker(&m_tunnel->mutex);
    m_tunnel->keepMessages = keep;
}

// Also puts the acceptance back to Accept. openConnections is left alone because no connection is
// closed here, and keepMessages keeps its setting.
void StandInBackOffice::clearTunnel()
{
    const QMutexLocker locker(&m_tunnel->mutex);
    m_tunnel->acceptance = TunnelAcceptance::Accept;
    m_tunnel->handshakes.clear();
    m_tunnel->messages.clear();
    m_tunnel->messageCount = 0;
    m_tunnel->bytesReceived = 0;
}

// Settled in the constructor, hence no lock. It is 0 when start-up failed before the proxy was
// created.
int StandInBackOffice::proxyPort() const
{
    return m_proxyPort;
}

int StandInBackOffice::plainPort() const
{
    return m_plainPort;
}

int StandInBackOffice::tlsPort() const
{
    return m_tlsPort;
}

QSslCertificate StandInBackOffice::caCertificate() const
{
    return testCertificates().ca;
}

} // namespace testsupport
