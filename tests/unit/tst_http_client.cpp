// The blocking request helper against the stand-in back office, through the loopback proxy.
#include "server/http_client.h"

#include "base/shutdown.h"
#include "support/sanitizers.h"
#include "support/stand_in_back_office.h"
#include "support/test_certificates.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>

#include <csignal>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

using testsupport::kAddressSanitizer;
using testsupport::ScriptedResponse;
using Drop = ScriptedResponse::Drop;
using Framing = ScriptedResponse::Framing;

// Makes the type known to Qt's meta-type system, so the _data functions can keep whole responses
// in a table column and the tests get them back by QFETCH. The macro has to stand outside every
// namespace.
Q_DECLARE_METATYPE(testsupport::ScriptedResponse)

namespace {

// A document as the back office sends it: 40588 bytes, ending the way PDF files end.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    // A short write counts as a failure too: the earlier file a test sets up must be there in
    // full, or a later comparison with it would mean nothing.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The size is fixed by arithmetic: 25 bytes of head and 7 bytes of end leave 40556 bytes of
// filler, 40588 in all. The tables depend on it, since half of it is the 20294 that appears in
// their expected error texts.
QByteArray pdfDocument()
{
    const QByteArray head = "%PDF-1.4\n% Rechnung 5001\n";
    const QByteArray end = "\n%%EOF\n";
    // The array starts without defined contents, so the loop below has to set every byte of it.
    QByteArray filler(40588 - head.size() - end.size(), Qt::Uninitialized);
    // Neighbouring bytes differ by 31 modulo 251 and so are never equal. The filler therefore
    // cannot contain "%%EOF" by chance, and a document cut in the middle really has no end marker.
    // The pattern repeats only every 251 bytes, which makes a misplaced block of a round size show
    // up in a comparison.
    for (qsizetype i = 0; i < filler.size(); ++i)
        filler[i] = static_cast<char>(i * 31 % 251);
    return head + filler + end;
}

// Builds a response from the parts that the tables vary; the other fields keep their defaults and
// are set by the caller where needed. With cutAt left at -1 the tables expect a mid-body drop at
// half the body: 20294 of 40588 bytes.
ScriptedResponse scripted(const QByteArray &body, Framing framing, Drop drop = Drop::None, qint64 cutAt = -1)
{
    ScriptedResponse response;
    response.body = body;
    response.framing = framing;
    response.drop = drop;
    response.cutAt = cutAt;
    return response;
}

// Returns a marker text instead of an empty array when the file cannot be opened. Otherwise a
// missing target would pass for the empty file that the "empty body" row expects.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Peak resident memory of this process so far, from the kernel's own account.
qint64 peakResidentKiB()
{
    QFile status(u"/proc/self/status"_s);
    // The caller checks that the value is above 0, so -1 makes the memory test fail visibly
    // instead of comparing two useless figures.
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The whole file is read at once because files under /proc report a size of 0. A line such as
    // "VmHWM:   51200 kB" loses its first 6 characters and its blanks, and the first word left
    // gives 51200. The figure is a high-water mark that does not fall when memory is freed.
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
    void unwritableTarget_data();
    void unwritableTarget();
    void idleTimeout_data();
    void idleTimeout();
    void lowSpeedLimit_data();
    void lowSpeedLimit();
    void oneTryIsOneRequest_data();
    void oneTryIsOneRequest();
    void cancellation();
    void endedRequestLeavesNothingForTheNext_data();
    void endedRequestLeavesNothingForTheNext();
    void requestInsideAnotherOnesLoop_data();
    void requestInsideAnotherOnesLoop();
    void keptStateAfterOutcome_data();
    void keptStateAfterOutcome();
    void everyRequestOnANewConnection_data();
    void everyRequestOnANewConnection();
    void connectionFailures_data();
    void connectionFailures();
    void streamsIntoFile();
    void largeDownloadKeepsMemoryFlat();
    void tlsFailures_data();
    void tlsFailures();
    void trustFollowsDefaultConfiguration();
    void trustChangeDropsKeptState();
    void eventLoopServedWhileWaiting();

private:
    // Made once in initTestCase() and used by every test. It runs in this same process, which is
    // why it counts in the memory test.
    std::unique_ptr<testsupport::StandInBackOffice> m_office;
};

void TestHttpClient::initTestCase()
{
    m_office = std::make_unique<testsupport::StandInBackOffice>();
    QVERIFY(m_office->isRunning());
    m_office->installAsApplicationProxy();
}

// Clears scripts that an earlier row queued but never used, for instance because its request
// failed before reaching the server. The list of proxy targets is not cleared here, so the tests
// that read proxyTargets() clear it themselves.
void TestHttpClient::init()
{
    m_office->clearScripts();
    m_office->clearRequests();
    // A transfer that hangs fails within seconds here instead of a minute.
    HttpClient::setIdleTimeoutMs(5000);
}

// Runs even when a check ended the test early, so refused connections, a requested shutdown and
// shortened idle timeouts cannot reach the next row. The low-speed time is not reset here;
// lowSpeedLimit() does that itself.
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
    // Asked for in lower case although the server sent it in mixed case: header names in HTTP do
    // not depend on case, and the lookup has to respect that.
    QCOMPARE(result.header("x-morvex-command"), QByteArray("RG=1"));
    const auto request = m_office->requests(u"ping"_s).first();
    QCOMPARE(request.header("User-Agent"), QByteArray("morvex Tool test"));
    // "identity" asks for the body without compression, so the bytes counted on arrival are the
    // bytes of the document itself and can be checked against its declared length.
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
    // The error answer carries a real body of 4096 bytes. That gives the check for an empty
    // result.body in failures() something to prove: the page is withheld, not merely absent.
    ScriptedResponse serverError = scripted(QByteArray(4096, 'x'), Framing::ContentLength);
    serverError.status = 500;
    serverError.headers = {{"X-Error-Message", "kaputt"}};
    // Copied after the header was set, so this row carries X-Error-Message as well. failures()
    // expects that header for every response whose status is not 200, and a new row with another
    // status needs it too.
    ScriptedResponse notFound = serverError;
    notFound.status = 404;
    QTest::newRow("server error") << serverError << u"HttpStatusError"_s << u"HTTP/1.1 500 Internal Server Error"_s;
    QTest::newRow("not found") << notFound << u"HttpStatusError"_s << u"HTTP/1.1 404 Not Found"_s;
    QTest::newRow("dropped before answer")
        << scripted(list, Framing::ContentLength, Drop::BeforeResponse) << u"SocketError"_s << u"Connection closed"_s;
    // The list is 10 numbers of 4 characters and 9 separators, 49 bytes in all. Cut after 20, the
    // text names both figures, since Content-Length announced the total.
    QTest::newRow("list cut short, closed") << scripted(list, Framing::ContentLength, Drop::MidBody, 20)
                                            << u"IncompleteBody"_s << u"Antwort unvollständig: 20 von 49 Byte"_s;
    QTest::newRow("list cut short, reset") << scripted(list, Framing::ContentLength, Drop::MidBodyReset, 24)
                                           << u"IncompleteBody"_s << u"Antwort unvollständig: 24 von 49 Byte"_s;
    // A chunked answer never announces its total, so the text can only say how many bytes came
    // before the connection ended.
    QTest::newRow("chunked list cut short")
        << scripted(list, Framing::Chunked, Drop::MidBody, 30) << u"IncompleteBody"_s
        << u"Antwort unvollständig: Verbindung nach 30 Byte abgebrochen"_s;
}

void TestHttpClient::failures()
{
    QFETCH(ScriptedResponse, response);
    QFETCH(QString, errorClass);
    QFETCH(QString, errorText);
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
    // Exactly one request: the helper reports the failure and does not try again on its own. A
    // repeat would use up an answer meant for a later request.
    QCOMPARE(m_office->requests(u"fail"_s).size(), 1);
    // For a status error the caller still gets the status and the headers, even though the body is
    // dropped. The row's response doubles as the expectation here.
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
    // This text does not begin like a PDF, so the end-marker rule does not apply to it and only
    // the framing decides whether it is complete. One line is 46 bytes, 400 of them make 18400.
    const QByteArray raw = QByteArrayLiteral("^XA^FO50,50^FDDHL 00340434161094000000^FS^XZ\r\n").repeated(400);
    const QString cutHalf = u"Antwort unvollständig: 20294 von 40588 Byte"_s;
    const QString cutConnection = u"Antwort unvollständig: Verbindung nach 20294 Byte abgebrochen"_s;
    const QString noEnd = u"PDF unvollständig: %%EOF fehlt"_s;
    // Three ways to mark the end of a body: a length announced in advance, a last empty chunk, or
    // just the closing of the connection. The rows below cross them with the ways a connection can
    // end.
    const auto length = Framing::ContentLength;
    const auto chunked = Framing::Chunked;
    const auto closeDelimited = Framing::CloseDelimited;
    ScriptedResponse serverError = scripted("<html><body>Interner Serverfehler</body></html>", length);
    serverError.status = 500;
    // The copy of the PDF response stalls instead of dropping, so the connection stays open and
    // only the idle timeout can end the request.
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
    // An empty answer with a declared length of 0 is complete. The earlier file is replaced by an
    // empty one, and bytesWritten is 0 although the download succeeded.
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
    // All 40588 bytes of the document have come, end marker included, yet the download fails. In
    // chunked framing only the closing empty chunk says that nothing is missing, and the content
    // is not taken as a substitute for it.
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
    // A reset reads like a close, so a whole body delimited by the close alone is taken as it arrived.
    QTest::newRow("close-delimited, whole, then reset")
        << true << scripted(pdf, closeDelimited, Drop::MidBodyReset, pdf.size()) << false << true << QString()
        << QString();

    // Nothing is written for an answer that is not a success, or that does not come.
    QTest::newRow("server error with body")
        << true << serverError << false << false << u"HttpStatusError"_s << u"HTTP/1.1 500 Internal Server Error"_s;
    // The 0,4 s in the text comes from the 400 ms that downloadFaults() sets; changing one means
    // changing the other.
    QTest::newRow("stall after headers") << true << stall << false << false << u"IdleTimeout"_s
                                         << u"Keine Daten vom Server seit 0,4 s: Abfrage abgebrochen"_s;
    // With "…" as the whole expectation the prefix is empty and the text only has to be at least
    // one character long. The row thus asks for some reason without fixing its words.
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
    // An earlier file lies at the target before each download. It shows both halves of the rule: a
    // success replaces it completely, a failure leaves it exactly as it was.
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
    // On failure not even a part of the new document may show. The next check covers the same
    // promise for bytesWritten, which counts only what ended up in the target, so 0 after a
    // download that broke off halfway.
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
    // Longer than the 1024 bytes that are searched at the end, so that nothing written before the
    // filler can fall into that window.
    const QByteArray filler(5000, 'p');
    QTest::newRow("marker, then whitespace") << head + filler + "%%EOF\r\n  \n" << true;
    QTest::newRow("marker at the very end") << head + filler + "%%EOF" << true;
    // The marker's own 5 bytes count: 5 + 1019 = 1024, so it begins exactly at the edge of the
    // window and is still found. With one blank more in the next row its first byte lies outside
    // and the document counts as cut.
    QTest::newRow("marker 1024 bytes before the end") << head + filler + "%%EOF" + QByteArray(1019, ' ') << true;
    QTest::newRow("marker 1025 bytes before the end") << head + filler + "%%EOF" + QByteArray(1020, ' ') << false;
    QTest::newRow("no marker") << head + filler << false;
    QTest::newRow("marker only in the middle") << head + "%%EOF\n" + filler << false;
    // The whole body is 16 bytes, far less than 1024. The search has to start at the beginning of
    // the body then, not at a position before it.
    QTest::newRow("shorter than the window, without marker") << head + "1 0 obj" << false;
    QTest::newRow("not a PDF, without marker") << QByteArray("Lieferschein 5001\r\n") + filler << true;
    // One blank before the signature is enough for the body not to be treated as a PDF: the
    // signature counts only at offset 0. Such a body passes without an end marker.
    QTest::newRow("PDF signature not at the start") << " %PDF-1.4\n" + filler << true;
}

void TestHttpClient::pdfEndMarker()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    // The rule holds for bodies in memory and in files alike.
    m_office->enqueue(u"doc"_s, scripted(body, Framing::ContentLength));
    // Each queued answer serves one request, so the same body is queued twice: first for the
    // download, then for the get().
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
    // There was no earlier file in this test, so after a refused document the target must not
    // exist at all.
    QCOMPARE(QFile::exists(target), ok);
    if (ok)
        QCOMPARE(readFile(target), body);
}

void TestHttpClient::uncreatableTarget()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The folder "fehlt" is never made, so no file can be created at this path. The failure has to
    // be noticed before the request goes out, not when the first bytes arrive.
    const QString target = folder.filePath(u"fehlt/5001.pdf"_s);
    HttpClient http;
    const HttpResult result = http.download(QUrl(u"https://acme.morvex.de/admin/?do=doc"_s), target);
    QVERIFY(!result.ok);
    QCOMPARE(result.errorClass, u"FileError"_s);
    QVERIFY2(result.errorText.startsWith(u"Datei "_s + target + u" kann nicht angelegt werden: "_s),
             qPrintable(result.errorText));
    // Longer than the fixed beginning means that a reason follows it, which the log needs to tell
    // one cause from another.
    QVERIFY2(result.errorText.size() > (u"Datei "_s + target + u" kann nicht angelegt werden: "_s).size(),
             qPrintable(result.errorText));
    // Nothing is asked of the server for a file that cannot be kept.
    QVERIFY(m_office->requests().isEmpty());
}

void TestHttpClient::unwritableTarget_data()
{
    QTest::addColumn<qint64>("bodySize");
    QTest::addColumn<qint64>("fileLimit");
    // A file size limit stands in for a full disk.
    QTest::newRow("small body, full at its end") << qint64(40000) << qint64(30000);
    QTest::newRow("large body, full part-way") << qint64(3 * 1024 * 1024) << qint64(600 * 1024);
}

void TestHttpClient::unwritableTarget()
{
    QFETCH(qint64, bodySize);
    QFETCH(qint64, fileLimit);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath(u"5001.pdf"_s);
    const QByteArray earlier = "%PDF-1.4\n% die frühere Ausgabe\n%%EOF\n";
    QVERIFY(writeFile(target, earlier));
    ScriptedResponse response;
    response.generatedSize = bodySize;
    m_office->enqueue(u"doc"_s, response);
    // Queued now but meant for the second download at the end of the test; answers under one name
    // are handed out in the order in which they were queued.
    m_office->enqueue(u"doc"_s, scripted(pdfDocument(), Framing::ContentLength));
    m_office->enqueue(u"warm"_s, scripted("warm", Framing::ContentLength));
    HttpClient http;
    // A successful request first, so that there is kept state which the failed download can drop.
    // Without it the comparison of the cache counter at the end would have no fixed starting
    // point.
    QVERIFY(http.get(QUrl(u"https://acme.morvex.de/admin/?do=warm"_s)).ok);
    const quint64 caches = HttpClient::sessionCachesMade();

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a file grows past the limit. Ignored, it turns into
    // an ordinary write error that the client can report. This has to happen before the limit is
    // lowered.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered and the hard one stays as it was, because a process without
    // privileges may raise its soft limit again only up to the hard one.
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(fileLimit);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const HttpResult result = http.download(QUrl(u"https://acme.morvex.de/admin/?do=doc"_s), target);
    // Restored before the first check: a failing check leaves the function at once, and the tight
    // limit would then stay in force for every file this process writes afterwards.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!result.ok);
    QCOMPARE(result.errorClass, u"FileError"_s);
    QVERIFY2(result.errorText.startsWith(u"Datei "_s), qPrintable(result.errorText));
    QVERIFY2(result.errorText.contains(u" kann nicht geschrieben werden: "_s), qPrintable(result.errorText));
    QCOMPARE(result.bytesWritten, 0);
    QCOMPARE(readFile(target), earlier);
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"5001.pdf"_s});
    QCOMPARE(m_office->requests(u"doc"_s).size(), 1);

    // The next download is stored whole, on state made anew.
    const HttpResult next = http.download(QUrl(u"https://acme.morvex.de/admin/?do=doc"_s), target);
    QVERIFY2(next.ok, qPrintable(next.cause()));
    QCOMPARE(readFile(target), pdfDocument());
    // The write error made the client give up its kept session cache, so this download had to make
    // one new cache, exactly one more than after the warm-up.
    QCOMPARE(HttpClient::sessionCachesMade(), caches + 1);
}

void TestHttpClient::idleTimeout_data()
{
    QTest::addColumn<ScriptedResponse>("response");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");

    // The first 1000 bytes begin like a PDF but no longer contain the end marker, so it is added
    // again; otherwise the trickle rows would fail as incomplete. The body is then 1007 bytes
    // long, 10 pieces of at most 101 bytes.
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
    // Ten pieces have nine gaps of 100 ms between them, which gives the lower bound of 900 ms.
    // That is three times the allowed silence, so a limit on the whole duration instead of the
    // silence would fail here.
    QTest::newRow("trickle") << trickle << true << 900 << 5000;
    QTest::newRow("chunked trickle") << chunkedTrickle << true << 900 << 5000;
}

void TestHttpClient::idleTimeout()
{
    QFETCH(ScriptedResponse, response);
    QFETCH(bool, ok);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    // Replaces the 5000 ms from init() for this row only; cleanup() sets it back. The rows' time
    // bounds and the "0,3 s" in the expected text follow from this value.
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
        // A timeout is not a cancellation: the cancelled flag is kept for the closing of the
        // program, so a caller can tell the two apart.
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
    // The marker with its line breaks is 7 bytes, so leaving out as many keeps the body at exactly
    // bodyBytes: 3993 + 7 = 4000.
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
    // Put back before the checks, since a failing check leaves the function and cleanup() does not
    // reset this setting.
    HttpClient::setLowSpeedTimeMs(60000);

    QVERIFY2(result.ok == ok, qPrintable(result.cause()));
    if (ok) {
        QCOMPARE(readFile(target), body);
        return;
    }
    // The lower bound lies a little under the window of 500 ms to allow for timer tolerance. The
    // upper one is far below the 40 seconds of the whole trickle.
    QVERIFY2(ms >= 450 && ms <= 1500, qPrintable(QString::number(ms)));
    QCOMPARE(result.errorClass, u"LowSpeed"_s);
    QCOMPARE(result.errorText, u"Weniger als 1024 Byte in 0,5 s vom Server: Abfrage abgebrochen"_s);
    QVERIFY(!result.cancelled);
    QVERIFY(!QFile::exists(target));
}

void TestHttpClient::oneTryIsOneRequest_data()
{
    QTest::addColumn<ScriptedResponse>("response");
    QTest::addColumn<bool>("serverDown");

    const QByteArray pdf = pdfDocument();
    ScriptedResponse invalidStatus;
    // Raw replies go around the normal building of an answer, so the client meets something that
    // is not valid HTTP. Such a reply has to end in an error as well, not in a second attempt.
    invalidStatus.rawReply = "HTTP/1.1 abc Kaputt\r\nContent-Length: 0\r\n\r\n";
    ScriptedResponse noStatusLine;
    noStatusLine.rawReply = "<html>kein HTTP</html>\r\n\r\n";
    ScriptedResponse serverError = scripted("kaputt", Framing::ContentLength);
    serverError.status = 503;
    ScriptedResponse stall = scripted(pdf, Framing::ContentLength);
    stall.stallAfterHeaders = true;
    ScriptedResponse silent = scripted(pdf, Framing::ContentLength);
    // The delay of 1000 ms is longer than the 300 ms of silence that the test allows, so the
    // client gives up before this answer comes.
    silent.delayMs = 1000;
    QTest::newRow("invalid status line") << invalidStatus << false;
    QTest::newRow("no status line") << noStatusLine << false;
    QTest::newRow("closed before the answer") << scripted(pdf, Framing::ContentLength, Drop::BeforeResponse) << false;
    QTest::newRow("cut, closed") << scripted(pdf, Framing::ContentLength, Drop::MidBody) << false;
    QTest::newRow("cut, reset") << scripted(pdf, Framing::ContentLength, Drop::MidBodyReset) << false;
    QTest::newRow("cut, TLS truncated") << scripted(pdf, Framing::ContentLength, Drop::MidBodyTlsTruncated) << false;
    QTest::newRow("chunked, cut") << scripted(pdf, Framing::Chunked, Drop::MidBody) << false;
    QTest::newRow("server error") << serverError << false;
    QTest::newRow("stall after headers") << stall << false;
    QTest::newRow("no answer at all") << silent << false;
    QTest::newRow("server down") << scripted(pdf, Framing::ContentLength) << true;
}

void TestHttpClient::oneTryIsOneRequest()
{
    QFETCH(ScriptedResponse, response);
    QFETCH(bool, serverDown);
    HttpClient::setIdleTimeoutMs(300);
    // A handler instead of one queued answer: a request sent a second time would meet the same
    // broken response and be counted, whereas a queue of one would be used up by then.
    m_office->setHandler(u"broken"_s, [response](const testsupport::RecordedRequest &) { return response; });
    m_office->setRefusing(serverDown);
    for (const QString &scheme : {u"https"_s, u"http"_s}) {
        m_office->clearRequests();
        m_office->clearProxyTargets();
        HttpClient http;
        const HttpResult result = http.get(QUrl(scheme + u"://acme.morvex.de/admin/?do=broken"_s));
        QVERIFY(!result.ok);
        QVERIFY(!result.errorText.isEmpty());
        // Time for a request sent again behind the caller's back to arrive.
        QTest::qWait(100);
        // The proxy's count holds even when the server refuses, because the attempt has passed
        // through the proxy by then. It therefore also reveals a connection tried again without
        // any HTTP request reaching the server.
        QCOMPARE(m_office->proxyTargets().size(), 1);
        QCOMPARE(m_office->requests(u"broken"_s).size(), serverDown ? 0 : 1);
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
    // The timer fires inside the event loop that download() runs while it waits. At 300 ms it
    // comes well before the idle timeout of 5000 ms from init(), so the outcome can only be the
    // cancellation.
    QTimer::singleShot(300, [] { Shutdown::request(); });

    HttpClient http;
    QElapsedTimer elapsed;
    elapsed.start();
    const HttpResult result = http.download(QUrl(u"https://acme.morvex.de/admin/?do=doc"_s), target);
    // Below the idle timeout by a wide margin, which proves that the shutdown ended the request
    // and not the silence.
    QVERIFY2(elapsed.elapsed() < 2000, qPrintable(QString::number(elapsed.elapsed())));
    QVERIFY(!result.ok);
    QVERIFY(result.cancelled);
    QCOMPARE(result.errorClass, u"Aborted"_s);
    QCOMPARE(readFile(target), earlier);
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"5001.pdf"_s});

    // Once closing, nothing more goes out.
    m_office->clearRequests();
    // The shutdown request still stands here, as only cleanup() resets it. Both kinds of request
    // have to come back as cancelled and must not touch the target.
    const HttpResult afterwards = http.download(QUrl(u"https://acme.morvex.de/admin/?do=doc"_s), target);
    QVERIFY(afterwards.cancelled);
    QCOMPARE(afterwards.errorClass, u"Aborted"_s);
    QVERIFY(http.get(QUrl(u"https://acme.morvex.de/admin/?do=doc"_s)).cancelled);
    QCOMPARE(readFile(target), earlier);
    QTest::qWait(50);
    QVERIFY(m_office->requests().isEmpty());
}

void TestHttpClient::endedRequestLeavesNothingForTheNext_data()
{
    QTest::addColumn<bool>("closing");
    QTest::newRow("program closing") << true;
    QTest::newRow("server fell silent") << false;
}

void TestHttpClient::endedRequestLeavesNothingForTheNext()
{
    QFETCH(bool, closing);
    // The head and half the body arrive, then the server falls silent.
    ScriptedResponse stalled = scripted(pdfDocument(), Framing::ContentLength);
    stalled.stallAfterHeaders = true;
    m_office->enqueue(u"doc"_s, stalled);
    m_office->enqueue(u"next"_s, scripted("5001|5002", Framing::ContentLength));
    // The silence limit of 300 ms decides the second row. In the first one the shutdown comes
    // earlier, after 100 ms, so each row has one clear cause.
    HttpClient::setIdleTimeoutMs(300);
    if (closing)
        QTimer::singleShot(100, [] { Shutdown::request(); });
    HttpClient http;
    const HttpResult ended = http.get(QUrl(u"https://acme.morvex.de/admin/?do=doc"_s));
    QVERIFY(!ended.ok);
    QCOMPARE(ended.cancelled, closing);
    QCOMPARE(ended.errorClass, closing ? u"Aborted"_s : u"IdleTimeout"_s);
    QVERIFY(ended.body.isEmpty());
    // Without this the follow-up requests would be cancelled straight away in the row where the
    // program was closing.
    Shutdown::resetForTests();

    // The same client and a new one each get their own answer, whole, from one request each.
    m_office->enqueue(u"next"_s, scripted("5003", Framing::ContentLength));
    HttpClient other;
    for (auto [client, body] : {std::pair{&http, QByteArray("5001|5002")}, std::pair{&other, QByteArray("5003")}}) {
        const HttpResult next = client->get(QUrl(u"https://acme.morvex.de/admin/?do=next"_s));
        QVERIFY2(next.ok, qPrintable(next.cause()));
        QCOMPARE(next.body, body);
    }
    QCOMPARE(m_office->requests(u"doc"_s).size(), 1);
    QCOMPARE(m_office->requests(u"next"_s).size(), 2);
}

void TestHttpClient::requestInsideAnotherOnesLoop_data()
{
    QTest::addColumn<QString>("innerScheme");
    QTest::addColumn<bool>("innerFails");
    QTest::newRow("plain http inside https") << u"http"_s << false;
    QTest::newRow("https inside https") << u"https"_s << false;
    QTest::newRow("failing https inside https") << u"https"_s << true;
}

void TestHttpClient::requestInsideAnotherOnesLoop()
{
    QFETCH(QString, innerScheme);
    QFETCH(bool, innerFails);
    // One set of handles kept: a failure drops everything, the success after it leaves its set.
    ScriptedResponse refused = scripted("kaputt", Framing::ContentLength);
    refused.status = 500;
    m_office->enqueue(u"warm"_s, refused);
    m_office->enqueue(u"warm"_s, scripted("warm", Framing::ContentLength));
    // Two throwaway clients are enough, since the kept state belongs to the process and not to a
    // client object. Whatever earlier tests left behind, after this pair exactly one set of
    // handles is available.
    QVERIFY(!HttpClient().get(QUrl(u"https://acme.morvex.de/admin/?do=warm"_s)).ok);
    QVERIFY(HttpClient().get(QUrl(u"https://acme.morvex.de/admin/?do=warm"_s)).ok);

    // A handler that runs while the outer request waits makes a request of its own, which ends first.
    ScriptedResponse slow = scripted("outer", Framing::ContentLength);
    // 400 ms leave the inner request, which starts after 50 ms, time to begin and end while the
    // outer one is still waiting for its answer.
    slow.delayMs = 400;
    m_office->enqueue(u"slow"_s, slow);
    ScriptedResponse fast = scripted("inner", Framing::Chunked);
    if (innerFails)
        fast.drop = Drop::MidBodyReset;
    m_office->enqueue(u"fast"_s, fast);
    const quint64 handlesBefore = HttpClient::handleSetsMade();
    HttpResult inner;
    bool innerDone = false;
    QTimer::singleShot(50, [&] {
        HttpClient http;
        inner = http.get(QUrl(innerScheme + u"://acme.morvex.de/admin/?do=fast"_s));
        innerDone = true;
    });
    HttpClient http;
    const HttpResult outer = http.get(QUrl(u"https://acme.morvex.de/admin/?do=slow"_s));
    // Checked first: if the event loop had not run during the outer request, the inner one would
    // not have happened and the comparisons below would say nothing.
    QVERIFY(innerDone);
    QCOMPARE(inner.ok, !innerFails);
    QCOMPARE(inner.body, innerFails ? QByteArray() : QByteArray("inner"));
    if (innerFails)
        QCOMPARE(inner.errorClass, u"IncompleteBody"_s);
    // The outer request took the kept handles, the inner one needed a set of its own.
    QCOMPARE(HttpClient::handleSetsMade(), handlesBefore + 1);
    // However the inner one ended, the outer one finishes on its own handles.
    QVERIFY2(outer.ok, qPrintable(outer.cause()));
    QCOMPARE(outer.body, QByteArray("outer"));

    // Both sets are kept when both succeeded: two requests at once again need no new one. After the inner failure
    // nothing is kept, not even the outer one's handles, which share the dropped cache.
    const quint64 handlesAfter = HttpClient::handleSetsMade();
    const quint64 cachesAfter = HttpClient::sessionCachesMade();
    m_office->enqueue(u"slow"_s, slow);
    m_office->enqueue(u"fast"_s, scripted("inner again", Framing::Chunked));
    innerDone = false;
    QTimer::singleShot(50, [&] {
        inner = HttpClient().get(QUrl(u"https://acme.morvex.de/admin/?do=fast"_s));
        innerDone = true;
    });
    const HttpResult again = http.get(QUrl(u"https://acme.morvex.de/admin/?do=slow"_s));
    QVERIFY(innerDone);
    QVERIFY2(inner.ok && again.ok, qPrintable(inner.cause() + again.cause()));
    QCOMPARE(inner.body, QByteArray("inner again"));
    // After an inner failure both requests of the second round need new handles but share one new
    // cache, hence 2 and 1. After two successes both sets were kept and both counters stand still.
    QCOMPARE(HttpClient::handleSetsMade(), handlesAfter + (innerFails ? 2 : 0));
    QCOMPARE(HttpClient::sessionCachesMade(), cachesAfter + (innerFails ? 1 : 0));
}

void TestHttpClient::keptStateAfterOutcome_data()
{
    QTest::addColumn<ScriptedResponse>("response");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("errorClass");
    QTest::addColumn<QString>("errorText");

    const QByteArray list = "5001|5002|5003|5004|5005|5006|5007|5008|5009|5010";
    ScriptedResponse serverError = scripted("kaputt", Framing::ContentLength);
    serverError.status = 500;
    ScriptedResponse stall = scripted(pdfDocument(), Framing::ContentLength);
    stall.stallAfterHeaders = true;
    QTest::newRow("success") << scripted(list, Framing::ContentLength) << false << true << QString() << QString();
    QTest::newRow("server error") << serverError << false << false << u"HttpStatusError"_s
                                  << u"HTTP/1.1 500 Internal Server Error"_s;
    QTest::newRow("reset mid-body") << scripted(list, Framing::ContentLength, Drop::MidBodyReset, 24) << false << false
                                    << u"IncompleteBody"_s << u"Antwort unvollständig: 24 von 49 Byte"_s;
    QTest::newRow("chunked, reset mid-body")
        << scripted(list, Framing::Chunked, Drop::MidBodyReset, 30) << false << false << u"IncompleteBody"_s
        << u"Antwort unvollständig: Verbindung nach 30 Byte abgebrochen"_s;
    QTest::newRow("closed before the answer") << scripted(list, Framing::ContentLength, Drop::BeforeResponse) << false
                                              << false << u"SocketError"_s << u"Connection closed"_s;
    QTest::newRow("server fell silent") << stall << false << false << u"IdleTimeout"_s
                                        << u"Keine Daten vom Server seit 0,3 s: Abfrage abgebrochen"_s;
    // The same stalled response as in the row before; only the shutdown after 100 ms, ahead of the
    // 300 ms of silence, turns the timeout into a cancellation.
    QTest::newRow("cancelled") << stall << true << false << u"Aborted"_s << u"Abfrage abgebrochen"_s;
}

void TestHttpClient::keptStateAfterOutcome()
{
    // A request on handles kept from the one before reports its own outcome by its own cause; only a success
    // leaves anything for the next request, which then gets its own answer, whole, on a connection of its own.
    QFETCH(ScriptedResponse, response);
    QFETCH(bool, cancel);
    QFETCH(bool, ok);
    QFETCH(QString, errorClass);
    QFETCH(QString, errorText);
    HttpClient::setIdleTimeoutMs(300);
    HttpClient http;
    m_office->enqueue(u"warm"_s, scripted("warm", Framing::ContentLength));
    // Leaves one set of handles and one cache behind. The request under test has to run on these,
    // which the unchanged counters confirm after it.
    QVERIFY(http.get(QUrl(u"https://acme.morvex.de/admin/?do=warm"_s)).ok);
    const quint64 handles = HttpClient::handleSetsMade();
    const quint64 caches = HttpClient::sessionCachesMade();
    m_office->clearRequests();
    m_office->clearProxyTargets();

    m_office->enqueue(u"outcome"_s, response);
    if (cancel)
        QTimer::singleShot(100, [] { Shutdown::request(); });
    const HttpResult outcome = http.get(QUrl(u"https://acme.morvex.de/admin/?do=outcome"_s));
    QCOMPARE(outcome.ok, ok);
    QCOMPARE(outcome.cancelled, cancel);
    QCOMPARE(outcome.errorClass, errorClass);
    QCOMPARE(outcome.errorText, errorText);
    // It ran on the kept handles.
    QCOMPARE(HttpClient::handleSetsMade(), handles);
    QCOMPARE(HttpClient::sessionCachesMade(), caches);
    // Needed by the cancelled row, where the next request would otherwise end as cancelled before
    // it was sent.
    Shutdown::resetForTests();

    m_office->enqueue(u"next"_s, scripted("5011|5012", Framing::ContentLength));
    const HttpResult next = http.get(QUrl(u"https://acme.morvex.de/admin/?do=next"_s));
    QVERIFY2(next.ok, qPrintable(next.cause()));
    QCOMPARE(next.body, QByteArray("5011|5012"));
    // A success leaves its handles for the next request, so the counter stays. After each failure
    // they are dropped and one new set is made, and the same goes for the cache.
    QCOMPARE(HttpClient::handleSetsMade(), handles + (ok ? 0 : 1));
    QCOMPARE(HttpClient::sessionCachesMade(), caches + (ok ? 0 : 1));
    QCOMPARE(m_office->requests(u"outcome"_s).size(), 1);
    QCOMPARE(m_office->requests(u"next"_s).size(), 1);
    QCOMPARE(m_office->requests(u"next"_s).first().header("Connection").toLower(), QByteArray("close"));
    // Two entries for two requests: even where the handles were kept, the second request opened a
    // connection of its own.
    QCOMPARE(m_office->proxyTargets(), QStringList(2, u"acme.morvex.de:443"_s));
}

void TestHttpClient::everyRequestOnANewConnection_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("target");
    QTest::newRow("https") << u"https"_s << u"acme.morvex.de:443"_s;
    QTest::newRow("http") << u"http"_s << u"acme.morvex.de:80"_s;
}

void TestHttpClient::everyRequestOnANewConnection()
{
    // Kept handles keep no connection: every request, from one client or several, is one request on a connection
    // of its own that it closes.
    QFETCH(QString, scheme);
    QFETCH(QString, target);
    m_office->clearProxyTargets();
    HttpClient one;
    // Earlier tests may or may not have left a set of handles, depending on how their last request
    // ended. That is why the check after the loop allows one new set instead of demanding an exact
    // number.
    const quint64 handles = HttpClient::handleSetsMade();
    for (int i = 0; i < 6; ++i) {
        m_office->enqueue(u"ping"_s, scripted(QByteArray::number(i), Framing::ContentLength));
        HttpClient other;
        // Even rounds use the client that lives through the whole loop, odd ones a client made for
        // that round alone. Both have to draw on the same kept handles.
        HttpClient &http = i % 2 == 0 ? one : other;
        const HttpResult result = http.get(QUrl(scheme + u"://acme.morvex.de/admin/?do=ping"_s));
        QVERIFY2(result.ok, qPrintable(result.cause()));
        QCOMPARE(result.body, QByteArray::number(i));
    }
    // One set of handles at most for all of them: the one left from before is taken again each time.
    QVERIFY2(HttpClient::handleSetsMade() <= handles + 1, qPrintable(QString::number(HttpClient::handleSetsMade())));
    QCOMPARE(m_office->proxyTargets(), QStringList(6, target));
    const QList<testsupport::RecordedRequest> requests = m_office->requests(u"ping"_s);
    QCOMPARE(requests.size(), 6);
    for (const testsupport::RecordedRequest &request : requests) {
        QCOMPARE(request.header("Connection").toLower(), QByteArray("close"));
        QCOMPARE(request.tls, scheme == u"https");
    }
}

void TestHttpClient::connectionFailures_data()
{
    QTest::addColumn<QString>("url");   // "<tls>" stands for the stand-in's HTTPS port on 127.0.0.1
    QTest::addColumn<QString>("proxy"); // "stand-in", "none" or "down"
    QTest::addColumn<bool>("serverDown");
    QTest::addColumn<QString>("errorClass"); // empty: the request succeeds
    QTest::addColumn<QString>("errorText");

    const QString https = u"https://acme.morvex.de/admin/?do=ping"_s;
    QTest::newRow("server down, through the proxy")
        << https << u"stand-in"_s << true << u"SocketError"_s << u"Connection refused"_s;
    // For plain HTTP the proxy passes the request on itself and answers 503 when it cannot reach
    // the server, so the client sees an ordinary HTTP error. With https the proxy only opens a
    // tunnel, and its failure is reported as a socket error.
    QTest::newRow("plain http, server down, through the proxy")
        << u"http://acme.morvex.de/admin/?do=ping"_s << u"stand-in"_s << true << u"HttpStatusError"_s
        << u"HTTP/1.1 503 Service Unavailable"_s;
    QTest::newRow("proxy down") << https << u"down"_s << false << u"ProxyError"_s << u"Proxy connection refused"_s;
    QTest::newRow("no proxy, port closed")
        << u"https://127.0.0.1:1/admin/?do=ping"_s << u"none"_s << false << u"SocketError"_s << u"Connection refused"_s;
    // Qt's proxy settings are the only ones: a proxy named in the environment is not used.
    QTest::newRow("no proxy, direct") << u"https://127.0.0.1:<tls>/admin/?do=ping"_s << u"none"_s << false << QString()
                                      << QString();
}

void TestHttpClient::connectionFailures()
{
    QFETCH(QString, url);
    QFETCH(QString, proxy);
    QFETCH(bool, serverDown);
    QFETCH(QString, errorClass);
    QFETCH(QString, errorText);
    m_office->enqueue(u"ping"_s, scripted("pong", Framing::ContentLength));
    m_office->setRefusing(serverDown);
    const QNetworkProxy standIn = QNetworkProxy::applicationProxy();
    if (proxy == u"none")
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    else if (proxy == u"down")
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, 1));
    const QByteArray environment = qgetenv("https_proxy");
    // This variable is read by many HTTP libraries. It names a port where nothing listens, so a
    // client that obeyed it would fail in the row that connects directly and is expected to
    // succeed.
    qputenv("https_proxy", "http://127.0.0.1:1");

    HttpClient http;
    const HttpResult result = http.get(QUrl(url.replace(u"<tls>"_s, QString::number(m_office->tlsPort()))));
    // The proxy and the environment are restored before the checks, because a failing check would
    // skip whatever follows it.
    QNetworkProxy::setApplicationProxy(standIn);
    qputenv("https_proxy", environment);
    QCOMPARE(result.ok, errorClass.isEmpty());
    QCOMPARE(result.errorClass, errorClass);
    QCOMPARE(result.errorText, errorText);
    if (result.ok)
        QCOMPARE(result.body, QByteArray("pong"));
}

void TestHttpClient::streamsIntoFile()
{
    // The odd 17 bytes keep the size from being a multiple of any usual buffer, so the last piece
    // is a short one and has to be written out too. The data begins with a zero byte, so the
    // end-marker rule does not apply.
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
    // A download leaves the content in the file only. The result reports its size through
    // bytesWritten and keeps body empty.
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

void TestHttpClient::tlsFailures_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("withoutTestCa");
    QTest::addColumn<QString>("errorText");

    // The log names the certificate's problem, not only that the handshake failed.
    QTest::newRow("untrusted CA")
        << u"acme.morvex.de"_s << true
        << u"SSL handshake failed: The issuer certificate of a locally looked up certificate could not be found"_s;
    QTest::newRow("host name not in the certificate")
        << u"acme.example.com"_s << false
        << u"SSL handshake failed: The host name did not match any of the valid hosts for this certificate"_s;
}

void TestHttpClient::tlsFailures()
{
    QFETCH(QString, host);
    QFETCH(bool, withoutTestCa);
    QFETCH(QString, errorText);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Copied before the list is changed below; it brings the test CA back for the tests that
    // follow.
    const QSslConfiguration trusted = tls;
    if (withoutTestCa) {
        // The system's certificates, but not the test CA that signed the stand-in's.
        tls.setCaCertificates(QSslConfiguration::systemCaCertificates());
        QSslConfiguration::setDefaultConfiguration(tls);
    }
    HttpClient http;
    const HttpResult result = http.get(QUrl(u"https://"_s + host + u"/admin/?mtl=api"_s));
    QSslConfiguration::setDefaultConfiguration(trusted);
    QVERIFY(!result.ok);
    QCOMPARE(result.errorClass, u"TlsError"_s);
    QCOMPARE(result.errorText, errorText);
    // The handshake comes before the HTTP request, so a server that failed it must not have been
    // asked for anything.
    QVERIFY(m_office->requests(u"session_page"_s).isEmpty());
}

void TestHttpClient::trustFollowsDefaultConfiguration()
{
    // Each request trusts what the default configuration lists at that moment, however often it changes.
    const QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    QSslConfiguration withdrawn = trusted;
    QList<QSslCertificate> cas = trusted.caCertificates();
    // Exactly one entry has to go. If the test CA were not in the list, both configurations would
    // be the same and the test would prove nothing.
    QVERIFY(cas.removeAll(m_office->caCertificate()) == 1);
    withdrawn.setCaCertificates(cas);
    HttpClient http;
    std::optional<bool> before;
    // The order covers every change: trusted twice in a row, then away and back twice. Four of the
    // six requests succeed, which is the number the server has recorded at the end.
    for (bool withCa : {true, true, false, true, false, true}) {
        QSslConfiguration::setDefaultConfiguration(withCa ? trusted : withdrawn);
        m_office->enqueue(u"ping"_s, scripted("pong", Framing::ContentLength));
        const quint64 caches = HttpClient::sessionCachesMade();
        const HttpResult result = http.get(QUrl(u"https://acme.morvex.de/admin/?do=ping"_s));
        QSslConfiguration::setDefaultConfiguration(trusted);
        QCOMPARE(result.ok, withCa);
        QCOMPARE(result.errorClass, withCa ? QString() : u"TlsError"_s);
        // Two successes under the same list share what is kept; a request after one under the other list (which
        // failed, too) starts from nothing.
        if (before)
            QCOMPARE(HttpClient::sessionCachesMade(), caches + (*before && withCa ? 0 : 1));
        before = withCa;
        // A request that fails in the handshake never takes its queued answer. Clearing the queue
        // keeps it from being left over for the next round.
        m_office->clearScripts();
    }
    QCOMPARE(m_office->requests(u"ping"_s).size(), 4);
}

void TestHttpClient::trustChangeDropsKeptState()
{
    // A TLS session resumed from the cache skips the certificate check, so the cache filled under one list of
    // trusted certificates must not outlive it, even when every request succeeds.
    const QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    QSslConfiguration widened = trusted;
    // Another list that still holds the test CA.
    widened.addCaCertificate(testsupport::testCertificates().server);
    QVERIFY(widened.caCertificates() != trusted.caCertificates());
    HttpClient http;
    m_office->enqueue(u"ping"_s, scripted("pong", Framing::ContentLength));
    QVERIFY(http.get(QUrl(u"https://acme.morvex.de/admin/?do=ping"_s)).ok);
    QList<QSslCertificate> previous = trusted.caCertificates();
    // After the warm-up under the first list the changes are 0, 1, 0, 1: same list, other list,
    // same again, and back. Handles and cache are renewed together, and with the warm-up the
    // server sees 5 requests.
    for (const QSslConfiguration &configuration : {trusted, widened, widened, trusted}) {
        QSslConfiguration::setDefaultConfiguration(configuration);
        const quint64 caches = HttpClient::sessionCachesMade();
        const quint64 handles = HttpClient::handleSetsMade();
        m_office->enqueue(u"ping"_s, scripted("pong", Framing::ContentLength));
        const HttpResult result = http.get(QUrl(u"https://acme.morvex.de/admin/?do=ping"_s));
        // Going back to the original list between requests must not count as a change: what
        // matters is the list in force when a request starts, which is why "previous" holds the
        // one used last.
        QSslConfiguration::setDefaultConfiguration(trusted);
        QVERIFY2(result.ok, qPrintable(result.cause()));
        const int changed = configuration.caCertificates() != previous ? 1 : 0;
        previous = configuration.caCertificates();
        QCOMPARE(HttpClient::sessionCachesMade(), caches + changed);
        QCOMPARE(HttpClient::handleSetsMade(), handles + changed);
    }
    QCOMPARE(m_office->requests(u"ping"_s).size(), 5);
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
    // In 300 ms a timer of 20 ms can fire about 15 times. Five are enough to show that the loop
    // runs while get() waits, with room for a slow machine; a call that blocked the thread would
    // leave the count at 0.
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
}

// Provides a main() with a QCoreApplication, which the event loop, timers and network classes
// need, but without a display. The .moc file is included below because the class with Q_OBJECT is
// defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
