// The blocking request helper against the stand-in back office, through the loopback proxy.
#include "server/http_client.h"

#include "base/shutdown.h"
#include "support/sanitizers.h"
#include "support/stand_in_back_office.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

using testsupport::kAddressSanitizer;
using testsupport::ScriptedResponse;
using Drop = ScriptedResponse::Drop;
using Framing = ScriptedResponse::Framing;

Q_DECLARE_METATYPE(testsupport::ScriptedResponse)

namespace {

// A document as the back office sends it: 40588 bytes, ending the way PDF files end.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray pdfDocument()
{
    const QByteArray head = "%PDF-1.4\n% Rechnung 5001\n";
    const QByteArray end = "\n%%EOF\n";
    QByteArray filler(40588 - head.size() - end.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < filler.size(); ++i)
        filler[i] = static_cast<char>(i * 31 % 251);
    return head + filler + end;
}

ScriptedResponse scripted(const QByteArray &body, Framing framing, Drop drop = Drop::None, qint64 cutAt = -1)
{
    ScriptedResponse response;
    response.body = body;
    response.framing = framing;
    response.drop = drop;
    response.cutAt = cutAt;
    return response;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Peak resident memory of this process so far, from the kernel's own account.
qint64 peakResidentKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

class TestHttpClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void requestHeaders();
    void failures_data();
    void failures();
    void redirectIsNotFollowed();
    void downloadFaults_data();
    void downloadFaults();
    void pdfEndMarker_data();
    void pdfEndMarker();
    void uncreatableTarget();
    void idleTimeout_data();
    void idleTimeout();
    void lowSpeedLimit_data();
    void lowSpeedLimit();
    void oneTryIsOneRequest_data();
    void oneTryIsOneRequest();
    void cancellation();
    void streamsIntoFile();
    void largeDownloadKeepsMemoryFlat();
    void untrustedCertificateFails();
    void eventLoopServedWhileWaiting();

private:
    std::unique_ptr<testsupport::StandInBackOffice> m_office;
};

void TestHttpClient::initTestCase()
{
    m_office = std::make_unique<testsupport::StandInBackOffice>();
    QVERIFY(m_office->isRunning());
    m_office->installAsApplicationProxy();
}

void TestHttpClient::init()
{
    m_office->clearScripts();
    m_office->clearRequests();
    // A transfer that hangs fails within seconds here instead of a minute.
    HttpClient::setIdleTimeoutMs(5000);
}

void TestHttpClient::cleanup()
{
    m_office->setRefusing(false);
    Shutdown::resetForTests();
    HttpClient::setIdleTimeoutMs(60000);
}

void TestHttpClient::requestHeaders()
{
    HttpClient http(u"morvex Tool test"_s);
    m_office->enqueue(u"ping"_s, ScriptedResponse{200, {{"X-Morvex-Command", "RG=1"}}, "pong", 0, {}});
    const HttpResult result = http.get(QUrl(u"https://acme.morvex.de/admin/?do=ping"_s));
    QVERIFY2(result.ok, qPrintable(result.errorText));
    QCOMPARE(result.httpStatus, 200);
    QCOMPARE(result.body, QByteArray("pong"));
    QCOMPARE(result.header("x-morvex-command"), QByteArray("RG=1"));
    const auto request = m_office->requests(u"ping"_s).first();
    QCOMPARE(request.header("User-Agent"), QByteArray("morvex Tool test"));
    QCOMPARE(request.header("Accept-Encoding"), QByteArray("identity"));
    QCOMPARE(request.header("Connection").toLower(), QByteArray("close"));
    QVERIFY(request.tls);
}

void TestHttpClient::failures_data()
{
    QTest::addColumn<ScriptedResponse>("response");
    QTest::addColumn<QString>("errorClass");
    QTest::addColumn<QString>("errorText"); // the whole text, or its beginning when it ends in "…"

    // A list answer as the back office sends it.
    const QByteArray list = "5001|5002|5003|5004|5005|5006|5007|5008|5009|5010";
    ScriptedResponse serverError = scripted(QByteArray(4096, 'x'), Framing::ContentLength);
    serverError.status = 500;
    serverError.headers = {{"X-Error-Message", "kaputt"}};
    ScriptedResponse notFound = serverError;
    notFound.status = 404;
    QTest::newRow("server error") << serverError << u"HttpStatusError"_s << u"HTTP/1.1 500 Internal Server Error"_s;
    QTest::newRow("not found") << notFound << u"HttpStatusError"_s << u"HTTP/1.1 404 Not Found"_s;
    QTest::newRow("dropped before answer")
        << scripted(list, Framing::ContentLength, Drop::BeforeResponse) << u"SocketError"_s << u"…"_s;
    QTest::newRow("list cut short, closed") << scripted(list, Framing::ContentLength, Drop::MidBody, 20)
                                            << u"IncompleteBody"_s << u"Antwort unvollständig: 20 von 49 Byte"_s;
    QTest::newRow("list cut short, reset") << scripted(list, Framing::ContentLength, Drop::MidBodyReset, 24)
                                           << u"IncompleteBody"_s << u"Antwort unvollständig: 24 von 49 Byte"_s;
    QTest::newRow("chunked list cut short")
        << scripted(list, Framing::Chunked, Drop::MidBody, 30) << u"IncompleteBody"_s
        << u"Antwort unvollständig: Verbindung nach 30 Byte abgebrochen"_s;
}

void TestHttpClient::failures()
{
    QFETCH(ScriptedResponse, response);
    QFETCH(QString, errorClass);
    QFETCH(QString, errorText);
    // Qt silently repeats a request whose connection closed before any answer: script every attempt.
    const int attempts = response.drop == Drop::BeforeResponse ? 5 : 1;
    for (int i = 0; i < attempts; ++i)
        m_office->enqueue(u"fail"_s, response);
    HttpClient http;
    const HttpResult result = http.get(QUrl(u"https://acme.morvex.de/admin/?do=fail"_s));
    QVERIFY(!result.ok);
    QVERIFY(!result.cancelled);
    QCOMPARE(result.errorClass, errorClass);
    if (errorText.endsWith(u'…'))
        QVERIFY2(result.errorText.startsWith(errorText.chopped(1)) && result.errorText.size() >= errorText.size(),
                 qPrintable(result.errorText));
    else
        QCOMPARE(result.errorText, errorText);
    QVERIFY(result.body.isEmpty());
    if (response.status != 200) {
        QCOMPARE(result.httpStatus, response.status);
        QCOMPARE(result.header("X-Error-Message"), QByteArray("kaputt"));
    }
}

void TestHttpClient::redirectIsNotFollowed()
{
    m_office->enqueue(u"moved"_s,
                      ScriptedResponse{302, {{"Location", "https://acme.morvex.de/admin/?do=other"}}, {}, 0, {}});
    HttpClient http;
    const HttpResult result = http.get(QUrl(u"https://acme.morvex.de/admin/?do=moved"_s));
    QVERIFY(!result.ok);
    QCOMPARE(result.httpStatus, 302);
    QVERIFY(m_office->requests(u"other"_s).isEmpty());
}

void TestHttpClient::downloadFaults_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<ScriptedResponse>("response");
    QTest::addColumn<bool>("serverDown");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("errorClass");
    QTest::addColumn<QString>("errorText"); // the whole text, or its beginning when it ends in "…"

    const QByteArray pdf = pdfDocument();
    const QByteArray raw = QByteArrayLiteral("^XA^FO50,50^FDDHL 00340434161094000000^FS^XZ\r\n").repeated(400);
    const QString cutHalf = u"Antwort unvollständig: 20294 von 40588 Byte"_s;
    const QString cutConnection = u"Antwort unvollständig: Verbindung nach 20294 Byte abgebrochen"_s;
    const QString noEnd = u"PDF unvollständig: %%EOF fehlt"_s;
    const auto length = Framing::ContentLength;
    const auto chunked = Framing::Chunked;
    const auto closeDelimited = Framing::CloseDelimited;
    ScriptedResponse serverError = scripted("<html><body>Interner Serverfehler</body></html>", length);
    serverError.status = 500;
    ScriptedResponse stall = scripted(pdf, length);
    stall.stallAfterHeaders = true;

    // Complete answers, whatever their framing, replace the earlier file.
    QTest::newRow("length, complete") << true << scripted(pdf, length) << false << true << QString() << QString();
    QTest::newRow("chunked, complete") << true << scripted(pdf, chunked) << false << true << QString() << QString();
    QTest::newRow("close-delimited, complete")
        << true << scripted(pdf, closeDelimited) << false << true << QString() << QString();
    QTest::newRow("http, close-delimited, complete")
        << false << scripted(pdf, closeDelimited) << false << true << QString() << QString();
    QTest::newRow("raw text, length, complete")
        << true << scripted(raw, length) << false << true << QString() << QString();
    QTest::newRow("empty body") << true << scripted({}, length) << false << true << QString() << QString();

    // A declared length that is not reached fails, however the connection ended.
    QTest::newRow("length, cut, closed") << true << scripted(pdf, length, Drop::MidBody) << false << false
                                         << u"IncompleteBody"_s << cutHalf;
    QTest::newRow("length, cut, reset") << true << scripted(pdf, length, Drop::MidBodyReset) << false << false
                                        << u"IncompleteBody"_s << cutHalf;
    QTest::newRow("length, cut, TLS truncated")
        << true << scripted(pdf, length, Drop::MidBodyTlsTruncated) << false << false << u"IncompleteBody"_s << cutHalf;
    QTest::newRow("http, length, cut, reset")
        << false << scripted(pdf, length, Drop::MidBodyReset) << false << false << u"IncompleteBody"_s << cutHalf;
    QTest::newRow("raw text, length, cut")
        << true << scripted(raw, length, Drop::MidBody, 1000) << false << false << u"IncompleteBody"_s
        << u"Antwort unvollständig: 1000 von "_s + QString::number(raw.size()) + u" Byte"_s;

    // A chunked body without its last chunk fails.
    QTest::newRow("chunked, cut, closed")
        << true << scripted(pdf, chunked, Drop::MidBody) << false << false << u"IncompleteBody"_s << cutConnection;
    QTest::newRow("chunked, cut, reset") << true << scripted(pdf, chunked, Drop::MidBodyReset) << false << false
                                         << u"IncompleteBody"_s << cutConnection;
    QTest::newRow("chunked, cut, TLS truncated") << true << scripted(pdf, chunked, Drop::MidBodyTlsTruncated) << false
                                                 << false << u"IncompleteBody"_s << cutConnection;
    QTest::newRow("chunked, all data, no last chunk")
        << true << scripted(pdf, chunked, Drop::MidBody, pdf.size()) << false << false << u"IncompleteBody"_s
        << u"Antwort unvollständig: Verbindung nach 40588 Byte abgebrochen"_s;

    // Delimited by the close alone, a cut PDF is caught by its missing end marker, however the connection ended.
    QTest::newRow("close-delimited, cut, closed")
        << true << scripted(pdf, closeDelimited, Drop::MidBody) << false << false << u"IncompleteBody"_s << noEnd;
    QTest::newRow("close-delimited, cut, reset")
        << true << scripted(pdf, closeDelimited, Drop::MidBodyReset) << false << false << u"IncompleteBody"_s << noEnd;
    QTest::newRow("close-delimited, cut, TLS truncated")
        << true << scripted(pdf, closeDelimited, Drop::MidBodyTlsTruncated) << false << false << u"IncompleteBody"_s
        << noEnd;
    // Qt reads a reset like a close, so a whole body delimited by the close alone is taken as it arrived.
    QTest::newRow("close-delimited, whole, then reset")
        << true << scripted(pdf, closeDelimited, Drop::MidBodyReset, pdf.size()) << false << true << QString()
        << QString();

    // Nothing is written for an answer that is not a success, or that does not come.
    QTest::newRow("server error with body")
        << true << serverError << false << false << u"HttpStatusError"_s << u"HTTP/1.1 500 Internal Server Error"_s;
    QTest::newRow("stall after headers") << true << stall << false << false << u"IdleTimeout"_s
                                         << u"Keine Daten vom Server seit 0,4 s: Abfrage abgebrochen"_s;
    QTest::newRow("server down") << true << scripted(pdf, length) << true << false << u"SocketError"_s << u"…"_s;
}

void TestHttpClient::downloadFaults()
{
    QFETCH(bool, tls);
    QFETCH(ScriptedResponse, response);
    QFETCH(bool, serverDown);
    QFETCH(bool, ok);
    QFETCH(QString, errorClass);
    QFETCH(QString, errorText);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath(u"5001.pdf"_s);
    const QByteArray earlier = "%PDF-1.4\n% die frühere Ausgabe\n%%EOF\n";
    QVERIFY(writeFile(target, earlier));
    m_office->enqueue(u"doc"_s, response);
    m_office->setRefusing(serverDown);
    HttpClient::setIdleTimeoutMs(400);

    HttpClient http;
    const QString url = tls ? u"https://acme.morvex.de/admin/?do=doc"_s : u"http://acme.morvex.net/admin/?do=doc"_s;
    const HttpResult result = http.download(QUrl(url), target);

    QCOMPARE(result.ok, ok);
    QVERIFY(!result.cancelled);
    QCOMPARE(result.errorClass, errorClass);
    if (errorText.endsWith(u'…'))
        QVERIFY2(result.errorText.startsWith(errorText.chopped(1)) && result.errorText.size() >= errorText.size(),
                 qPrintable(result.errorText));
    else
        QCOMPARE(result.errorText, errorText);
    QVERIFY(result.body.isEmpty());
    QCOMPARE(readFile(target), ok ? response.body : earlier);
    QCOMPARE(result.bytesWritten, ok ? response.body.size() : 0);
    // Neither a temporary file nor anything else is left beside the target.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{u"5001.pdf"_s});
    QCOMPARE(m_office->requests(u"doc"_s).size(), serverDown ? 0 : 1);
}

void TestHttpClient::pdfEndMarker_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");

    const QByteArray head = "%PDF-1.7\n";
    const QByteArray filler(5000, 'p');
    QTest::newRow("marker, then whitespace") << head + filler + "%%EOF\r\n  \n" << true;
    QTest::newRow("marker at the very end") << head + filler + "%%EOF" << true;
    QTest::newRow("marker 1024 bytes before the end") << head + filler + "%%EOF" + QByteArray(1019, ' ') << true;
    QTest::newRow("marker 1025 bytes before the end") << head + filler + "%%EOF" + QByteArray(1020, ' ') << false;
    QTest::newRow("no marker") << head + filler << false;
    QTest::newRow("marker only in the middle") << head + "%%EOF\n" + filler << false;
    QTest::newRow("shorter than the window, without marker") << head + "1 0 obj" << false;
    QTest::newRow("not a PDF, without marker") << QByteArray("Lieferschein 5001\r\n") + filler << true;
    QTest::newRow("PDF signature not at the start") << " %PDF-1.4\n" + filler << true;
}

void TestHttpClient::pdfEndMarker()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    // The rule holds for bodies in memory and in files alike.
    m_office->enqueue(u"doc"_s, scripted(body, Framing::ContentLength));
    m_office->enqueue(u"doc"_s, scripted(body, Framing::ContentLength));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath(u"doc.pdf"_s);
    HttpClient http;
    const HttpResult downloaded = http.download(QUrl(u"https://acme.morvex.de/admin/?do=doc"_s), target);
    const HttpResult fetched = http.get(QUrl(u"https://acme.morvex.de/admin/?do=doc"_s));
    for (const HttpResult &result : {downloaded, fetched}) {
        QCOMPARE(result.ok, ok);
        QCOMPARE(result.errorClass, ok ? QString() : u"IncompleteBody"_s);
        QCOMPARE(result.errorText, ok ? QString() : u"PDF unvollständig: %%EOF fehlt"_s);
    }
    QCOMPARE(fetched.body, ok ? body : QByteArray());
    QCOMPARE(QFile::exists(target), ok);
    if (ok)
        QCOMPARE(readFile(target), body);
}

void TestHttpClient::uncreatableTarget()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath(u"fehlt/5001.pdf"_s);
    HttpClient http;
    const HttpResult result = http.download(QUrl(u"https://acme.morvex.de/admin/?do=doc"_s), target);
    QVERIFY(!result.ok);
    QCOMPARE(result.errorClass, u"FileError"_s);
    QVERIFY2(result.errorText.startsWith(u"Datei "_s + target + u" kann nicht angelegt werden: "_s),
             qPrintable(result.errorText));
    QVERIFY2(result.errorText.size() > (u"Datei "_s + target + u" kann nicht angelegt werden: "_s).size(),
             qPrintable(result.errorText));
    // Nothing is asked of the server for a file that cannot be kept.
    QVERIFY(m_office->requests().isEmpty());
}

void TestHttpClient::idleTimeout_data()
{
    QTest::addColumn<ScriptedResponse>("response");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");

    const QByteArray body = pdfDocument().left(1000) + "\n%%EOF\n";
    ScriptedResponse stall = scripted(body, Framing::ContentLength);
    stall.stallAfterHeaders = true;
    ScriptedResponse silentServer = scripted(body, Framing::ContentLength);
    silentServer.delayMs = 3000;
    ScriptedResponse trickle = scripted(body, Framing::ContentLength);
    trickle.trickleBytes = 101;
    trickle.trickleIntervalMs = 100;
    ScriptedResponse chunkedTrickle = trickle;
    chunkedTrickle.framing = Framing::Chunked;

    // With 300 ms of allowed silence: a stall ends soon after, a trickle with shorter gaps runs to its end
    // (10 pieces, one every 100 ms) although it takes far longer in all.
    QTest::newRow("stall after headers") << stall << false << 300 << 900;
    QTest::newRow("no answer at all") << silentServer << false << 300 << 900;
    QTest::newRow("trickle") << trickle << true << 900 << 5000;
    QTest::newRow("chunked trickle") << chunkedTrickle << true << 900 << 5000;
}

void TestHttpClient::idleTimeout()
{
    QFETCH(ScriptedResponse, response);
    QFETCH(bool, ok);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    HttpClient::setIdleTimeoutMs(300);
    m_office->enqueue(u"slow"_s, response);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath(u"slow.pdf"_s);

    HttpClient http;
    QElapsedTimer elapsed;
    elapsed.start();
    const HttpResult result = http.download(QUrl(u"https://acme.morvex.de/admin/?do=slow"_s), target);
    const qint64 ms = elapsed.elapsed();

    QCOMPARE(result.ok, ok);
    QVERIFY2(ms >= minMs && ms <= maxMs, qPrintable(QString::number(ms)));
    if (ok) {
        QCOMPARE(readFile(target), response.body);
    } else {
        QCOMPARE(result.errorClass, u"IdleTimeout"_s);
        QCOMPARE(result.errorText, u"Keine Daten vom Server seit 0,3 s: Abfrage abgebrochen"_s);
        QVERIFY(!result.cancelled);
        QVERIFY(!QFile::exists(target));
    }
}

void TestHttpClient::lowSpeedLimit_data()
{
    QTest::addColumn<int>("pieceBytes");
    QTest::addColumn<int>("bodyBytes");
    QTest::addColumn<bool>("ok");

    // One piece every 100 ms, a window of 500 ms: 50 bytes per window stay below the limit, 1500 are above it.
    QTest::newRow("trickle below the limit") << 10 << 4000 << false;
    QTest::newRow("slow but steady") << 300 << 6000 << true;
}

void TestHttpClient::lowSpeedLimit()
{
    QFETCH(int, pieceBytes);
    QFETCH(int, bodyBytes);
    QFETCH(bool, ok);
    // The silence between two pieces never reaches the idle timeout: only the low-speed limit can end a trickle.
    HttpClient::setIdleTimeoutMs(2000);
    HttpClient::setLowSpeedTimeMs(500);
    const QByteArray body = pdfDocument().left(bodyBytes - 7) + "\n%%EOF\n";
    ScriptedResponse slow = scripted(body, Framing::ContentLength);
    slow.trickleBytes = pieceBytes;
    slow.trickleIntervalMs = 100;
    m_office->enqueue(u"slow"_s, slow);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath(u"slow.pdf"_s);

    HttpClient http;
    QElapsedTimer elapsed;
    elapsed.start();
    const HttpResult result = http.download(QUrl(u"https://acme.morvex.de/admin/?do=slow"_s), target);
    const qint64 ms = elapsed.elapsed();
    HttpClient::setLowSpeedTimeMs(60000);

    QVERIFY2(result.ok == ok, qPrintable(result.cause()));
    if (ok) {
        QCOMPARE(readFile(target), body);
        return;
    }
    QVERIFY2(ms >= 450 && ms <= 1500, qPrintable(QString::number(ms)));
    QCOMPARE(result.errorClass, u"LowSpeed"_s);
    QCOMPARE(result.errorText, u"Weniger als 1024 Byte in 0,5 s vom Server: Abfrage abgebrochen"_s);
    QVERIFY(!result.cancelled);
    QVERIFY(!QFile::exists(target));
}

void TestHttpClient::oneTryIsOneRequest_data()
{
    QTest::addColumn<ScriptedResponse>("response");

    ScriptedResponse invalidStatus;
    invalidStatus.rawReply = "HTTP/1.1 abc Kaputt\r\nContent-Length: 0\r\n\r\n";
    ScriptedResponse noStatusLine;
    noStatusLine.rawReply = "<html>kein HTTP</html>\r\n\r\n";
    ScriptedResponse closedAtOnce;
    closedAtOnce.drop = Drop::BeforeResponse;
    QTest::newRow("invalid status line") << invalidStatus;
    QTest::newRow("no status line") << noStatusLine;
    QTest::newRow("closed before the answer") << closedAtOnce;
}

void TestHttpClient::oneTryIsOneRequest()
{
    QFETCH(ScriptedResponse, response);
    m_office->setHandler(u"broken"_s, [response](const testsupport::RecordedRequest &) { return response; });
    for (const QString &scheme : {u"https"_s, u"http"_s}) {
        m_office->clearRequests();
        HttpClient http;
        const HttpResult result = http.get(QUrl(scheme + u"://acme.morvex.de/admin/?do=broken"_s));
        QVERIFY(!result.ok);
        QVERIFY(!result.errorText.isEmpty());
        QTest::qWait(100);
        // Qt's HTTP channel sends a GET again by itself when the answer breaks off before a valid status line (up
        // to three times, with no switch to turn it off); one try becomes one request only with a transport of our
        // own. Kept here so that the count is watched: it fails the day it is one.
        QEXPECT_FAIL("", "Qt resends the request on its own", Continue);
        QCOMPARE(m_office->requests(u"broken"_s).size(), 1);
    }
}

void TestHttpClient::cancellation()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath(u"5001.pdf"_s);
    const QByteArray earlier = "%PDF-1.4\n% die frühere Ausgabe\n%%EOF\n";
    QVERIFY(writeFile(target, earlier));
    // The head arrives, then the server falls silent; the program closes meanwhile.
    ScriptedResponse stalled = scripted(pdfDocument(), Framing::ContentLength);
    stalled.stallAfterHeaders = true;
    m_office->enqueue(u"doc"_s, stalled);
    QTimer::singleShot(300, [] { Shutdown::request(); });

    HttpClient http;
    QElapsedTimer elapsed;
    elapsed.start();
    const HttpResult result = http.download(QUrl(u"https://acme.morvex.de/admin/?do=doc"_s), target);
    QVERIFY2(elapsed.elapsed() < 2000, qPrintable(QString::number(elapsed.elapsed())));
    QVERIFY(!result.ok);
    QVERIFY(result.cancelled);
    QCOMPARE(result.errorClass, u"Aborted"_s);
    QCOMPARE(readFile(target), earlier);
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"5001.pdf"_s});

    // Once closing, nothing more goes out.
    m_office->clearRequests();
    const HttpResult afterwards = http.download(QUrl(u"https://acme.morvex.de/admin/?do=doc"_s), target);
    QVERIFY(afterwards.cancelled);
    QCOMPARE(afterwards.errorClass, u"Aborted"_s);
    QVERIFY(http.get(QUrl(u"https://acme.morvex.de/admin/?do=doc"_s)).cancelled);
    QCOMPARE(readFile(target), earlier);
    QTest::qWait(50);
    QVERIFY(m_office->requests().isEmpty());
}

void TestHttpClient::streamsIntoFile()
{
    QByteArray document(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < document.size(); ++i)
        document[i] = char(i * 31 % 251);
    m_office->enqueue(u"doc"_s, ScriptedResponse{200, {}, document, 0, {}});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath(u"doc.bin"_s);
    HttpClient http;
    const HttpResult result = http.download(QUrl(u"https://acme.morvex.de/admin/?do=doc"_s), target);
    QVERIFY2(result.ok, qPrintable(result.errorText));
    QVERIFY(result.body.isEmpty());
    QCOMPARE(result.bytesWritten, document.size());
    QCOMPARE(readFile(target), document);
}

void TestHttpClient::largeDownloadKeepsMemoryFlat()
{
    constexpr qint64 size = 200 * 1024 * 1024;
    ScriptedResponse response;
    response.generatedSize = size;
    m_office->enqueue(u"big"_s, response);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath(u"big.bin"_s);

    const qint64 peakBefore = peakResidentKiB();
    QVERIFY(peakBefore > 0);
    HttpClient http;
    QElapsedTimer elapsed;
    elapsed.start();
    const HttpResult result = http.download(QUrl(u"https://files.morvex.de/admin/?do=big"_s), target);
    const qint64 ms = elapsed.elapsed();
    const qint64 peakAfter = peakResidentKiB();
    QVERIFY2(result.ok, qPrintable(result.errorText));
    QCOMPARE(result.bytesWritten, size);
    qInfo("200 MiB over TLS in %lld ms; peak resident %lld KiB before, %lld KiB after", ms, peakBefore, peakAfter);
    // Client, proxy and stand-in share this process: all of them together may grow by a few buffers only.
    // AddressSanitizer keeps freed memory in quarantine, so there the figure says nothing about the program.
    if (!kAddressSanitizer)
        QVERIFY2(peakAfter - peakBefore < 48 * 1024, qPrintable(QString::number(peakAfter - peakBefore)));

    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.size(), size);
    // Spot checks across the file: every piece is where the generator put it.
    for (qint64 offset : {qint64(0), size / 3, size / 2 + 12345, size - 4096}) {
        QVERIFY(file.seek(offset));
        QVERIFY(file.read(4096) == testsupport::StandInBackOffice::generatedChunk(offset, 4096));
    }
}

void TestHttpClient::untrustedCertificateFails()
{
    // Without the test CA the stand-in's certificate must be refused.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    const QSslConfiguration trusted = tls;
    tls.setCaCertificates(QSslConfiguration::systemCaCertificates());
    QSslConfiguration::setDefaultConfiguration(tls);
    HttpClient http;
    const HttpResult result = http.get(QUrl(u"https://acme.morvex.de/admin/?mtl=api"_s));
    QSslConfiguration::setDefaultConfiguration(trusted);
    QVERIFY(!result.ok);
    QCOMPARE(result.errorClass, u"TlsError"_s);
    // The log names the certificate's problem, not only that the handshake failed.
    const QString handshake = u"SSL handshake failed: "_s;
    QVERIFY2(result.errorText.startsWith(handshake) && result.errorText.size() > handshake.size() + 10,
             qPrintable(result.errorText));
    QVERIFY(m_office->requests(u"session_page"_s).isEmpty());
}

void TestHttpClient::eventLoopServedWhileWaiting()
{
    ScriptedResponse slow;
    slow.body = "late";
    slow.delayMs = 300;
    m_office->enqueue(u"slow"_s, slow);
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start(20);
    HttpClient http;
    const HttpResult result = http.get(QUrl(u"https://acme.morvex.de/admin/?do=slow"_s));
    QVERIFY(result.ok);
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
