// The blocking request helper against the stand-in back office, through the loopback proxy.
#include "server/http_client.h"
#include "support/stand_in_back_office.h"

#include <QSslConfiguration>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using testsupport::ScriptedResponse;

class TestHttpClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void requestHeaders();
    void failures_data();
    void failures();
    void redirectIsNotFollowed();
    void streamsIntoDevice();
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
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("drop");
    QTest::addColumn<QString>("errorClass");
    QTest::newRow("server error") << 500 << int(ScriptedResponse::Drop::None) << u"HttpStatusError"_s;
    QTest::newRow("not found") << 404 << int(ScriptedResponse::Drop::None) << u"HttpStatusError"_s;
    QTest::newRow("dropped before answer") << 200 << int(ScriptedResponse::Drop::BeforeResponse) << u"SocketError"_s;
    QTest::newRow("broken body") << 200 << int(ScriptedResponse::Drop::MidBody) << u"SocketError"_s;
}

void TestHttpClient::failures()
{
    QFETCH(int, status);
    QFETCH(int, drop);
    QFETCH(QString, errorClass);
    ScriptedResponse response;
    response.status = status;
    response.body = QByteArray(4096, 'x');
    response.headers = {{"X-Error-Message", "kaputt"}};
    response.drop = static_cast<ScriptedResponse::Drop>(drop);
    // Qt silently repeats a request whose connection closed before any answer: script every attempt.
    const int attempts = response.drop == ScriptedResponse::Drop::BeforeResponse ? 5 : 1;
    for (int i = 0; i < attempts; ++i)
        m_office->enqueue(u"fail"_s, response);
    HttpClient http;
    const HttpResult result = http.get(QUrl(u"http://acme.morvex.de/admin/?do=fail"_s));
    QVERIFY(!result.ok);
    QCOMPARE(result.errorClass, errorClass);
    QVERIFY(!result.errorText.isEmpty());
    QVERIFY(result.body.isEmpty());
    if (status != 200) {
        QCOMPARE(result.httpStatus, status);
        QCOMPARE(result.header("X-Error-Message"), QByteArray("kaputt"));
        QVERIFY(result.errorText.startsWith(u"HTTP/1.1 "_s + QString::number(status)));
    }
}

void TestHttpClient::redirectIsNotFollowed()
{
    m_office->enqueue(u"moved"_s, ScriptedResponse{302, {{"Location", "https://acme.morvex.de/admin/?do=other"}}, {}, 0, {}});
    HttpClient http;
    const HttpResult result = http.get(QUrl(u"https://acme.morvex.de/admin/?do=moved"_s));
    QVERIFY(!result.ok);
    QCOMPARE(result.httpStatus, 302);
    QVERIFY(m_office->requests(u"other"_s).isEmpty());
}

void TestHttpClient::streamsIntoDevice()
{
    QByteArray document(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < document.size(); ++i)
        document[i] = char(i * 31 % 251);
    m_office->enqueue(u"doc"_s, ScriptedResponse{200, {}, document, 0, {}});
    QTemporaryFile file;
    QVERIFY(file.open());
    HttpClient http;
    const HttpResult result = http.getInto(QUrl(u"https://acme.morvex.de/admin/?do=doc"_s), &file);
    QVERIFY2(result.ok, qPrintable(result.errorText));
    QVERIFY(result.body.isEmpty());
    QCOMPARE(result.bytesWritten, document.size());
    file.seek(0);
    QCOMPARE(file.readAll(), document);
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
