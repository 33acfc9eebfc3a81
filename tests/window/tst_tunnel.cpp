// The tunnel against the stand-in back office's WebSocket endpoint: connecting, the back-off, the commands the back
// office pushes, the realtime scanner page and the log upload.
#include "window_fixture.h"

#include "app/station_tray.h"
#include "app/status_strip.h"

#include "services/dialogs.h"
#include "support/rendered_pdf.h"
#include "support/test_spooler.h"
#include "tunnel/realtime_page.h"
#include "tunnel/tunnel.h"
#include "tunnel/tunnel_client.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;
using testsupport::TunnelAcceptance;

namespace {

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A small document of its own for each order, so that the printed jobs tell the orders apart.
QByteArray orderPdf(const QString &order)
{
    return "%PDF-1.4\n% label " + order.toUtf8() + "\n" + QByteArray(2048, 'l') + "\n%%EOF\n";
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

class TestTunnel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void connects_data();
    void connects();
    void certificateNotForTheHostNeverConnects();
    void backOffAfterDrops();
    void refusedSessionRenewedByPeriodicCheck();
    void errorOnOpenConnectionShowsOneBox();
    void tickingOffClosesAndOnReopens();

    void configReply();
    void documents_data();
    void documents();
    void documentNumbersAcrossPushes();
    void secondDocumentWhileOneRuns();
    void failedDocumentLeavesNoFileAndNextWorks();
    void labelOrdersQueuedAndFetched();
    void labelOrdersPushedWhileOnePrints();
    void failuresWhileABoxIsOpenNeverNest();
    void deletedFolderIsMadeAgain();
    void oversizedMessageReconnects();
    void closeCodeIsLogged();
    void burstOfOrdersLeavesConfigAnswered();
    void serverError();
    void logFiles_data();
    void logFiles();
    void todaysLogFile();
    void repliesKeepTheOrderOfTheirRequests();

    void realtimeWeights();
    void lockedView();
    void logUpload();
    void logUploadWithoutTunnel();

private:
    // Starts the window with the realtime link on and waits for the tunnel to connect.
    void startConnected(const QByteArray &extraIni = {});
    TMORVEX *window() const { return m_fixture->window(); }
    QStringList pane() const { return m_fixture->paneLines("log"); }
    // Sends a command and waits until the window has handled it (the tunnel's events are queued).
    void push(const QString &command);
    // Drives one tick of the tunnel timer and lets the connection's events arrive.
    void tick();

    QByteArray m_pdf;
    std::unique_ptr<testsupport::StandInBackOffice> m_office;
    std::unique_ptr<testsupport::TestSpooler> m_spooler;
    std::unique_ptr<WindowFixture> m_fixture;
};

void TestTunnel::initTestCase()
{
    m_spooler = std::make_unique<testsupport::TestSpooler>(QStringList{u"DOC"_s, u"ETT"_s, u"DHL"_s});
    QVERIFY2(m_spooler->isReady(), qPrintable(m_spooler->errorString()));
    m_office = std::make_unique<testsupport::StandInBackOffice>();
    QVERIFY(m_office->isRunning());
    m_office->installAsApplicationProxy();
    QString error;
    m_pdf = testsupport::renderedPdf(testsupport::kA4LabelPostScript, &error);
    QVERIFY2(!m_pdf.isEmpty(), qPrintable(error));
}

void TestTunnel::init()
{
    m_office->clearScripts();
    m_office->clearRequests();
    m_office->clearTunnel();
    m_spooler->clearJobs();
    m_fixture = std::make_unique<WindowFixture>();
    m_fixture->keepTunnelTimer = true;
}

void TestTunnel::cleanup()
{
    m_fixture.reset();
    TunnelClient::setAttemptTimeoutMs(30000);
}

void TestTunnel::startConnected(const QByteArray &extraIni)
{
    m_fixture->writeAccessIni("[Drucker]\r\nEtikettenRunterladen=1\r\nRechnungsdrucker=DOC\r\nEtikettendrucker=ETT\r\n"
                              "Labeldrucker=DHL\r\nEtikettenAdobeDrucken=1\r\nAdobeDruckenRechnung=1\r\n"
                              + extraIni);
    m_fixture->start();
    QVERIFY(m_office->waitForOpenTunnelConnections(1, 10000));
    QTRY_VERIFY(pane().contains(u"Verbindung zum Tunnel aufgebaut"_s));
}

void TestTunnel::push(const QString &command)
{
    QVERIFY(m_office->sendTunnelMessage(command));
}

void TestTunnel::tick()
{
    window()->tunnel()->Webtimerevent();
}

void TestTunnel::connects_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("port");

    QTest::newRow("TLS, port 0 becomes 8080") << QByteArray("[Einstellungen]\r\nechtzeit_port=0\r\n") << true << 8080;
    QTest::newRow("plain, port -5 becomes 8080")
        << QByteArray("[Zugangsdaten]\r\nSSL=0\r\n[Einstellungen]\r\nechtzeit_port=-5\r\n") << false << 8080;
    QTest::newRow("TLS on port 9443") << QByteArray("[Einstellungen]\r\nechtzeit_port=9443\r\n") << true << 9443;
}

void TestTunnel::connects()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, tls);
    QFETCH(int, port);
    startConnected(ini);
    const QList<testsupport::TunnelHandshake> handshakes = m_office->tunnelHandshakes();
    QCOMPARE(handshakes.size(), 1);
    const testsupport::TunnelHandshake &handshake = handshakes.first();
    QCOMPARE(handshake.host, u"acme.morvex.de"_s);
    QCOMPARE(handshake.port, port);
    QCOMPARE(handshake.tls, tls);
    QCOMPARE(handshake.path, u"/"_s);
    QCOMPARE(handshake.rawQuery, u"sid="_s + m_office->lastIssuedSessionId());
    QCOMPARE(handshake.origin, u"acme.morvex.de"_s);
    for (const auto &header : handshake.headers)
        QVERIFY2(header.first.compare("Sec-WebSocket-Extensions", Qt::CaseInsensitive) != 0, header.second.constData());
    QVERIFY(m_fixture->logFileLines().contains(u"WebsocketPort: "_s + QString::number(port)));
    QCOMPARE(window()->tunnel()->tunnel_retry_count, 0);
    QVERIFY(m_fixture->messages.isEmpty());
}

void TestTunnel::certificateNotForTheHostNeverConnects()
{
    startConnected();
    m_office->clearTunnel();
    m_office->clearProxyTargets();
    // The test certificate covers *.morvex.de, which is one label deep: "x.acme.morvex.de" is not covered.
    m_fixture->control<QLineEdit>("edit_instanz")->setText(u"x.acme"_s);
    m_office->closeTunnelConnections();
    QTRY_VERIFY(pane().contains(u"Verbindung zum Tunnel verloren"_s));
    QTRY_VERIFY(m_office->proxyTargets().count(u"x.acme.morvex.de:8080"_s) >= 3);
    QVERIFY(m_office->tunnelHandshakes().isEmpty());
    QCOMPARE(pane().count(u"Verbindung zum Tunnel aufgebaut"_s), 1);
    QVERIFY(m_fixture->messages.isEmpty());
    // Said once in the log file, not for every attempt.
    QStringList failures;
    for (const QString &line : m_fixture->logFileLines()) {
        if (line.startsWith(u"Webtimerevent: Verbindungsaufbau zum Tunnel fehlgeschlagen: "_s))
            failures << line;
    }
    QCOMPARE(failures.size(), 1);
}

void TestTunnel::backOffAfterDrops()
{
    startConnected();
    window()->tunnel()->webtimer->setEnabled(false);
    m_office->setTunnelAcceptance(TunnelAcceptance::CloseAtOnce);
    QTRY_COMPARE(window()->station().link().text, u"Echtzeit verbunden"_s);
    m_office->closeTunnelConnections();
    QTRY_COMPARE(window()->tunnel()->tunnel_retry_count, 1);
    // The lost link shows at the foot of the window within its next look (a second, shortened here).
    QTRY_VERIFY(window()
                    ->statusStrip()
                    ->findChild<QWidget *>(u"status_Echtzeit"_s)
                    ->toolTip()
                    .startsWith(u"Echtzeit getrennt seit "_s));
    m_office->clearTunnel();
    m_office->setTunnelAcceptance(TunnelAcceptance::CloseAtOnce);
    m_office->clearRequests();

    // Four more drops, one attempt per tick.
    for (int drop = 2; drop <= 5; ++drop) {
        tick();
        QTRY_COMPARE(window()->tunnel()->tunnel_retry_count, drop);
    }
    QCOMPARE(m_office->tunnelHandshakes().size(), 4);

    // Backing off: no attempts, one session check at 15, then an attempt when the count reaches 30.
    while (window()->tunnel()->tunnel_retry_count < 30) {
        tick();
        QTest::qWait(5);
    }
    QCOMPARE(m_office->tunnelHandshakes().size(), 4);
    QCOMPARE(m_office->requests(u"session_check"_s).size(), 1);
    QVERIFY(m_office->requests(u"session_page"_s).isEmpty());
    tick();
    QVERIFY(m_office->waitForTunnelHandshakes(5, 5000));
    QTRY_COMPARE(window()->tunnel()->tunnel_retry_count, 31);
    for (int i = 0; i < 10; ++i) {
        tick();
        QTest::qWait(5);
    }
    QCOMPARE(m_office->tunnelHandshakes().size(), 5);
    QCOMPARE(window()->tunnel()->tunnel_retry_count, 41);

    // At 60 the back office takes the connection again: the count goes back to 0.
    m_office->setTunnelAcceptance(TunnelAcceptance::Accept);
    while (window()->tunnel()->tunnel_retry_count < 60)
        tick();
    tick();
    QVERIFY(m_office->waitForOpenTunnelConnections(1, 5000));
    QTRY_COMPARE(window()->tunnel()->tunnel_retry_count, 0);
    QCOMPARE(m_office->tunnelHandshakes().size(), 6);
    QVERIFY(m_fixture->messages.isEmpty());
}

void TestTunnel::refusedSessionRenewedByPeriodicCheck()
{
    startConnected();
    window()->tunnel()->webtimer->setEnabled(false);
    const QString firstSession = m_office->lastIssuedSessionId();
    m_office->invalidateSessions();
    m_office->setTunnelAcceptance(TunnelAcceptance::RefuseUnknownSession);
    m_office->closeTunnelConnections();
    QTRY_COMPARE(window()->tunnel()->tunnel_retry_count, 1);
    m_office->clearTunnel();
    m_office->setTunnelAcceptance(TunnelAcceptance::RefuseUnknownSession);

    // Refused attempts raise no disconnect: the count stays and every tick tries again, silently.
    for (int i = 0; i < 3; ++i) {
        tick();
        QVERIFY(m_office->waitForTunnelHandshakes(i + 1, 5000));
        QTest::qWait(20);
    }
    QCOMPARE(window()->tunnel()->tunnel_retry_count, 1);
    QCOMPARE(pane().count(u"Verbindung zum Tunnel verloren"_s), 1);
    QVERIFY(m_fixture->messages.isEmpty());

    // The periodic check finds the stale session and logs in anew; the next attempt carries the new one.
    window()->tunnel()->tunnel_tick_count = 449;
    tick();
    QVERIFY(m_office->lastIssuedSessionId() != firstSession);
    QCOMPARE(window()->tunnel()->tunnel_retry_count, 0);
    // That tick's own attempt still carried the stale session; it is refused before the next tick, which would
    // otherwise find it still running and start none.
    QVERIFY(m_office->waitForTunnelHandshakes(4, 5000));
    QTest::qWait(20);
    tick();
    QVERIFY(m_office->waitForOpenTunnelConnections(1, 5000));
    QCOMPARE(m_office->tunnelHandshakes().last().rawQuery, u"sid="_s + m_office->lastIssuedSessionId());
    QTRY_COMPARE(pane().count(u"Verbindung zum Tunnel aufgebaut"_s), 2);
}

void TestTunnel::errorOnOpenConnectionShowsOneBox()
{
    startConnected();
    m_office->dropTunnelConnections();
    QTRY_VERIFY(pane().contains(u"Verbindung zum Tunnel verloren"_s));
    QTRY_VERIFY(m_office->openTunnelConnections() == 1);
    QTest::qWait(50);
    QCOMPARE(m_fixture->messages.size(), 1);
    QVERIFY2(m_fixture->messages.first().startsWith(u"Es ist ein Fehler bei der Socketverbindung aufgetreten:\r\n"_s),
             qPrintable(m_fixture->messages.first()));
}

void TestTunnel::tickingOffClosesAndOnReopens()
{
    startConnected();
    auto *box = m_fixture->control<QCheckBox>("check_etiketten_download");
    box->setChecked(false);
    QTRY_COMPARE(m_office->openTunnelConnections(), 0);
    QTRY_VERIFY(pane().contains(u"Verbindung zum Tunnel verloren"_s));
    QTest::qWait(50);
    QCOMPARE(m_office->tunnelHandshakes().size(), 1);
    box->setChecked(true);
    QVERIFY(m_office->waitForOpenTunnelConnections(1, 5000));
    QCOMPARE(m_office->tunnelHandshakes().size(), 2);
}

void TestTunnel::configReply()
{
    startConnected();
    push(u"get_config "_s);
    push(u"get_config"_s);
    QVERIFY(m_office->waitForTunnelMessages(1, 5000));
    QTest::qWait(50);
    const QStringList messages = m_office->tunnelMessages();
    QCOMPARE(messages.size(), 1);
    const QStringList lines = messages.first().split(u"\r\n"_s);
    QCOMPARE(lines.size(), 21);
    QCOMPARE(lines.at(0), u"current_config"_s);
    QCOMPARE(lines.at(2), u"Passwort=user"_s);
    QCOMPARE(lines.at(7), u"Ettikettendrucker=ETT"_s);
    QCOMPARE(lines.at(18), u"EtikettenRunterladen=1"_s);
    QVERIFY(!messages.first().contains(u"secret"_s));
    QVERIFY(m_fixture->logFileLines().contains(u"WSClientConnect: WebSocket Server fragt nach der Config"_s));
}

void TestTunnel::documents_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("printer");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("label after 0 and 1") << u"get_http"_s << u"Etiketten/ettik2.pdf"_s << u"ETT"_s
                                         << u"WSClientConnect: Sockserver Ettiketten Download: "_s;
    QTest::newRow("first delivery note") << u"get_wne"_s << u"Lieferscheine/ls-0.pdf"_s << u"DOC"_s
                                         << u"WSClientConnect: Websocket Lieferschein download: "_s;
}

void TestTunnel::documents()
{
    QFETCH(QString, command);
    QFETCH(QString, file);
    QFETCH(QString, printer);
    QFETCH(QString, logLine);
    m_office->setHandler(u"/docs/job.pdf"_s, [this](const RecordedRequest &) { return answer(m_pdf); });
    startConnected();
    for (const char *existing : {"Etiketten/ettik0.pdf", "Etiketten/ettik1.pdf"})
        writeBytes(m_fixture->folder() + u'/' + QLatin1StringView(existing), "old");
    const QString address = u"https://acme.morvex.de/docs/job.pdf?x=1&y=a%26b"_s;
    push(command + u' ' + address);
    const QString path = m_fixture->folder() + u'/' + file;
    QTRY_COMPARE(readBytes(path), m_pdf);
    QCOMPARE(m_office->requests(u"/docs/job.pdf"_s).first().rawQuery, u"x=1&y=a%26b"_s);
    testsupport::CapturePrinter *target = m_spooler->printer(printer);
    QVERIFY(target->waitForJobs(1, 10000));
    QCOMPARE(target->jobs(), QList<QByteArray>{m_pdf});
    QTRY_VERIFY(pane().contains(u"Datei als "_s + QDir::toNativeSeparators(path) + u" gespeichert"_s));
    const QStringList log = pane();
    QVERIFY(log.indexOf(u"Lade Daten nach Websocket Aufforderung"_s) < log.indexOf(u"Daten wurden herunter geladen"_s));
    QVERIFY(m_fixture->logFileLines().contains(logLine + address));
}

void TestTunnel::documentNumbersAcrossPushes()
{
    // Files there at the start and files someone else makes between pushes: each push takes the lowest number free
    // at that moment, and nothing that was there is overwritten.
    m_office->setHandler(u"/docs/job.pdf"_s, [this](const RecordedRequest &) { return answer(m_pdf); });
    const QString labels = m_fixture->folder() + u"/Etiketten/"_s;
    QVERIFY(QDir().mkpath(labels));
    for (const char *existing : {"ettik0.pdf", "ettik1.pdf", "ettik3.pdf"})
        writeBytes(labels + QLatin1StringView(existing), "old");
    startConnected();
    const auto pushOne = [&](const QString &expected) {
        push(u"get_http https://acme.morvex.de/docs/job.pdf"_s);
        QTRY_COMPARE(readBytes(labels + expected), m_pdf);
        QTRY_VERIFY(window()->tunnel()->pdf.isEmpty());
    };
    pushOne(u"ettik2.pdf"_s);
    writeBytes(labels + u"ettik4.pdf"_s, "made meanwhile");
    writeBytes(labels + u"ettik5.pdf"_s, "made meanwhile");
    pushOne(u"ettik6.pdf"_s);
    pushOne(u"ettik7.pdf"_s);
    for (const char *existing : {"ettik0.pdf", "ettik1.pdf", "ettik3.pdf"})
        QCOMPARE(readBytes(labels + QLatin1StringView(existing)), QByteArray("old"));
    for (const char *made : {"ettik4.pdf", "ettik5.pdf"})
        QCOMPARE(readBytes(labels + QLatin1StringView(made)), QByteArray("made meanwhile"));
    QCOMPARE(QDir(labels).entryList(QDir::Files).size(), 8);
    QVERIFY(m_spooler->printer(u"ETT"_s)->waitForJobs(3, 10000));
}

void TestTunnel::secondDocumentWhileOneRuns()
{
    ScriptedResponse slow = answer(m_pdf);
    slow.delayMs = 400;
    m_office->setHandler(u"/docs/slow.pdf"_s, [slow](const RecordedRequest &) { return slow; });
    m_office->setHandler(u"/docs/job.pdf"_s, [this](const RecordedRequest &) { return answer(m_pdf); });
    startConnected();
    // The test's own waits run below the download's nested loop, so the second command is sent from a timer that
    // fires inside it, once the first download has reached the back office.
    int slowRequests = 1;
    QString second = u"get_http https://acme.morvex.de/docs/job.pdf"_s;
    QTimer whileSlow;
    whileSlow.setInterval(5);
    connect(&whileSlow, &QTimer::timeout, this, [&] {
        if (m_office->requests(u"/docs/slow.pdf"_s).size() >= slowRequests) {
            whileSlow.stop();
            m_office->sendTunnelMessage(second);
        }
    });
    whileSlow.start();
    push(u"get_wne https://acme.morvex.de/docs/slow.pdf"_s);
    QTRY_VERIFY2(pane().contains(u"pdf is assigned"_s), qPrintable(pane().join(u'\n')));
    QTRY_COMPARE(readBytes(m_fixture->folder() + u"/Lieferscheine/ls-0.pdf"_s), m_pdf);
    QVERIFY(m_office->requests(u"/docs/job.pdf"_s).isEmpty());
    QVERIFY(QDir(m_fixture->folder() + u"/Etiketten"_s).isEmpty());

    // The other way round: nothing at all is said.
    slowRequests = 2;
    second = u"get_wne https://acme.morvex.de/docs/job.pdf"_s;
    whileSlow.start();
    push(u"get_http https://acme.morvex.de/docs/slow.pdf"_s);
    QTRY_COMPARE(readBytes(m_fixture->folder() + u"/Etiketten/ettik0.pdf"_s), m_pdf);
    QCOMPARE(pane().count(u"pdf is assigned"_s), 1);
    QVERIFY(m_office->requests(u"/docs/job.pdf"_s).isEmpty());
    QVERIFY(m_spooler->printer(u"DOC"_s)->waitForJobs(1, 10000));
    QVERIFY(m_spooler->printer(u"ETT"_s)->waitForJobs(1, 10000));
}

void TestTunnel::failedDocumentLeavesNoFileAndNextWorks()
{
    m_office->enqueue(u"/docs/job.pdf"_s, failing(500));
    ScriptedResponse cut = answer(m_pdf);
    cut.drop = ScriptedResponse::Drop::MidBody;
    m_office->enqueue(u"/docs/job.pdf"_s, cut);
    m_office->setHandler(u"/docs/job.pdf"_s, [this](const RecordedRequest &) { return answer(m_pdf); });
    startConnected();
    for (int i = 1; i <= 3; ++i) {
        push(u"get_http https://acme.morvex.de/docs/job.pdf"_s);
        QVERIFY(m_office->waitForRequests(u"/docs/job.pdf"_s, i));
        QTRY_VERIFY(window()->tunnel()->pdf.isEmpty());
    }
    push(u"get_http file:///etc/passwd"_s);
    QTRY_COMPARE(m_fixture->messages.size(), 3);
    QVERIFY2(m_fixture->messages.at(0).contains(u"500"_s), qPrintable(m_fixture->messages.at(0)));
    QVERIFY(m_fixture->messages.at(2).contains(u"file:///etc/passwd"_s));
    // Only the whole document is there, under the first number.
    QCOMPARE(QDir(m_fixture->folder() + u"/Etiketten"_s).entryList(QDir::Files), QStringList{u"ettik0.pdf"_s});
    QCOMPARE(readBytes(m_fixture->folder() + u"/Etiketten/ettik0.pdf"_s), m_pdf);
    QVERIFY(m_spooler->printer(u"ETT"_s)->waitForJobs(1, 10000));
    QTest::qWait(200);
    QCOMPARE(m_spooler->printer(u"ETT"_s)->jobs().size(), 1);
}

void TestTunnel::labelOrdersQueuedAndFetched()
{
    m_office->setHandler(u"send_imp"_s, [this](const RecordedRequest &) { return answer(m_pdf); });
    startConnected();
    push(u"get_label 4711"_s);
    push(u"get_label 4711"_s);
    QVERIFY(m_office->waitForRequests(u"send_imp"_s, 2, 10000));
    for (const RecordedRequest &request : m_office->requests(u"send_imp"_s))
        QCOMPARE(request.query.queryItemValue(u"ods"_s), u"4711"_s);
    QTRY_VERIFY(window()->realtimePage()->Versandlabelque.isEmpty());
    QVERIFY(QFile::exists(m_fixture->folder() + u"/Versandlabel/4711.pdf"_s));
    QCOMPARE(m_fixture->logFileLines().count(u"WSClientConnect: WebServer download Versandlabel: 4711"_s), 2);
    const QStringList realtimeLog = m_fixture->paneLines("VersandlabelQueLog");
    QCOMPARE(realtimeLog.count(u"WebServer download Versandlabel: 4711"_s), 2);
    // The page's log begins with one empty line.
    QCOMPARE(realtimeLog.first(), QString());
    QCOMPARE(realtimeLog.at(1), u"WebServer download Versandlabel: 4711"_s);
}

void TestTunnel::labelOrdersPushedWhileOnePrints()
{
    // Each label takes 300 ms at the back office, the orders come every 200 ms: the queue grows while a label is
    // fetched and printed.
    m_office->setHandler(u"send_imp"_s, [](const RecordedRequest &request) {
        ScriptedResponse slow = answer(orderPdf(request.query.queryItemValue(u"ods"_s)));
        slow.delayMs = 300;
        return slow;
    });
    startConnected("LabelDrucken=1\r\n");
    QStringList orders;
    QList<QByteArray> labels;
    for (int i = 1; i <= 20; ++i) {
        orders << QString::number(10400 + i);
        labels << orderPdf(orders.last());
    }
    // Pushed from a timer: the test's own waits run below the label's nested loops.
    qsizetype pushed = 0;
    QTimer pusher;
    pusher.setInterval(200);
    connect(&pusher, &QTimer::timeout, this, [&] {
        m_office->sendTunnelMessage(u"get_label "_s + orders.at(pushed));
        if (++pushed == orders.size())
            pusher.stop();
    });
    pusher.start();
    testsupport::CapturePrinter *printer = m_spooler->printer(u"DHL"_s);
    QVERIFY(printer->waitForJobs(20, 60000));
    QTRY_VERIFY(window()->realtimePage()->Versandlabelque.isEmpty());
    QTest::qWait(300);
    QCOMPARE(printer->jobs(), labels);
    QCOMPARE(m_office->requests(u"send_imp"_s).size(), 20);
    QStringList requested;
    for (const RecordedRequest &request : m_office->requests(u"send_imp"_s))
        requested << request.query.queryItemValue(u"ods"_s);
    QCOMPARE(requested, orders);
}

void TestTunnel::failuresWhileABoxIsOpenNeverNest()
{
    m_office->setHandler(u"/docs/missing.pdf"_s, [](const RecordedRequest &) { return failing(500); });
    startConnected();
    // A box that stays open 300 ms and serves the event loop meanwhile, as a modal box does.
    int depth = 0;
    int deepest = 0;
    QStringList boxes;
    dialogs::setHandlerForTests({[&](dialogs::Kind, const QString &text) {
                                     boxes << text;
                                     deepest = qMax(deepest, ++depth);
                                     QEventLoop box;
                                     QTimer::singleShot(300, &box, &QEventLoop::quit);
                                     box.exec();
                                     --depth;
                                 },
                                 [](const QUrl &) {}});
    constexpr int kPushes = 60;
    int pushed = 0;
    QTimer pusher;
    pusher.setInterval(15);
    connect(&pusher, &QTimer::timeout, this, [&] {
        m_office->sendTunnelMessage(u"get_http https://acme.morvex.de/docs/missing.pdf"_s);
        if (++pushed == kPushes)
            pusher.stop();
    });
    pusher.start();
    QTRY_VERIFY_WITH_TIMEOUT(pushed == kPushes && !dialogs::boxOpen() && depth == 0, 20000);
    QTest::qWait(400);
    QVERIFY(!dialogs::boxOpen());
    QCOMPARE(deepest, 1);
    // Every failure is in the log file with its cause, and counted into a box.
    const int failures
        = int(m_fixture->logFileLines()
                  .filter(u"WSClientConnect: Sockserver Ettiketten Download: Exception: HttpStatusError"_s)
                  .size());
    QVERIFY2(failures >= 3, qPrintable(QString::number(failures)));
    QVERIFY2(boxes.size() < failures, qPrintable(boxes.join(u'\n')));
    int counted = 0;
    for (const QString &box : boxes) {
        QVERIFY2(box.startsWith(u"Fehler bei der Abfrage: HTTP/1.1 500"_s), qPrintable(box));
        ++counted;
        const qsizetype more = box.indexOf(u"\r\n\r\nund "_s);
        if (more >= 0)
            counted += box.mid(more + 8).section(u' ', 0, 0).toInt();
    }
    QCOMPARE(counted, failures);
    dialogs::setHandlerForTests({[](dialogs::Kind, const QString &) {}, [](const QUrl &) {}});
}

void TestTunnel::deletedFolderIsMadeAgain()
{
    m_office->setHandler(u"/docs/job.pdf"_s, [this](const RecordedRequest &) { return answer(m_pdf); });
    startConnected();
    QVERIFY(QDir(m_fixture->folder() + u"/Etiketten"_s).removeRecursively());
    push(u"get_http https://acme.morvex.de/docs/job.pdf"_s);
    QTRY_COMPARE(readBytes(m_fixture->folder() + u"/Etiketten/ettik0.pdf"_s), m_pdf);
    QVERIFY(m_spooler->printer(u"ETT"_s)->waitForJobs(1, 10000));
    QCOMPARE(m_fixture->logFileLines().filter(u"fehlte und wurde neu angelegt."_s).size(), 1);
    QVERIFY(m_fixture->messages.isEmpty());
}

void TestTunnel::oversizedMessageReconnects()
{
    startConnected();
    push(QString(TunnelClient::kMaxIncomingMessageBytes + 1, u'x'));
    QTRY_VERIFY(m_fixture->logFileLines().contains(
        u"WSClientMessage: Nachricht über 1 MiB vom Tunnel abgelehnt, die Verbindung wird neu aufgebaut"_s));
    QVERIFY(m_office->waitForTunnelHandshakes(2, 10000));
    QVERIFY(m_office->waitForOpenTunnelConnections(1, 10000));
    // A message just below the cap still arrives.
    window()->realtimePage()->QueTimer->setEnabled(false);
    push(u"get_label "_s + QString(TunnelClient::kMaxIncomingMessageBytes - 20, u'7'));
    QTRY_COMPARE(window()->realtimePage()->Versandlabelque.size(), 1);
}

void TestTunnel::closeCodeIsLogged()
{
    startConnected();
    m_office->closeTunnelConnections(1008, u"Richtlinie verletzt"_s);
    QTRY_VERIFY(pane().contains(u"Verbindung zum Tunnel verloren"_s));
    QTRY_VERIFY(m_fixture->logFileLines().contains(
        u"WSClientDisconnect: Tunnel mit Code 1008 geschlossen: Richtlinie verletzt"_s));
}

void TestTunnel::burstOfOrdersLeavesConfigAnswered()
{
    startConnected();
    window()->realtimePage()->QueTimer->setEnabled(false);
    for (int i = 0; i < 10000; ++i)
        push(u"get_label "_s + QString::number(i));
    QElapsedTimer answered;
    answered.start();
    push(u"get_config"_s);
    QVERIFY(m_office->waitForTunnelMessages(1, 30000));
    QVERIFY2(answered.elapsed() < 5000, qPrintable(QString::number(answered.elapsed())));
    QCOMPARE(window()->realtimePage()->Versandlabelque.size(), 10000);
    QCOMPARE(window()->realtimePage()->Versandlabelque.last(), u"9999"_s);
}

void TestTunnel::serverError()
{
    startConnected();
    push(u"get_fehler Etikettendrucker ohne Papier"_s);
    QTRY_VERIFY(m_fixture->logFileLines().contains(u"WSClientConnect: Etikettendrucker ohne Papier"_s));
    QCOMPARE(m_fixture->alert()->readText(), u"Etikettendrucker ohne Papier"_s);
}

void TestTunnel::logFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("firstLines"); // the first line of each message

    QTest::newRow("missing") << u"01012020"_s << QStringList{u"current_logfile"_s};
    QTest::newRow("parent folder") << u"../Logs/01122026"_s << QStringList{u"current_logfile"_s};
    QTest::newRow("backslash") << u"..\\01122026"_s << QStringList{u"current_logfile"_s};
    QTest::newRow("120 lines of 1000 characters")
        << u"01122026"_s
        << QStringList{u"current_logfile 01122026 Trans: 1 Size: 121 Counter: 51"_s,
                       u"current_logfile 01122026 Trans: 2 Size: 121 Counter: 102"_s,
                       u"current_logfile 01122026 Trans: 3 Size: 121 Counter: 122"_s};
}

void TestTunnel::logFiles()
{
    QFETCH(QString, name);
    QFETCH(QStringList, firstLines);
    QByteArray old;
    for (int i = 0; i < 120; ++i)
        old += QByteArray(1000, 'o') + "\r\n";
    startConnected();
    writeBytes(m_fixture->folder() + u"/Logs/01122026.log"_s, old);
    push(u"get_logfile "_s + name);
    QVERIFY(m_office->waitForTunnelMessages(int(firstLines.size()), 5000));
    QTest::qWait(50);
    QStringList heads;
    for (const QString &message : m_office->tunnelMessages())
        heads << message.section(u"\r\n"_s, 0, 0);
    QCOMPARE(heads, firstLines);
    if (firstLines.size() == 1)
        QCOMPARE(m_office->tunnelMessages().first(),
                 u"current_logfile\r\nLog-Datei "_s + name + u".log nicht vorhanden\r\n"_s);
    QVERIFY(m_fixture->logFileLines().contains(
        u"WSClientConnect: WebSocket Server fragt nach Log-Dateien: get_logfile "_s + name));
}

void TestTunnel::repliesKeepTheOrderOfTheirRequests()
{
    QByteArray old;
    for (int i = 0; i < 120; ++i)
        old += QByteArray(1000, 'o') + "\r\n";
    startConnected();
    writeBytes(m_fixture->folder() + u"/Logs/01122026.log"_s, old);
    // Back to back: the log goes out in three chunks over several turns of the event loop, the two other replies
    // would be ready at once.
    push(u"get_logfile 01122026"_s);
    push(u"get_config"_s);
    push(u"get_logfile 99999999"_s);
    QVERIFY(m_office->waitForTunnelMessages(5, 5000));
    QTest::qWait(50);
    QStringList heads;
    for (const QString &message : m_office->tunnelMessages())
        heads << message.section(u"\r\n"_s, 0, 0).section(u" Trans: "_s, 0, 0);
    QCOMPARE(heads,
             (QStringList{u"current_logfile 01122026"_s, u"current_logfile 01122026"_s, u"current_logfile 01122026"_s,
                          u"current_config"_s, u"current_logfile"_s}));
}

void TestTunnel::todaysLogFile()
{
    startConnected();
    push(u"get_logfile"_s);
    QVERIFY(m_office->waitForTunnelMessages(1, 5000));
    const QString message = m_office->tunnelMessages().first();
    const QStringList lines = message.split(u"\r\n"_s);
    QVERIFY2(
        lines.first().startsWith(u"current_logfile "_s + QDate::currentDate().toString(u"ddMMyyyy"_s) + u" Size: "_s),
        qPrintable(lines.first()));
    // The request's own line is part of what is sent.
    QVERIFY(message.contains(u"WSClientConnect: WebSocket Server fragt nach Log-Dateien: get_logfile"_s));
}

void TestTunnel::realtimeWeights()
{
    startConnected();
    auto *barcode = m_fixture->control<QLineEdit>("echtzeit_barcode");
    auto *weight = m_fixture->control<QLineEdit>("echtzeit_gewicht");
    auto *further = m_fixture->control<QCheckBox>("CheckBox4");
    auto *send = m_fixture->control<QPushButton>("echtzeit_gewicht_setzen");

    barcode->setText(u"abc-1"_s);
    weight->setText(u"2,5"_s);
    further->setChecked(true);
    send->click();
    QVERIFY(!further->isChecked());
    QCOMPARE(barcode->text(), QString());
    QCOMPARE(weight->text(), QString());

    // The same barcode in capitals, with Return: locked, nothing sent, the box cleared all the same.
    barcode->setText(u"ABC-1"_s);
    weight->setText(u"3"_s);
    further->setChecked(true);
    QTest::keyClick(barcode, Qt::Key_Return);
    QVERIFY(!further->isChecked());

    barcode->setText(u"xyz"_s);
    weight->setText(u"1.25"_s);
    send->click();
    QVERIFY(m_office->waitForTunnelMessages(2, 5000));
    QTest::qWait(50);
    QCOMPARE(m_office->tunnelMessages(), (QStringList{u"set_gewicht abc-1 2,5 1"_s, u"set_gewicht xyz 1.25"_s}));
    QVERIFY(m_fixture->paneLines("VersandlabelQueLog").contains(u"ABC-1 wurde bereits verarbeitet"_s));
    QCOMPARE(window()->realtimePage()->scanbuffer, (QStringList{u"abc-1"_s, u"xyz"_s}));
}

void TestTunnel::lockedView()
{
    m_office->setHandler(u"send_imp"_s, [](const RecordedRequest &) {
        ScriptedResponse slow = answer("x");
        slow.delayMs = 300;
        return slow;
    });
    startConnected();
    auto *toggle = m_fixture->control<QPushButton>("echtzeitscanner_auftrag_anzeigen");
    auto *unlock = m_fixture->control<QPushButton>("echtzeitscanner_alleentsperren");
    auto *title = m_fixture->control<QLabel>("echzeitscanner_status");
    auto *list = m_fixture->control<QListWidget>("VersandlabelQueWindow");
    const auto shown = [list] {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
        return items;
    };
    QCOMPARE(toggle->text(), u"Gesperrte Anzeigen"_s);
    QCOMPARE(title->text(), u"In Bearbeitung:"_s);
    QVERIFY(unlock->isHidden());

    m_fixture->control<QLineEdit>("echtzeit_barcode")->setText(u"B1"_s);
    m_fixture->control<QPushButton>("echtzeit_gewicht_setzen")->click();
    toggle->click();
    QCOMPARE(toggle->text(), u"Bearbeitungsliste anzeigen"_s);
    QCOMPARE(title->text(), u"Gesperrte Labels:"_s);
    QVERIFY(!unlock->isHidden());
    QCOMPARE(shown(), QStringList{u"B1"_s});

    // Orders arriving in the locked view leave the list alone. The queue's timer waits meanwhile, so that the
    // orders are still queued when the view turns back.
    window()->realtimePage()->QueTimer->setEnabled(false);
    push(u"get_label 1"_s);
    push(u"get_label 2"_s);
    QTRY_COMPARE(window()->realtimePage()->Versandlabelque.size(), 2);
    QCOMPARE(shown(), QStringList{u"B1"_s});
    toggle->click();
    QVERIFY(unlock->isHidden());
    QCOMPARE(title->text(), u"In Bearbeitung:"_s);
    QCOMPARE(shown(), window()->realtimePage()->Versandlabelque);
    QCOMPARE(shown().size(), 2);
    window()->realtimePage()->QueTimer->setEnabled(true);
    QVERIFY(m_office->waitForRequests(u"send_imp"_s, 2));
    QTRY_VERIFY(window()->realtimePage()->Versandlabelque.isEmpty());
    QTRY_COMPARE(shown(), QStringList());

    toggle->click();
    unlock->click();
    QCOMPARE(shown(), QStringList());
    QVERIFY(window()->realtimePage()->scanbuffer.isEmpty());
}

void TestTunnel::logUpload()
{
    startConnected();
    // Today's log with 200 long lines besides the program's own.
    const QString path = m_fixture->folder() + u"/Logs/"_s + QDate::currentDate().toString(u"ddMMyyyy"_s) + u".log"_s;
    QByteArray lines;
    for (int i = 0; i < 200; ++i)
        lines += QByteArray(600, 'z') + "\r\n";
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write(lines);
    file.close();
    m_fixture->control<QPushButton>("SendLogBtn")->click();
    const QString confirmation
        = u"Log-Datei "_s + QDate::currentDate().toString(u"ddMMyyyy"_s) + u".log wurde an morvex gesendet."_s;
    QTRY_VERIFY(m_fixture->messages.contains(confirmation));
    QVERIFY(pane().contains(confirmation));
    const QString longLine = QString(600, u'z') + u"\r\n"_s;
    QTRY_COMPARE(m_office->tunnelMessages().join(QString()).count(longLine), 200);
    const QStringList messages = m_office->tunnelMessages();
    QVERIFY(messages.size() >= 3);
    qsizetype longLines = 0;
    for (int i = 0; i < messages.size(); ++i) {
        const QString head = messages.at(i).section(u"\r\n"_s, 0, 0);
        QVERIFY2(head.contains(u" Trans: "_s + QString::number(i) + u" Size: "_s), qPrintable(head));
        longLines += messages.at(i).count(longLine);
    }
    QCOMPARE(longLines, 200);
}

void TestTunnel::logUploadWithoutTunnel()
{
    m_fixture->writeAccessIni();
    m_fixture->start();
    m_fixture->control<QPushButton>("SendLogBtn")->click();
    QTest::qWait(50);
    QVERIFY(m_fixture->messages.isEmpty());
    QVERIFY(m_office->tunnelHandshakes().isEmpty());
}

QTEST_MAIN(TestTunnel)
#include "tst_tunnel.moc"
