/*
 * Checks a scripted back office server from the client's side. Each test or data row runs against
 * a fresh instance installed as the application proxy, so requests for various host names end up
 * there. A test first sets scripts, credentials or a tunnel mode, then drives a client: Qt's
 * network access through fetch(), plain sockets with OpenSSL through exchangeOnWire(), or a
 * WebSocket through TunnelClient. Finally it compares what the client saw with what the back
 * office recorded. The setup has to come before the request, because the answer is produced while
 * the client waits.
 */
#include "support/stand_in_back_office.h"
#include "support/test_certificates.h"

#include <QElapsedTimer>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslError>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <memory>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using testsupport::HeaderList;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;
using testsupport::StandInBackOffice;
using testsupport::TunnelAcceptance;
using testsupport::TunnelHandshake;

namespace {

// Copy of what a reply held, taken before fetch() destroys the reply and its manager. Tests can
// keep several of these and compare them later without any live network object.
struct Fetched
{
    // False when the wait in fetch() ran out of time. The other fields then show an unfinished
    // exchange, and error can still be NoError, so several tests check this field first.
    bool finished = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Stays 0 when no status line arrived, since the missing attribute converts to 0.
    int status = 0;
    QByteArray body;
    QList<QSslError> sslErrors;
    QList<QNetworkReply::RawHeaderPair> headers;
    QSslCertificate peerCertificate;

    // Header names are compared without regard to case and the first match wins. An absent header
    // and one with an empty value both give an empty array, so callers cannot tell them apart.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &entry : headers) {
            if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
                return entry.second;
        }
        return {};
    }
};

// Sends a GET the way the program does: HTTP/1.1, verified TLS 1.2 or newer, one connection per request.
// Each call has its own manager because Qt would otherwise reuse an already verified connection.
Fetched fetch(const QUrl &url, const HeaderList &extraHeaders = {})
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Nothing here ignores certificate errors, so a bad certificate ends the request.
    // certificateHostNames() relies on that to see a host name mismatch as a failed handshake.
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    request.setSslConfiguration(tls);
    // HTTP/2 has no use for the Connection header set next, and the tests look at HTTP/1.1 headers
    // and endings.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setRawHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
    // Naming an encoding by hand also switches off Qt's automatic decompression, so the body and
    // Content-Length reach the test as they were sent.
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
    // Set last, so a caller's header replaces one of the defaults above if it has the same name.
    for (const auto &header : extraHeaders)
        request.setRawHeader(header.first, header.second);

    Fetched result;
    // The manager is the reply's parent and would delete it too. Declared after the manager, the
    // reply is destroyed first and takes itself off the parent, which prevents a double delete. It
    // is also declared after result, which the lambda below refers to.
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QObject::connect(reply.get(), &QNetworkReply::sslErrors,
                     [&result](const QList<QSslError> &errors) { result.sslErrors = errors; });
    // Keeps the event loop running while it waits, which the reply needs to make progress. It
    // gives up after 15 seconds, so a hanging answer becomes a failed test and not a stuck run.
    result.finished = QTest::qWaitFor([&reply] { return reply->isFinished(); }, 15000);
    result.error = reply->error();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // On a broken connection this returns the part that did arrive. droppedConnection() counts on
    // it: 2000 of 4000 bytes are still readable although the reply ended in an error.
    result.body = reply->readAll();
    result.headers = reply->rawHeaderPairs();
    // A null certificate for plain http.
    result.peerCertificate = reply->sslConfiguration().peerCertificate();
    return result;
}

// How a connection ended, as a client without Qt sees it (Qt reads a reset as an ordinary end of stream).
enum class Ending {
    Fin,                   // an orderly TCP close
    Reset,                 // RST
    CloseNotify,           // TLS close_notify, then an orderly TCP close
    FinWithoutCloseNotify, // TLS stream ended by TCP alone: a truncation
    Other,                 // anything else, such as a timeout
};

// One exchange through the proxy with plain sockets and OpenSSL, so that the bytes and the ending are exactly
// what the stand-in put on the wire.
struct Wire
{
    QByteArray bytes; // the answer as sent: head, then the body with its framing
    // Remains Other when the exchange fails early or when the reading ends in a way that matches
    // none of the known cases, such as a receive timeout.
    Ending ending = Ending::Other;
    QString failure; // set when the exchange could not be made
};

// The TCP ending once nothing more is to be read.
Ending tcpEnding(int fd)
{
    char byte = 0;
    // Cleared so that the test for ECONNRESET below sees this recv() and not an older error.
    errno = 0;
    // Asks for one byte to learn how the stream goes on: 0 is a FIN, -1 with ECONNRESET is a
    // reset. A byte that does arrive means the peer sent more after the supposed end, which counts
    // as Other, as does a timeout.
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    if (n == 0)
        return Ending::Fin;
    return n < 0 && errno == ECONNRESET ? Ending::Reset : Ending::Other;
}

Wire exchangeOnWire(quint16 proxyPort, bool tls, const QByteArray &query)
{
    Wire wire;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Limits each receive to ten seconds. A silent peer then makes recv() return -1 with an errno
    // other than ECONNRESET, which ends the read loops below.
    const timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(proxyPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        wire.failure = u"cannot connect to the proxy"_s;
        ::close(fd);
        return wire;
    }
    const QByteArray host = tls ? QByteArrayLiteral("acme.morvex.de") : QByteArrayLiteral("acme.morvex.net");
    // Plain http goes to a proxy in absolute form, as Qt sends it.
    const QByteArray target = (tls ? QByteArray() : "http://" + host) + "/admin/?" + query;
    const QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    char buffer[16384];
    if (!tls) {
        ::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL);
        // Collects until recv() stops returning data. A reset also ends the loop but keeps the
        // bytes received before it, so a cut body can still be measured.
        ssize_t n = 0;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            wire.bytes.append(buffer, n);
        // Reads errno directly after the failed recv(), before close() could overwrite it.
        wire.ending = n == 0 ? Ending::Fin : errno == ECONNRESET ? Ending::Reset : Ending::Other;
        ::close(fd);
        return wire;
    }

    const QByteArray connectRequest = "CONNECT " + host + ":443 HTTP/1.1\r\nHost: " + host + ":443\r\n\r\n";
    ::send(fd, connectRequest.constData(), static_cast<size_t>(connectRequest.size()), MSG_NOSIGNAL);
    QByteArray proxyAnswer;
    // Byte by byte, so that nothing of the TLS stream behind the proxy's answer is taken here.
    while (!proxyAnswer.endsWith("\r\n\r\n") && ::recv(fd, buffer, 1, 0) == 1)
        proxyAnswer.append(buffer[0]);
    // The proxy's answer goes into the failure text, so a refusal shows its status in the test
    // output.
    if (!proxyAnswer.startsWith("HTTP/1.1 200")) {
        wire.failure = u"proxy refused the tunnel: "_s + QString::fromLatin1(proxyAnswer);
        ::close(fd);
        return wire;
    }
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    // Certificate checks are proven with Qt elsewhere; here only the bytes and the ending count.
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    SSL *ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    // SSL_set_tlsext_host_name() spelled out: the macro carries an old-style cast.
    SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char *>(host.constData()));
    // A failed handshake does not return early, because the SSL objects and the socket are
    // released at the common end of the function.
    if (SSL_connect(ssl) != 1) {
        wire.failure = u"TLS handshake failed"_s;
    } else {
        SSL_write(ssl, request.constData(), static_cast<int>(request.size()));
        // Reads until SSL_read() delivers nothing more, then works out the kind of ending once and
        // leaves the loop.
        for (;;) {
            // SSL_get_error() also looks at the thread's error queue, so an entry left from an
            // earlier call would distort its result. errno is cleared for the same reason: 0 after
            // the read has to mean that the system reported no error.
            ERR_clear_error();
            errno = 0;
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n > 0) {
                wire.bytes.append(buffer, n);
                continue;
            }
            const int error = SSL_get_error(ssl, n);
            // Saved here because tcpEnding() resets errno and later calls may change it.
            const int systemError = errno;
            // SSL_ERROR_ZERO_RETURN means that close_notify arrived, but the TCP side has to end
            // with a FIN as well to count as CloseNotify. A reset is tested before truncation, as
            // both lack close_notify. Depending on the OpenSSL version, a bare FIN shows up as an
            // unexpected EOF in the error queue or as a system call error with errno 0, hence the
            // two forms.
            if (error == SSL_ERROR_ZERO_RETURN)
                wire.ending = tcpEnding(fd) == Ending::Fin ? Ending::CloseNotify : Ending::Other;
            else if (systemError == ECONNRESET)
                wire.ending = Ending::Reset;
            else if ((error == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
                     || (error == SSL_ERROR_SYSCALL && systemError == 0))
                wire.ending = Ending::FinWithoutCloseNotify;
            break;
        }
    }
    // SSL_set_fd() leaves the descriptor with the caller, so freeing the SSL object does not close
    // it and the close() below is still needed.
    SSL_free(ssl);
    SSL_CTX_free(context);
    ::close(fd);
    return wire;
}

// The body of a chunked answer without its framing; last tells whether the terminating chunk arrived.
QByteArray dechunk(QByteArray wireBody, bool *last)
{
    // Takes one chunk per round off the front of its own copy. For "3\r\nabc\r\n0\r\n\r\n" the
    // first round removes the size line, adds "abc" and drops its line end; the second reads size
    // 0, finds the final "\r\n" and sets last. Data that ends early gives the bytes collected so
    // far, with last still false.
    QByteArray body;
    *last = false;
    for (;;) {
        const qsizetype lineEnd = wireBody.indexOf("\r\n");
        // No complete size line is left: the stream was cut between two chunks or within a size
        // line.
        if (lineEnd < 0)
            return body;
        bool ok = false;
        // Chunk sizes are hexadecimal, so "5dc" stands for 1500 bytes.
        const qint64 size = wireBody.left(lineEnd).toLongLong(&ok, 16);
        if (!ok)
            return body;
        wireBody.remove(0, lineEnd + 2);
        if (size == 0) {
            *last = wireBody.startsWith("\r\n");
            return body;
        }
        // left() returns less than size when the chunk was cut. The partial data is therefore
        // already counted when the check below ends the loop.
        body += wireBody.left(size);
        if (wireBody.size() < size + 2)
            return body;
        // The two extra bytes are the line end that follows the chunk's data and does not belong
        // to the body.
        wireBody.remove(0, size + 2);
    }
}

// Takes the value that directly follows "sid" in the page's markup. Without a match captured(1) is
// empty, which callers use as the sign of failure.
QString sidFromSessionPage(const QByteArray &body)
{
    static const QRegularExpression pattern(u"\"sid\" value=\"([^\"]*)\""_s);
    return pattern.match(QString::fromLatin1(body)).captured(1);
}

// A session id from the built-in login with the default credentials; empty when the login failed.
QString loggedInSid()
{
    // The id has to be issued by a session page before the login can name it. Both steps are real
    // requests, so they add to the back office's request records and proxy targets.
    const QString sid = sidFromSessionPage(fetch(QUrl(u"https://acme.morvex.de/admin/?mtl=api"_s)).body);
    const Fetched login
        = fetch(QUrl(u"https://acme.morvex.de/admin/?do=exec_login_ses&usr_login=user&usr_pwd=secret&sid="_s + sid));
    return login.body.contains("API-ACCESS GRANTED") ? sid : QString();
}

// Which session id a tunnel request names.
enum class Sid { LoggedIn, Invalidated, IssuedOnly, Unknown, None };

// A WebSocket client as the program has one (the application proxy, the default TLS configuration), with what it
// saw in the order it saw it.
struct TunnelClient
{
    // Tests compare the whole list, so an unexpected extra event or a different order makes them
    // fail.
    QStringList events; // "connected", "disconnected", "error <SocketError key>"
    QStringList received;
    // Collects over several signals, whereas fetch() keeps the list from the latest one.
    QList<QSslError> sslErrors;
    QWebSocket socket; // last, so that it goes first: it may still report while it is destroyed

    explicit TunnelClient(const QString &origin = QString())
        : socket(origin)
    {
        // The lambdas hold this, so the object has to stay where it was built; the QWebSocket
        // member rules out copying it. With the socket as context, the connections end together
        // with it.
        QObject::connect(&socket, &QWebSocket::connected, &socket, [this] { events.append(u"connected"_s); });
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] { events.append(u"disconnected"_s); });
        // In QWebSocket error is the name of both a getter and a signal, and the argument type
        // selects the signal.
        QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &socket,
                         [this](QAbstractSocket::SocketError error) {
                             // Stores the enum key as text, for example "error
                             // ConnectionRefusedError", which is the spelling the expected lists
                             // have to use.
                             events.append(u"error "_s
                                           + QString::fromLatin1(
                                               QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error)));
                         });
        QObject::connect(&socket, &QWebSocket::sslErrors, &socket,
                         [this](const QList<QSslError> &errors) { sslErrors += errors; });
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                         [this](const QString &text) { received.append(text); });
    }

    // Starts the connection and returns at once. Nothing has happened until the event loop runs,
    // which waitFor() takes care of.
    void open(const QString &url, const HeaderList &headers = {})
    {
        // The braces matter: with round ones this line would declare a function.
        QNetworkRequest request{QUrl(url)};
        for (const auto &header : headers)
            request.setRawHeader(header.first, header.second);
        socket.open(request);
    }

    // Looks through the events seen so far, so it returns at once if the event has already
    // occurred. It cannot be used to wait for a second occurrence of the same event.
    bool waitFor(const QString &event, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([this, &event] { return events.contains(event); }, timeoutMs);
    }
};

} // namespace

// Qt Test keeps column values in a type-erased form, so the enums used with addColumn() and QFETCH
// have to be known to the meta-type system. The macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(testsupport::ScriptedResponse::Drop)
Q_DECLARE_METATYPE(testsupport::ScriptedResponse::Framing)
Q_DECLARE_METATYPE(Ending)
Q_DECLARE_METATYPE(TunnelAcceptance)
Q_DECLARE_METATYPE(Sid)

class TestStandIn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() and cleanup() around every row of a test, not once per test function.
    void init();
    void cleanup();

    // A slot ending in _data fills the table for the test with the same name. It runs before
    // init(), when m_backOffice is still null, so the tables are built from constants and may not
    // use the server.
    void routeKey_data();
    void routeKey();
    void sessionPageOverVerifiedTls();
    void loginFlow_data();
    void loginFlow();
    void plainHttpThroughProxy();
    void tunnelAnswersWhileCallerBlocks();
    void scriptsComeBeforeHandlerAndDefaults();
    void droppedConnection_data();
    void droppedConnection();
    void largeBodyArrivesWhole();
    void generatedBodyArrivesWhole();
    void faultsOnTheWire_data();
    void faultsOnTheWire();
    void refusingWhileDown();
    void certificateHostNames_data();
    void certificateHostNames();
    void recordedRequestFields();
    void tunnelHandshake_data();
    void tunnelHandshake();
    void tunnelCertificateMismatch();
    void tunnelPortFromConnectTarget();
    void tunnelMessages_data();
    void tunnelMessages();
    void tunnelEndings_data();
    void tunnelEndings();
    void tunnelEndsWithTheBackOffice();
    void tunnelSessionCheck_data();
    void tunnelSessionCheck();
    void tunnelRefusingWhileDown_data();
    void tunnelRefusingWhileDown();
    void tunnelResetToAccept_data();
    void tunnelResetToAccept();

private:
    // Set by init() and released by cleanup(). tunnelEndsWithTheBackOffice() releases it earlier,
    // and the later reset() of a null pointer does nothing.
    std::unique_ptr<StandInBackOffice> m_backOffice;
};

// A new server for every row lets tests expect exact counts, such as one recorded request, and
// keeps scripts, sessions and tunnel modes from leaking into the next row. Installing it as the
// proxy is what directs the clients' made-up hosts to it.
void TestStandIn::init()
{
    m_backOffice = std::make_unique<StandInBackOffice>();
    QVERIFY(m_backOffice->isRunning());
    m_backOffice->installAsApplicationProxy();
}

// Also runs after a failed check, so a test that stops halfway still gives up its server before
// the next init().
void TestStandIn::cleanup()
{
    m_backOffice.reset();
}

// Shows how a request is reduced to the key for scripts and records: a do command gives its own
// name, mtl=api counts under /admin/, a sid counts as a session check when it is the sole
// parameter, and anything else falls back to the path.
void TestStandIn::routeKey_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");

    QTest::newRow("version file") << u"/resources/MORVEX_Tool.version"_s << QString() << u"version"_s;
    QTest::newRow("session page") << u"/admin/"_s << u"mtl=api"_s << u"session_page"_s;
    QTest::newRow("mtl outside admin") << u"/other/"_s << u"mtl=api"_s << u"/other/"_s;
    QTest::newRow("login command") << u"/admin/"_s << u"do=exec_login_ses&sid=abc&usr_login=u&usr_pwd=p"_s
                                   << u"exec_login_ses"_s;
    // The command is decoded first, so "ods%5Fsend" becomes "ods_send". It is also found behind
    // the sid, so the order of the parameters does not matter.
    QTest::newRow("encoded command") << u"/admin/"_s << u"sid=abc&do=ods%5Fsend"_s << u"ods_send"_s;
    QTest::newRow("sid alone") << u"/admin/"_s << u"sid=abc"_s << u"session_check"_s;
    QTest::newRow("sid with more") << u"/admin/"_s << u"sid=abc&x=1"_s << u"/admin/"_s;
    QTest::newRow("plain path") << u"/download/file.pdf"_s << QString() << u"/download/file.pdf"_s;
}

void TestStandIn::routeKey()
{
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QString, expected);
    QCOMPARE(StandInBackOffice::routeKey(path, QUrlQuery(query)), expected);
}

void TestStandIn::sessionPageOverVerifiedTls()
{
    const Fetched reply = fetch(QUrl(u"https://acme.morvex.de/admin/?mtl=api"_s));
    QVERIFY(reply.finished);
    QCOMPARE(reply.error, QNetworkReply::NoError);
    QVERIFY(reply.sslErrors.isEmpty());
    QCOMPARE(reply.status, 200);
    // Shows that the TLS connection ends at the back office itself and that the proxy passes the
    // tunnel through unchanged.
    QCOMPARE(reply.peerCertificate, testsupport::testCertificates().server);
    QVERIFY(reply.header(QByteArrayLiteral("X-Session")).isEmpty());

    const QString sid = sidFromSessionPage(reply.body);
    QVERIFY2(QRegularExpression(u"^[a-z0-9]{20}$"_s).match(sid).hasMatch(), qPrintable(sid));
    QCOMPARE(sid, m_backOffice->lastIssuedSessionId());

    // Has to be checked before the second fetch below, which goes through the proxy again and
    // requests another session page.
    QCOMPARE(m_backOffice->proxyTargets(), QStringList{u"acme.morvex.de:443"_s});
    const QList<RecordedRequest> recorded = m_backOffice->requests(u"session_page"_s);
    QCOMPARE(recorded.size(), 1);
    QVERIFY(recorded.first().tls);

    // Every session page hands out a new id.
    const Fetched second = fetch(QUrl(u"https://acme.morvex.de/admin/?mtl=api"_s));
    QCOMPARE(second.error, QNetworkReply::NoError);
    QVERIFY(sidFromSessionPage(second.body) != sid);
}

void TestStandIn::loginFlow_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("useIssuedSid");
    QTest::addColumn<bool>("granted");

    // The password needs percent-encoding in a query: '&', '+', ' ' and a non-ASCII letter.
    const QString password = u"g&h+eim ö"_s;
    QTest::newRow("right credentials") << u"jürgen"_s << password << true << true;
    // Differs from the right password just in "o" for "ö", so the comparison must work on the
    // fully decoded text.
    QTest::newRow("wrong password") << u"jürgen"_s << u"g&h+eim o"_s << true << false;
    QTest::newRow("wrong user") << u"juergen"_s << password << true << false;
    // Correct credentials do not help when the session id did not come from a session page.
    QTest::newRow("sid never issued") << u"jürgen"_s << password << false << false;
}

void TestStandIn::loginFlow()
{
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(bool, useIssuedSid);
    QFETCH(bool, granted);
    // Replaces the default login that loggedInSid() uses, and has to happen before the login
    // request.
    m_backOffice->setCredentials(u"jürgen"_s, u"g&h+eim ö"_s);

    const Fetched page = fetch(QUrl(u"https://acme.morvex.de/admin/?mtl=api"_s));
    QCOMPARE(page.error, QNetworkReply::NoError);
    const QString sid = useIssuedSid ? sidFromSessionPage(page.body) : u"abcdefghij0123456789"_s;
    QVERIFY(!sid.isEmpty());

    // Here "g&h+eim ö" becomes "g%26h%2Beim%20%C3%B6". A bare '&' would end the parameter, and a
    // bare '+' could be read as a space.
    const QByteArray loginQuery = "do=exec_login_ses&sid=" + sid.toLatin1()
        + "&usr_login=" + QUrl::toPercentEncoding(login) + "&usr_pwd=" + QUrl::toPercentEncoding(password);
    const Fetched loginReply = fetch(QUrl::fromEncoded("https://acme.morvex.de/admin/?" + loginQuery));
    QCOMPARE(loginReply.error, QNetworkReply::NoError);
    // A refused login is also answered with 200, so a client has to look at the body to learn the
    // result.
    QCOMPARE(loginReply.status, 200);
    QCOMPARE(loginReply.body.contains("API-ACCESS GRANTED"), granted);

    // Checks the session over plain http and under another domain than the login, so the login
    // state has to be shared between both ways in.
    const QUrl checkUrl(u"http://acme.morvex.net/admin/?sid="_s + sid);
    const Fetched check = fetch(checkUrl);
    QCOMPARE(check.error, QNetworkReply::NoError);
    QCOMPARE(check.body.contains("API-ACCESS GRANTED"), granted);

    // After this the same URL must no longer be granted. In the rows that were refused before, the
    // answer just stays a refusal.
    m_backOffice->invalidateSessions();
    const Fetched afterRestart = fetch(checkUrl);
    QCOMPARE(afterRestart.error, QNetworkReply::NoError);
    QVERIFY(!afterRestart.body.contains("API-ACCESS GRANTED"));
    // One check before and one after invalidating. The login request names a sid too but is filed
    // under its command.
    QCOMPARE(m_backOffice->requests(u"session_check"_s).size(), 2);
}

void TestStandIn::plainHttpThroughProxy()
{
    // Differs from the default "v1.99u14" that other tests expect, so the answer must come from
    // this setting.
    m_backOffice->setVersion(QByteArrayLiteral("v2.00u3"));
    const Fetched reply = fetch(QUrl(u"http://helpcenter.morvex.net/resources/MORVEX_Tool.version"_s));
    QVERIFY(reply.finished);
    QCOMPARE(reply.error, QNetworkReply::NoError);
    QCOMPARE(reply.body, QByteArrayLiteral("v2.00u3"));

    const QList<RecordedRequest> recorded = m_backOffice->requests(u"version"_s);
    QCOMPARE(recorded.size(), 1);
    QVERIFY(!recorded.first().tls);
    QCOMPARE(recorded.first().host, u"helpcenter.morvex.net"_s);
    QCOMPARE(recorded.first().path, u"/resources/MORVEX_Tool.version"_s);
    // The URL names no port and no CONNECT is sent for plain http, yet the target is recorded with
    // port 80 added.
    QCOMPARE(m_backOffice->proxyTargets(), QStringList{u"helpcenter.morvex.net:80"_s});
}

void TestStandIn::tunnelAnswersWhileCallerBlocks()
{
    // Only blocking calls here: the answer has to come from the back office's own thread.
    QTcpSocket socket;
    // Without this the socket would use the application proxy, which is the back office, to reach
    // the back office.
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(m_backOffice->proxyPort()));
    QVERIFY(socket.waitForConnected(5000));
    socket.write(QByteArrayLiteral("CONNECT acme.morvex.net:80 HTTP/1.1\r\nHost: acme.morvex.net:80\r\n\r\n"));
    QByteArray received;
    while (!received.contains("\r\n\r\n") && socket.waitForReadyRead(5000))
        received += socket.readAll();
    // Compares everything received, so the proxy may send neither extra headers nor early data
    // behind its answer.
    QCOMPARE(received, QByteArrayLiteral("HTTP/1.1 200 Connection established\r\n\r\n"));

    socket.write(QByteArrayLiteral("GET /resources/MORVEX_Tool.version HTTP/1.1\r\n"
                                   "Host: acme.morvex.net:80\r\nConnection: close\r\n\r\n"));
    received.clear();
    // Runs until the server closes the connection, which the Connection: close header brings
    // about. The read after the loop picks up bytes that came in together with the close.
    while (socket.waitForReadyRead(5000))
        received += socket.readAll();
    received += socket.readAll();
    QVERIFY2(received.startsWith("HTTP/1.1 200 OK\r\n"), received.constData());
    QVERIFY(received.contains("\r\nConnection: close\r\n"));
    QVERIFY(received.endsWith("\r\n\r\nv1.99u14"));

    const QList<RecordedRequest> recorded = m_backOffice->requests();
    QCOMPARE(recorded.size(), 1);
    QCOMPARE(recorded.first().host, u"acme.morvex.net"_s);
    QVERIFY(!recorded.first().tls);
    QCOMPARE(m_backOffice->proxyTargets(), QStringList{u"acme.morvex.net:80"_s});
}

// Sends the same request three times to show the order of precedence: first the queued response,
// which is used up by one request, then the handler, and after clearScripts() the built-in
// behaviour, which is 404 for this command.
void TestStandIn::scriptsComeBeforeHandlerAndDefaults()
{
    const QString key = u"ods_send"_s;
    const QUrl url(u"https://acme.morvex.de/admin/?do=ods_send&sid=s1"_s);

    ScriptedResponse failure;
    failure.status = 500;
    failure.headers = {{QByteArrayLiteral("X-Morvex-Error"), QByteArrayLiteral("disk full")}};
    failure.body = QByteArrayLiteral("Fehler");
    failure.delayMs = 300;
    m_backOffice->enqueue(key, failure);
    m_backOffice->setHandler(key, [](const RecordedRequest &request) {
        ScriptedResponse echo;
        echo.body = "handled " + request.query.queryItemValue(u"sid"_s).toLatin1();
        return echo;
    });

    QElapsedTimer timer;
    timer.start();
    const Fetched first = fetch(url);
    // A lower limit for the scripted delay. There is no upper one, since a busy machine may take
    // longer.
    QVERIFY(timer.elapsed() >= 300);
    QCOMPARE(first.error, QNetworkReply::InternalServerError);
    QCOMPARE(first.status, 500);
    QCOMPARE(first.header(QByteArrayLiteral("X-Morvex-Error")), QByteArrayLiteral("disk full"));
    QCOMPARE(first.body, QByteArrayLiteral("Fehler"));

    const Fetched second = fetch(url);
    QCOMPARE(second.error, QNetworkReply::NoError);
    QCOMPARE(second.body, QByteArrayLiteral("handled s1"));

    m_backOffice->clearScripts();
    const Fetched third = fetch(url);
    QCOMPARE(third.status, 404);
    // The requests stay on record when the scripts are cleared, including the one answered with
    // 404.
    QCOMPARE(m_backOffice->requests(key).size(), 3);
}

void TestStandIn::droppedConnection_data()
{
    QTest::addColumn<ScriptedResponse::Drop>("drop");
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("receivedBytes");

    const QString https = u"https://acme.morvex.de/admin/?do=ods_send"_s;
    const QString http = u"http://acme.morvex.net/admin/?do=ods_send"_s;
    QTest::newRow("before response, https") << ScriptedResponse::Drop::BeforeResponse << https << 0;
    QTest::newRow("before response, http") << ScriptedResponse::Drop::BeforeResponse << http << 0;
    // No cutAt is set here, so the cut falls in the middle: 2000 of 4000 bytes.
    QTest::newRow("mid body, https") << ScriptedResponse::Drop::MidBody << https << 2000;
    QTest::newRow("mid body, http") << ScriptedResponse::Drop::MidBody << http << 2000;
}

void TestStandIn::droppedConnection()
{
    QFETCH(ScriptedResponse::Drop, drop);
    QFETCH(QString, url);
    QFETCH(int, receivedBytes);

    ScriptedResponse response;
    response.body = QByteArray(4000, 'x');
    response.drop = drop;
    // Qt resends a request whose connection closed before any answer (here up to three times), so every attempt
    // has to be dropped for the caller to see the error.
    for (int i = 0; i < 5; ++i)
        m_backOffice->enqueue(u"ods_send"_s, response);

    const Fetched reply = fetch(QUrl(url));
    QVERIFY(reply.finished);
    QCOMPARE(reply.error, QNetworkReply::RemoteHostClosedError);
    // The part before the cut has to arrive unchanged. For a drop before the response, left(0)
    // makes the expected body empty.
    QCOMPARE(reply.body, response.body.left(receivedBytes));
    QVERIFY(m_backOffice->waitForRequests(u"ods_send"_s, 1, 1000));
}

void TestStandIn::largeBodyArrivesWhole()
{
    QByteArray body(24 * 1024 * 1024, Qt::Uninitialized);
    // Gives 0, 7, 14 and so on, repeating after 251 bytes. As 251 is odd and prime, the pattern
    // does not line up with usual buffer sizes, so a lost, doubled or swapped block changes the
    // content.
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>((i * 7) % 251);
    ScriptedResponse response;
    response.body = body;
    m_backOffice->enqueue(u"/download/big.bin"_s, response);

    const Fetched reply = fetch(QUrl(u"https://files.morvex.de/download/big.bin"_s));
    QVERIFY(reply.finished);
    QCOMPARE(reply.error, QNetworkReply::NoError);
    QCOMPARE(reply.header(QByteArrayLiteral("Content-Length")), QByteArray::number(body.size()));
    QVERIFY(reply.body == body);
}

void TestStandIn::generatedBodyArrivesWhole()
{
    constexpr qint64 size = 30 * 1024 * 1024;
    ScriptedResponse response;
    // Gives just a length instead of a body; the content expected for any offset can be computed
    // again with generatedChunk().
    response.generatedSize = size;
    m_backOffice->enqueue(u"/download/generated.bin"_s, response);

    const Fetched reply = fetch(QUrl(u"https://files.morvex.de/download/generated.bin"_s));
    QVERIFY(reply.finished);
    QCOMPARE(reply.error, QNetworkReply::NoError);
    QCOMPARE(reply.header(QByteArrayLiteral("Content-Length")), QByteArray::number(size));
    QCOMPARE(reply.body.size(), size);
    QVERIFY(reply.body == StandInBackOffice::generatedChunk(0, size));
    // A piece asked for at an odd offset is the same bytes as the matching part of the whole.
    QVERIFY(reply.body.mid(1234567, 1000) == StandInBackOffice::generatedChunk(1234567, 1000));
}

void TestStandIn::faultsOnTheWire_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<ScriptedResponse::Framing>("framing");
    QTest::addColumn<ScriptedResponse::Drop>("drop");
    // Number of body bytes sent before the drop; -1 leaves the choice to the back office, which
    // then cuts in the middle, at 1500 of 3000.
    QTest::addColumn<int>("cutAt");
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<int>("bodyBytes");

    using Drop = ScriptedResponse::Drop;
    using Framing = ScriptedResponse::Framing;
    const auto length = Framing::ContentLength;
    QTest::newRow("https, length, complete") << true << length << Drop::None << -1 << Ending::CloseNotify << 3000;
    QTest::newRow("https, length, cut, orderly")
        << true << length << Drop::MidBody << -1 << Ending::CloseNotify << 1500;
    QTest::newRow("https, length, cut, reset") << true << length << Drop::MidBodyReset << -1 << Ending::Reset << 1500;
    QTest::newRow("https, length, cut, truncated")
        << true << length << Drop::MidBodyTlsTruncated << 1000 << Ending::FinWithoutCloseNotify << 1000;
    QTest::newRow("http, length, cut, reset") << false << length << Drop::MidBodyReset << 700 << Ending::Reset << 700;
    QTest::newRow("http, chunked, complete") << false << Framing::Chunked << Drop::None << -1 << Ending::Fin << 3000;
    QTest::newRow("http, chunked, cut") << false << Framing::Chunked << Drop::MidBody << -1 << Ending::Fin << 1500;
    // Every data byte arrives and the TLS stream closes in an orderly way. The missing final chunk
    // alone shows that the answer is incomplete.
    QTest::newRow("https, chunked, all data, no last chunk")
        << true << Framing::Chunked << Drop::MidBody << 3000 << Ending::CloseNotify << 3000;
    QTest::newRow("http, close-delimited, complete")
        << false << Framing::CloseDelimited << Drop::None << -1 << Ending::Fin << 3000;
    // Without a length or chunks, the end of the connection marks the end of the body. With 3000
    // of 3000 bytes sent, only the reset sets this row apart from a complete answer.
    QTest::newRow("https, close-delimited, whole, then reset")
        << true << Framing::CloseDelimited << Drop::MidBodyReset << 3000 << Ending::Reset << 3000;
}

void TestStandIn::faultsOnTheWire()
{
    QFETCH(bool, tls);
    QFETCH(ScriptedResponse::Framing, framing);
    QFETCH(ScriptedResponse::Drop, drop);
    QFETCH(int, cutAt);
    QFETCH(Ending, ending);
    QFETCH(int, bodyBytes);

    ScriptedResponse response;
    response.body = StandInBackOffice::generatedChunk(0, 3000);
    response.framing = framing;
    response.drop = drop;
    response.cutAt = cutAt;
    // The query "do=wire" sent below makes "wire" the route key.
    m_backOffice->enqueue(u"wire"_s, response);

    const Wire wire = exchangeOnWire(static_cast<quint16>(m_backOffice->proxyPort()), tls, "do=wire");
    QVERIFY2(wire.failure.isEmpty(), qPrintable(wire.failure));
    QCOMPARE(wire.ending, ending);
    const qsizetype headEnd = wire.bytes.indexOf("\r\n\r\n");
    QVERIFY(headEnd > 0);
    // Keeps the line end of the last header, because the searches below want "\r\n" on both sides
    // of a header. Lower case makes them independent of how the names are written.
    const QByteArray head = wire.bytes.left(headEnd + 2).toLower();
    const QByteArray wireBody = wire.bytes.mid(headEnd + 4);
    // Works in both directions: a header must be there for its own framing and absent for the
    // others. A close-delimited answer may therefore carry neither of the two.
    QCOMPARE(head.contains("\r\ncontent-length: 3000\r\n"), framing == ScriptedResponse::Framing::ContentLength);
    QCOMPARE(head.contains("\r\ntransfer-encoding: chunked\r\n"), framing == ScriptedResponse::Framing::Chunked);
    QByteArray body = wireBody;
    if (framing == ScriptedResponse::Framing::Chunked) {
        bool last = false;
        body = dechunk(wireBody, &last);
        // Only an undisturbed answer may end with the terminating chunk, even if the cut comes
        // after the last data byte.
        QCOMPARE(last, drop == ScriptedResponse::Drop::None);
    }
    QCOMPARE(body.size(), bodyBytes);
    QVERIFY(body == response.body.left(bodyBytes));
}

void TestStandIn::refusingWhileDown()
{
    // https goes through a CONNECT tunnel: a refused backend becomes ConnectionRefusedError, as without a proxy.
    const QUrl https(u"https://acme.morvex.de/resources/MORVEX_Tool.version"_s);
    const QUrl http(u"http://acme.morvex.net/resources/MORVEX_Tool.version"_s);
    // Puts the back office into its "down" state while the proxy keeps listening, so both requests
    // still reach the proxy.
    m_backOffice->setRefusing(true);
    QCOMPARE(fetch(https).error, QNetworkReply::ConnectionRefusedError);
    const Fetched plain = fetch(http);
    // Plain http has no tunnel to refuse, so the proxy itself answers with an ordinary HTTP
    // status.
    QCOMPARE(plain.status, 503);
    QTcpSocket direct;
    // Goes around the proxy to show that the TLS port really refuses connections and that the
    // refusal is not just something the proxy reports.
    direct.setProxy(QNetworkProxy::NoProxy);
    direct.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(m_backOffice->tlsPort()));
    QVERIFY(!direct.waitForConnected(5000));
    QCOMPARE(direct.error(), QAbstractSocket::ConnectionRefusedError);
    // Requests turned away while down, including the one answered with 503, leave no record.
    QVERIFY(m_backOffice->requests().isEmpty());

    m_backOffice->setRefusing(false);
    const Fetched again = fetch(https);
    QCOMPARE(again.error, QNetworkReply::NoError);
    QCOMPARE(again.body, QByteArrayLiteral("v1.99u14"));
    QCOMPARE(fetch(http).body, QByteArrayLiteral("v1.99u14"));
}

void TestStandIn::certificateHostNames_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("*.morvex.de") << u"acme.morvex.de"_s << true;
    QTest::newRow("*.morvex.net") << u"acme.morvex.net"_s << true;
    QTest::newRow("*.morvex-alt.de") << u"acme.morvex-alt.de"_s << true;
    // A wildcard stands for exactly one label, so "*.morvex.de" does not cover the bare domain and
    // the certificate has to name it separately. For the same reason "a.acme.morvex.de" in the
    // last row is rejected.
    QTest::newRow("morvex.de") << u"morvex.de"_s << true;
    QTest::newRow("foreign domain") << u"acme.example.org"_s << false;
    QTest::newRow("two labels below wildcard") << u"a.acme.morvex.de"_s << false;
}

void TestStandIn::certificateHostNames()
{
    QFETCH(QString, host);
    QFETCH(bool, accepted);

    const QUrl url(u"https://"_s + host + u"/resources/MORVEX_Tool.version"_s);
    const Fetched reply = fetch(url);
    QVERIFY(reply.finished);
    if (accepted) {
        QCOMPARE(reply.error, QNetworkReply::NoError);
        QCOMPARE(reply.body, QByteArrayLiteral("v1.99u14"));
        return;
    }
    QCOMPARE(reply.error, QNetworkReply::SslHandshakeFailedError);
    bool hostNameMismatch = false;
    // The list may hold further errors, so it is enough that the mismatch is among them.
    for (const QSslError &error : reply.sslErrors)
        hostNameMismatch = hostNameMismatch || error.error() == QSslError::HostNameMismatch;
    QVERIFY(hostNameMismatch);
    QVERIFY(m_backOffice->requests().isEmpty());
    // The tunnel was opened before the handshake failed, so the proxy knows the target although no
    // request was recorded.
    QCOMPARE(m_backOffice->proxyTargets(), QStringList{host + u":443"_s});
}

void TestStandIn::recordedRequestFields()
{
    const QString rawQuery = u"do=exec_login_ses&sid=abc&usr_login=J%C3%BCrgen&usr_pwd=a%26b%2Bc%20d"_s;
    // QUrl turns the host into lower case, which is why the record below is expected to say
    // "acme.morvex.de".
    const Fetched reply = fetch(QUrl::fromEncoded("https://Acme.Morvex.de/admin/?" + rawQuery.toLatin1()),
                                {{QByteArrayLiteral("X-Morvex-Probe"), QByteArrayLiteral("42")}});
    QVERIFY(reply.finished);
    QCOMPARE(reply.error, QNetworkReply::NoError);

    const QList<RecordedRequest> recorded = m_backOffice->requests();
    QCOMPARE(recorded.size(), 1);
    const RecordedRequest &request = recorded.first();
    QCOMPARE(request.method, QByteArrayLiteral("GET"));
    QCOMPARE(request.host, u"acme.morvex.de"_s);
    QCOMPARE(request.path, u"/admin/"_s);
    // The raw query keeps its percent-encoding, while the query items below decode to "Jürgen" and
    // "a&b+c d".
    QCOMPARE(request.rawQuery, rawQuery);
    QCOMPARE(request.query.queryItemValue(u"usr_login"_s, QUrl::FullyDecoded), u"Jürgen"_s);
    QCOMPARE(request.query.queryItemValue(u"usr_pwd"_s, QUrl::FullyDecoded), u"a&b+c d"_s);
    QCOMPARE(request.header(QByteArrayLiteral("x-morvex-probe")), QByteArrayLiteral("42"));
    // Asked for in different case than it was sent, so the lookup has to ignore case.
    QCOMPARE(request.header(QByteArrayLiteral("CONNECTION")), QByteArrayLiteral("close"));
    QVERIFY(request.header(QByteArrayLiteral("X-Not-Sent")).isEmpty());
    QVERIFY(request.tls);
    QCOMPARE(request.routeKey, u"exec_login_ses"_s);
}

void TestStandIn::tunnelHandshake_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("rawQuery");

    // TLS or not is the client's choice on any port.
    QTest::newRow("ws on 8080") << u"ws://acme.morvex.de:8080/?sid=abc"_s << QString() << false << u"acme.morvex.de"_s
                                << 8080 << u"sid=abc"_s;
    QTest::newRow("wss on 8080") << u"wss://acme.morvex.de:8080/?sid=abc"_s << u"https://acme.morvex.de"_s << true
                                 << u"acme.morvex.de"_s << 8080 << u"sid=abc"_s;
    QTest::newRow("wss on 9443") << u"wss://shop.morvex-alt.de:9443/?sid=a%2Bb&station=2"_s << u"morvex-tool"_s << true
                                 << u"shop.morvex-alt.de"_s << 9443 << u"sid=a%2Bb&station=2"_s;
    QTest::newRow("ws on 9443, no query")
        << u"ws://acme.morvex.net:9443/"_s << QString() << false << u"acme.morvex.net"_s << 9443 << QString();
}

void TestStandIn::tunnelHandshake()
{
    QFETCH(QString, url);
    QFETCH(QString, origin);
    QFETCH(bool, tls);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, rawQuery);

    TunnelClient client(origin);
    client.open(url, {{QByteArrayLiteral("X-Station"), QByteArrayLiteral("3")}});
    QVERIFY(client.waitFor(u"connected"_s));
    // For ws both sides of the comparison are null certificates, which shows that no TLS was used.
    QCOMPARE(client.socket.sslConfiguration().peerCertificate(),
             tls ? testsupport::testCertificates().server : QSslCertificate());
    // The client can report the connection before the server's thread has registered it, so the
    // records are read after this wait.
    QVERIFY(m_backOffice->waitForOpenTunnelConnections(1));
    QCOMPARE(m_backOffice->proxyTargets(), QStringList{host + u':' + QString::number(port)});

    const QList<TunnelHandshake> handshakes = m_backOffice->tunnelHandshakes();
    QCOMPARE(handshakes.size(), 1);
    const TunnelHandshake &handshake = handshakes.first();
    QCOMPARE(handshake.host, host);
    QCOMPARE(handshake.port, port);
    QCOMPARE(handshake.path, u"/"_s);
    QCOMPARE(handshake.rawQuery, rawQuery);
    QCOMPARE(handshake.origin, origin);
    QCOMPARE(handshake.header(QByteArrayLiteral("x-station")), QByteArrayLiteral("3"));
    QCOMPARE(handshake.header(QByteArrayLiteral("Upgrade")).toLower(), QByteArrayLiteral("websocket"));
    QCOMPARE(handshake.tls, tls);
    QVERIFY(handshake.accepted);

    client.socket.sendTextMessage(u"Gewicht 12,5 kg"_s);
    QVERIFY(m_backOffice->waitForTunnelMessages(1));
    QCOMPARE(m_backOffice->tunnelMessages(), QStringList{u"Gewicht 12,5 kg"_s});
    QVERIFY(m_backOffice->sendTunnelMessage(u"print 4711"_s));
    QVERIFY(QTest::qWaitFor([&client] { return !client.received.isEmpty(); }, 5000));
    QCOMPARE(client.received, QStringList{u"print 4711"_s});

    client.socket.close();
    QVERIFY(client.waitFor(u"disconnected"_s));
    // An orderly close by the client must not bring an error event with it.
    QCOMPARE(client.events, (QStringList{u"connected"_s, u"disconnected"_s}));
    QVERIFY(m_backOffice->waitForOpenTunnelConnections(0));
    // With no connection open the message has no receiver, which the return value reports.
    QVERIFY(!m_backOffice->sendTunnelMessage(u"nobody listens"_s));
}

void TestStandIn::tunnelCertificateMismatch()
{
    TunnelClient client;
    client.open(u"wss://acme.example.org:9443/?sid=abc"_s);
    QVERIFY(client.waitFor(u"disconnected"_s));
    // The error comes before the disconnect here; tunnelRefusingWhileDown() sees the two in the
    // opposite order.
    QCOMPARE(client.events, (QStringList{u"error SslHandshakeFailedError"_s, u"disconnected"_s}));
    bool hostNameMismatch = false;
    for (const QSslError &error : std::as_const(client.sslErrors))
        hostNameMismatch = hostNameMismatch || error.error() == QSslError::HostNameMismatch;
    QVERIFY(hostNameMismatch);
    // TLS failed first, so no WebSocket request was ever sent, though the proxy did see the
    // CONNECT.
    QVERIFY(m_backOffice->tunnelHandshakes().isEmpty());
    QCOMPARE(m_backOffice->proxyTargets(), QStringList{u"acme.example.org:9443"_s});
}

void TestStandIn::tunnelPortFromConnectTarget()
{
    // A hand-made client with blocking calls only: the Host header names no port, so the recorded port can only
    // come from the CONNECT request, and the answer has to come from the back office's own thread.
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(m_backOffice->proxyPort()));
    QVERIFY(socket.waitForConnected(5000));
    socket.write(QByteArrayLiteral("CONNECT acme.morvex.de:7001 HTTP/1.1\r\nHost: acme.morvex.de:7001\r\n\r\n"));
    QByteArray received;
    while (!received.contains("\r\n\r\n") && socket.waitForReadyRead(5000))
        received += socket.readAll();
    QCOMPARE(received, QByteArrayLiteral("HTTP/1.1 200 Connection established\r\n\r\n"));

    // The key and its answer are the example of RFC 6455.
    socket.write(QByteArrayLiteral("GET /push?sid=abc HTTP/1.1\r\nHost: Acme.Morvex.de\r\nUpgrade: websocket\r\n"
                                   "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                   "Sec-WebSocket-Version: 13\r\n\r\n"));
    received.clear();
    while (!received.contains("\r\n\r\n") && socket.waitForReadyRead(5000))
        received += socket.readAll();
    QVERIFY2(received.startsWith("HTTP/1.1 101 "), received.constData());
    QVERIFY(received.contains("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));

    // The record follows the answer.
    QVERIFY(m_backOffice->waitForTunnelHandshakes(1));
    const QList<TunnelHandshake> handshakes = m_backOffice->tunnelHandshakes();
    QCOMPARE(handshakes.size(), 1);
    QCOMPARE(handshakes.first().host, u"acme.morvex.de"_s);
    QCOMPARE(handshakes.first().port, 7001);
    QCOMPARE(handshakes.first().path, u"/push"_s);
    QCOMPARE(handshakes.first().rawQuery, u"sid=abc"_s);
    QCOMPARE(handshakes.first().origin, QString());
    QVERIFY(!handshakes.first().tls);
    QVERIFY(handshakes.first().accepted);
}

void TestStandIn::tunnelMessages_data()
{
    QTest::addColumn<bool>("keep");
    QTest::newRow("kept") << true;
    QTest::newRow("counted only") << false;
}

void TestStandIn::tunnelMessages()
{
    QFETCH(bool, keep);
    m_backOffice->setKeepTunnelMessages(keep);

    QString logChunk;
    // Adds lines until the text has at least 50000 characters; the cut below makes the length
    // exact, possibly in the middle of a line.
    for (int line = 0; logChunk.size() < 50000; ++line)
        logChunk += u"12:00:"_s + QString::number(line) + u" Paket gewogen, Gewicht 1,5 kg\n"_s;
    logChunk.truncate(50000);
    // Mixes characters of different UTF-8 length: "ü" takes two bytes, "€" three and the emoji
    // four, although QString counts the emoji as two units. A count of characters would thus not
    // pass for a count of bytes.
    const QStringList texts{u"Grüße aus Köln: 5 € 😀"_s, logChunk, u"ok"_s};

    TunnelClient client;
    client.open(u"wss://acme.morvex.de:8080/"_s);
    QVERIFY(client.waitFor(u"connected"_s));
    // Sent first, so it would have shown up in the message list or the byte count by the time the
    // texts have arrived.
    client.socket.sendBinaryMessage(QByteArrayLiteral("binary, not recorded"));
    qint64 utf8Bytes = 0;
    for (const QString &text : texts) {
        client.socket.sendTextMessage(text);
        utf8Bytes += text.toUtf8().size();
    }
    QVERIFY(m_backOffice->waitForTunnelMessages(texts.size()));
    // With keep off the texts are not stored, but waiting for their number and the byte count
    // still work.
    QCOMPARE(m_backOffice->tunnelMessages(), keep ? texts : QStringList());
    QCOMPARE(m_backOffice->tunnelBytesReceived(), utf8Bytes);

    m_backOffice->clearTunnel();
    QVERIFY(m_backOffice->tunnelMessages().isEmpty());
    QCOMPARE(m_backOffice->tunnelBytesReceived(), 0);
    // A timeout of 0 asks about the present state: the message counter must start again from zero.
    QVERIFY(!m_backOffice->waitForTunnelMessages(1, 0));
}

void TestStandIn::tunnelEndings_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<TunnelAcceptance>("acceptance");
    // Empty for CloseAtOnce, where the back office ends the connection without being told to.
    QTest::addColumn<QString>("ending"); // what the back office does once the connection is open
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("closeCode");

    // The close frame's code, or without one the code Qt starts with.
    const QStringList orderly{u"connected"_s, u"disconnected"_s};
    const QStringList dropped{u"connected"_s, u"error RemoteHostClosedError"_s, u"disconnected"_s};
    const int goingAway = QWebSocketProtocol::CloseCodeGoingAway;
    const int noFrame = QWebSocketProtocol::CloseCodeNormal;
    // Each scheme gets the same three rows, so the client has to see the same events with and
    // without TLS.
    for (const QString &url : {u"ws://acme.morvex.de:8080/"_s, u"wss://acme.morvex.de:8080/"_s}) {
        const QByteArray scheme = url.left(url.indexOf(u':')).toLatin1();
        QTest::addRow("closed at once, %s", scheme.constData())
            << url << TunnelAcceptance::CloseAtOnce << QString() << orderly << goingAway;
        QTest::addRow("closed, %s", scheme.constData())
            << url << TunnelAcceptance::Accept << u"close"_s << orderly << goingAway;
        QTest::addRow("dropped, %s", scheme.constData())
            << url << TunnelAcceptance::Accept << u"drop"_s << dropped << noFrame;
    }
}

void TestStandIn::tunnelEndings()
{
    QFETCH(QString, url);
    QFETCH(TunnelAcceptance, acceptance);
    QFETCH(QString, ending);
    QFETCH(QStringList, events);
    QFETCH(int, closeCode);
    // Has to be set before the client connects, since it decides how the handshake is treated.
    m_backOffice->setTunnelAcceptance(acceptance);

    TunnelClient client;
    client.open(url);
    QVERIFY(client.waitFor(u"connected"_s));
    if (!ending.isEmpty()) {
        // Makes sure the server has registered the connection; closing or dropping earlier might
        // find nothing to act on.
        QVERIFY(m_backOffice->waitForOpenTunnelConnections(1));
        if (ending == u"close"_s)
            m_backOffice->closeTunnelConnections();
        else
            m_backOffice->dropTunnelConnections();
    }
    QVERIFY(client.waitFor(u"disconnected"_s));
    QCOMPARE(client.events, events);
    QCOMPARE(int(client.socket.closeCode()), closeCode);
    QCOMPARE(m_backOffice->openTunnelConnections(), 0);
    const QList<TunnelHandshake> handshakes = m_backOffice->tunnelHandshakes();
    QCOMPARE(handshakes.size(), 1);
    // Closing at once still counts as accepted, because the handshake is completed before the
    // close.
    QVERIFY(handshakes.first().accepted);
}

void TestStandIn::tunnelEndsWithTheBackOffice()
{
    TunnelClient client;
    client.open(u"wss://acme.morvex.de:8080/"_s);
    QVERIFY(client.waitFor(u"connected"_s));
    QVERIFY(m_backOffice->waitForOpenTunnelConnections(1));
    // Destroys the server while the client is connected. The client must see the same as after
    // dropTunnelConnections(): a lost connection without a close frame.
    m_backOffice.reset();
    QVERIFY(client.waitFor(u"disconnected"_s));
    QCOMPARE(client.events, (QStringList{u"connected"_s, u"error RemoteHostClosedError"_s, u"disconnected"_s}));
    QCOMPARE(client.socket.closeCode(), QWebSocketProtocol::CloseCodeNormal); // no close frame arrived
}

void TestStandIn::tunnelSessionCheck_data()
{
    QTest::addColumn<TunnelAcceptance>("acceptance");
    QTest::addColumn<Sid>("sid");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("session check, logged in") << TunnelAcceptance::RefuseUnknownSession << Sid::LoggedIn << true;
    QTest::newRow("session check, invalidated") << TunnelAcceptance::RefuseUnknownSession << Sid::Invalidated << false;
    // An id taken from a session page is not enough; the login has to have been granted for it.
    QTest::newRow("session check, issued only") << TunnelAcceptance::RefuseUnknownSession << Sid::IssuedOnly << false;
    QTest::newRow("session check, unknown") << TunnelAcceptance::RefuseUnknownSession << Sid::Unknown << false;
    QTest::newRow("session check, no sid") << TunnelAcceptance::RefuseUnknownSession << Sid::None << false;
    QTest::newRow("refuse all, logged in") << TunnelAcceptance::RefuseAll << Sid::LoggedIn << false;
    QTest::newRow("accept, unknown") << TunnelAcceptance::Accept << Sid::Unknown << true;
}

void TestStandIn::tunnelSessionCheck()
{
    QFETCH(TunnelAcceptance, acceptance);
    QFETCH(Sid, sid);
    QFETCH(bool, accepted);

    QString id;
    switch (sid) {
    case Sid::LoggedIn: id = loggedInSid(); break;
    case Sid::Invalidated:
        id = loggedInSid();
        m_backOffice->invalidateSessions();
        break;
    case Sid::IssuedOnly: id = sidFromSessionPage(fetch(QUrl(u"https://acme.morvex.de/admin/?mtl=api"_s)).body); break;
    case Sid::Unknown: id = u"abcdefghij0123456789"_s; break;
    case Sid::None: break;
    }
    // Stops if no id could be obtained. An empty id would leave the sid out of the URL, and the
    // rows that expect a refusal would pass for the wrong reason.
    QVERIFY(sid == Sid::None || !id.isEmpty());
    m_backOffice->setTunnelAcceptance(acceptance);

    TunnelClient client;
    client.open(u"ws://acme.morvex.de:8080/"_s + (id.isEmpty() ? QString() : u"?sid="_s + id));
    QVERIFY(m_backOffice->waitForTunnelHandshakes(1));
    // A refused handshake is reported as refused, then the back office's close as such.
    const QStringList events = accepted
        ? QStringList{u"connected"_s}
        : QStringList{u"error ConnectionRefusedError"_s, u"error RemoteHostClosedError"_s, u"disconnected"_s};
    // Waits for the last expected event, so that the comparison below sees the complete list.
    QVERIFY(client.waitFor(events.last()));
    QCOMPARE(client.events, events);
    if (!accepted)
        QVERIFY(client.socket.errorString().contains(u"403"_s));
    const QList<TunnelHandshake> handshakes = m_backOffice->tunnelHandshakes();
    QCOMPARE(handshakes.size(), 1);
    QCOMPARE(handshakes.first().accepted, accepted);
    QCOMPARE(handshakes.first().rawQuery, id.isEmpty() ? QString() : u"sid="_s + id);
    QCOMPARE(m_backOffice->openTunnelConnections(), accepted ? 1 : 0);
}

void TestStandIn::tunnelRefusingWhileDown_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("ws") << u"ws://acme.morvex.de:8080/"_s;
    QTest::newRow("wss") << u"wss://acme.morvex.de:8080/"_s;
}

void TestStandIn::tunnelRefusingWhileDown()
{
    QFETCH(QString, url);
    m_backOffice->setRefusing(true);
    {
        // Through the proxy, disconnected comes first here.
        TunnelClient refused;
        refused.open(url);
        // Waits for the error because it is the later of the two events; waiting for the
        // disconnect could return before the list is complete.
        QVERIFY(refused.waitFor(u"error ConnectionRefusedError"_s));
        QCOMPARE(refused.events, (QStringList{u"disconnected"_s, u"error ConnectionRefusedError"_s}));
    }
    QVERIFY(m_backOffice->tunnelHandshakes().isEmpty());

    m_backOffice->setRefusing(false);
    TunnelClient client;
    client.open(url);
    QVERIFY(client.waitFor(u"connected"_s));
    QVERIFY(m_backOffice->waitForOpenTunnelConnections(1));
}

void TestStandIn::tunnelResetToAccept_data()
{
    QTest::addColumn<bool>("clearTunnel"); // else clearScripts()
    QTest::newRow("clearTunnel") << true;
    QTest::newRow("clearScripts") << false;
}

void TestStandIn::tunnelResetToAccept()
{
    QFETCH(bool, clearTunnel);
    m_backOffice->setTunnelAcceptance(TunnelAcceptance::RefuseAll);
    {
        TunnelClient refused;
        refused.open(u"ws://acme.morvex.de:8080/"_s);
        QVERIFY(m_backOffice->waitForTunnelHandshakes(1));
        // Confirms that the refusal was in force, since otherwise the reset below would prove
        // nothing.
        QVERIFY(!m_backOffice->tunnelHandshakes().first().accepted);
    }
    if (clearTunnel)
        m_backOffice->clearTunnel();
    else
        m_backOffice->clearScripts();
    // Both calls restore accepting, but clearTunnel() also forgets the handshakes, while
    // clearScripts() leaves them on record.
    QCOMPARE(m_backOffice->tunnelHandshakes().isEmpty(), clearTunnel);

    TunnelClient client;
    client.open(u"ws://acme.morvex.de:8080/"_s);
    QVERIFY(client.waitFor(u"connected"_s));
    QVERIFY(m_backOffice->waitForOpenTunnelConnections(1));
    // Uses last() because after clearScripts() the refused handshake is still first in the list.
    QVERIFY(m_backOffice->tunnelHandshakes().last().accepted);
}

// Starts the tests with a QCoreApplication, so they run without a display. The moc output is
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestStandIn)
#include "tst_stand_in.moc"
