// The document flow against a back office that misbehaves: faults on the list and on the download followed by
// recovery, outages during an automatic run, server content that would loop, and closing in the middle of a cycle.
// Documents go through the real spooler to a capture printer, byte for byte.
#include "window_fixture.h"

#include "server/http_client.h"
#include "support/test_spooler.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

QByteArray billPdf(const QString &name, const QByteArray &edition = "neu")
{
    // Long enough that half of it is a real piece, and ending the way PDF files end.
    return "%PDF-1.4\n% " + edition + " bill " + name.toUtf8() + "\n" + QByteArray(40000, 'x') + "\n%%EOF\n";
}

// An earlier complete edition of a document, where the program keeps it.
bool placeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// One way for an answer to go wrong. The body is the one a sound answer would carry.
ScriptedResponse faulty(const QString &fault, const QByteArray &body)
{
    ScriptedResponse r;
    r.body = body;
    if (fault == u"error page") {
        r.status = 500;
        r.body = "<html><body>Interner Serverfehler</body></html>";
    } else if (fault == u"cut with length") {
        r.drop = ScriptedResponse::Drop::MidBody;
    } else if (fault == u"cut without length") {
        r.framing = ScriptedResponse::Framing::CloseDelimited;
        r.drop = ScriptedResponse::Drop::MidBody;
    } else if (fault == u"chunked cut") {
        r.framing = ScriptedResponse::Framing::Chunked;
        r.drop = ScriptedResponse::Drop::MidBody;
    } else if (fault == u"reset") {
        r.drop = ScriptedResponse::Drop::MidBodyReset;
    } else if (fault == u"reset without length") {
        r.framing = ScriptedResponse::Framing::CloseDelimited;
        r.drop = ScriptedResponse::Drop::MidBodyReset;
    } else if (fault == u"tls cut without length") {
        r.framing = ScriptedResponse::Framing::CloseDelimited;
        r.drop = ScriptedResponse::Drop::MidBodyTlsTruncated;
    } else if (fault == u"stall") {
        r.stallAfterHeaders = true;
    } else if (fault == u"closed before answer") {
        r.drop = ScriptedResponse::Drop::BeforeResponse;
    }
    return r;
}

// The back office's side: bills 5001 and 5002, each ready until it was sent whole. The first answers of the
// list, or those for bill 5001, go wrong.
struct TwoBills
{
    QMutex mutex;
    QString listFault;
    QString documentFault;
    int faultsLeft = 0;
    QStringList ready = {u"5001"_s, u"5002"_s};
    QString path;               // where the program keeps 5001
    QByteArray earlier;         // a complete earlier edition at that path
    int requestsSeenIntact = 0; // requests for 5001 at whose arrival the earlier edition was still whole
    int documentRequests = 0;
    int downloadsWhileListFaulty = 0;
};

} // namespace

class TestResilience : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void faultThenRecovery_data();
    void faultThenRecovery();
    void failedTryNamesItsCause_data();
    void failedTryNamesItsCause();
    void outageDuringRun();
    void firstOfPairFailed();
    void selfNamingCommand();
    void longDoubleName();
    void namesEncodedInAddress();
    void closeDuringCycle();

private:
    TMORVEX *startRun(const QByteArray &extra = {});
    QStringList downloadedNames() const;
    // The printed bills whose name begins so; a job of an earlier test may still come in from the spooler.
    QList<QByteArray> jobsOf(const QByteArray &namePrefix) const;
    std::unique_ptr<testsupport::StandInBackOffice> m_office;
    std::unique_ptr<testsupport::TestSpooler> m_spooler;
    testsupport::CapturePrinter *m_printer = nullptr;
    std::unique_ptr<WindowFixture> m_fixture;
};

void TestResilience::initTestCase()
{
    m_spooler = std::make_unique<testsupport::TestSpooler>(QStringList{u"Dokumente"_s});
    QVERIFY2(m_spooler->isReady(), qPrintable(m_spooler->errorString()));
    m_printer = m_spooler->printer(u"Dokumente"_s);
    m_office = std::make_unique<testsupport::StandInBackOffice>();
    QVERIFY(m_office->isRunning());
    m_office->installAsApplicationProxy();
}

void TestResilience::init()
{
    m_office->clearScripts();
    m_office->clearRequests();
    m_office->setRefusing(false);
    m_spooler->clearJobs();
    // A stalled answer gives up after a fifth of a second here, not after a minute.
    HttpClient::setIdleTimeoutMs(200);
    m_fixture = std::make_unique<WindowFixture>();
}

void TestResilience::cleanup()
{
    m_fixture.reset();
    HttpClient::setIdleTimeoutMs(60000);
}

TMORVEX *TestResilience::startRun(const QByteArray &extra)
{
    m_fixture->writeAccessIni("[Drucker]\r\nRechnungenRunterladen=1\r\nRechnungenDrucken=1\r\n"
                              "Rechnungsdrucker=Dokumente\r\nAdobeDruckenRechnung=1\r\n"
                              + extra);
    TMORVEX *w = m_fixture->start();
    m_fixture->control<QLineEdit>("edit_intervall")->setText(u"1"_s);
    m_fixture->control<QRadioButton>("radio_sek")->setChecked(true);
    m_office->clearRequests();
    return w;
}

QStringList TestResilience::downloadedNames() const
{
    QStringList names;
    for (const RecordedRequest &request : m_office->requests(u"retour_edit"_s))
        names << request.query.queryItemValue(u"ods"_s);
    return names;
}

QList<QByteArray> TestResilience::jobsOf(const QByteArray &namePrefix) const
{
    QList<QByteArray> jobs;
    for (const QByteArray &job : m_printer->jobs()) {
        if (job.contains(QByteArray(" bill " + namePrefix)))
            jobs << job;
    }
    return jobs;
}

void TestResilience::faultThenRecovery_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("fault");
    const QStringList both
        = {u"error page"_s, u"cut with length"_s, u"chunked cut"_s, u"reset"_s, u"stall"_s, u"closed before answer"_s};
    for (const QString &fault : both) {
        QTest::addRow("document: %s", qPrintable(fault)) << u"retour_edit"_s << fault;
        QTest::addRow("list: %s", qPrintable(fault)) << u"ods_send"_s << fault;
    }
    // A body that only the connection's close delimits has no length to hold it against: a document shows its
    // cut by the missing end marker of its PDF. (A list of that kind cut short cannot be told from a whole one.)
    for (const QString &fault : {u"cut without length"_s, u"reset without length"_s, u"tls cut without length"_s})
        QTest::addRow("document: %s", qPrintable(fault)) << u"retour_edit"_s << fault;
}

void TestResilience::faultThenRecovery()
{
    // An automatic run in which the first answers for one bill go wrong; the bill arrives whole on a later try or
    // cycle and is printed once. Until then an earlier complete file of that name stays as it was.
    QFETCH(QString, route);
    QFETCH(QString, fault);
    auto bills = std::make_shared<TwoBills>();
    bills->path = m_fixture->folder() + u"/Rechnungen/5001.pdf"_s;
    bills->earlier = billPdf(u"5001"_s, "alt");
    // More faults than one cycle's tries, so that the recovery may come in a later cycle.
    bills->faultsLeft = 5;
    (route == u"ods_send" ? bills->listFault : bills->documentFault) = fault;
    QVERIFY(placeFile(bills->path, bills->earlier));

    m_office->setHandler(u"ods_send"_s, [bills](const RecordedRequest &) {
        const QMutexLocker locker(&bills->mutex);
        const QByteArray body = bills->ready.join(u'|').toLatin1();
        if (!bills->listFault.isEmpty() && bills->faultsLeft > 0) {
            --bills->faultsLeft;
            return faulty(bills->listFault, body);
        }
        return answer(body);
    });
    m_office->setHandler(u"retour_edit"_s, [bills](const RecordedRequest &request) {
        const QString name = request.query.queryItemValue(u"ods"_s);
        const QMutexLocker locker(&bills->mutex);
        // A list that was cut short or never came must not have been taken as a list.
        if (!bills->listFault.isEmpty() && bills->faultsLeft > 0)
            ++bills->downloadsWhileListFaulty;
        if (name == u"5001") {
            ++bills->documentRequests;
            QFile file(bills->path);
            if (file.open(QIODevice::ReadOnly) && file.readAll() == bills->earlier)
                ++bills->requestsSeenIntact;
            if (!bills->documentFault.isEmpty() && bills->faultsLeft > 0) {
                --bills->faultsLeft;
                return faulty(bills->documentFault, billPdf(name));
            }
        }
        if (!bills->ready.contains(name))
            return failing(404);
        bills->ready.removeAll(name);
        return answer(billPdf(name));
    });

    startRun();
    m_fixture->control<QPushButton>("button_automatik")->click();
    QTRY_COMPARE_WITH_TIMEOUT(jobsOf("500").size(), 2, 20000);
    // A few more cycles: nothing else may reach the printer.
    const int lists = m_office->requests(u"ods_send"_s).size();
    QVERIFY(m_office->waitForRequests(u"ods_send"_s, lists + 3, 10000));
    m_fixture->control<QPushButton>("button_stop")->click();
    QTest::qWait(300);

    QList<QByteArray> jobs = jobsOf("500");
    std::sort(jobs.begin(), jobs.end());
    QCOMPARE(jobs, QList<QByteArray>({billPdf(u"5001"_s), billPdf(u"5002"_s)}));
    QFile stored(bills->path);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), billPdf(u"5001"_s));
    // Nothing but the bills in the folder: no partial or temporary file, no document of a name cut short.
    QCOMPARE(QDir(m_fixture->folder() + u"/Rechnungen"_s).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({u"5001.pdf"_s, u"5002.pdf"_s}));
    const QStringList names = downloadedNames();
    QCOMPARE(QSet<QString>(names.begin(), names.end()), QSet<QString>({u"5001"_s, u"5002"_s}));
    {
        const QMutexLocker locker(&bills->mutex);
        QCOMPARE(bills->faultsLeft, 0);
        QCOMPARE(bills->downloadsWhileListFaulty, 0);
        // Every try after a failed one still found the earlier edition whole.
        QCOMPARE(bills->requestsSeenIntact, bills->documentRequests);
    }
    // The cause of the failures is in the log, under the operation that failed.
    const QString operation = route == u"ods_send" ? u"request_bill: Exception: "_s : u"download_bill: Exception: "_s;
    QVERIFY(!m_fixture->logFileLines().filter(operation).isEmpty());
}

void TestResilience::failedTryNamesItsCause_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("line"); // the pane's line of the first failed try; "…" ends a beginning
    QTest::newRow("error page") << u"error page"_s
                                << u"Abfrage fehlgeschlagen (HTTP/1.1 500 Internal Server Error). Versuch: 1"_s;
    QTest::newRow("cut with length") << u"cut with length"_s
                                     << u"Abfrage fehlgeschlagen (Antwort unvollständig: 2 von 4 Byte). Versuch: 1"_s;
    QTest::newRow("stall") << u"stall"_s << u"Abfrage-Timeout. Versuch: 1"_s;
    QTest::newRow("refused") << u"refused"_s << u"Abfrage fehlgeschlagen (Connection refused…"_s;
}

void TestResilience::failedTryNamesItsCause()
{
    // Only a server that went silent is a timeout; any other failure says what happened, in the pane and in the
    // log file line of the step.
    QFETCH(QString, fault);
    QFETCH(QString, line);
    TMORVEX *w = startRun();
    if (fault == u"refused")
        m_office->setRefusing(true);
    else
        m_office->enqueue(u"ods_send"_s, faulty(fault, "5001"));
    m_office->enqueue(u"ods_send"_s, answer(""));
    w->request_bills();
    m_office->setRefusing(false);

    const auto matches = [&line](const QString &text) {
        return line.endsWith(u'…') ? text.startsWith(line.chopped(1)) : text == line;
    };
    const QStringList pane = m_fixture->paneLines("log");
    QVERIFY2(std::any_of(pane.begin(), pane.end(), matches), qPrintable(pane.join(u'\n')));
    const QStringList logLines = m_fixture->logFileLines().filter(u"request_bill: "_s);
    QVERIFY2(std::any_of(logLines.begin(), logLines.end(),
                         [&](const QString &text) { return matches(text.mid(u"request_bill: "_s.size())); }),
             qPrintable(logLines.join(u'\n')));
}

void TestResilience::outageDuringRun()
{
    // The back office is down for a few cycles; the run keeps asking and goes on by itself afterwards.
    auto delivered = std::make_shared<QAtomicInt>(0);
    m_office->setHandler(
        u"ods_send"_s, [delivered](const RecordedRequest &) { return answer(delivered->loadRelaxed() ? "" : "7001"); });
    m_office->setHandler(u"retour_edit"_s, [delivered](const RecordedRequest &request) {
        delivered->storeRelaxed(1);
        return answer(billPdf(request.query.queryItemValue(u"ods"_s)));
    });
    TMORVEX *w = startRun();
    m_office->invalidateSessions();
    m_office->setRefusing(true);
    m_fixture->control<QPushButton>("button_automatik")->click();
    const QString unreachable = u"Backoffice nicht erreichbar. Neuer Versuch in 1 Sekunden."_s;
    QTRY_VERIFY_WITH_TIMEOUT(m_fixture->paneLines("log").count(unreachable) >= 3, 20000);
    QVERIFY(w->auto_running);
    QVERIFY(m_fixture->logFileLines().contains(u"mytimerTimer: "_s + unreachable));
    QVERIFY(jobsOf("7001").isEmpty());

    m_office->setRefusing(false);
    QTRY_COMPARE_WITH_TIMEOUT(jobsOf("7001"), QList<QByteArray>{billPdf(u"7001"_s)}, 20000);
    QVERIFY(m_fixture->paneLines("log").contains(u"Backoffice wieder erreichbar. Die Automatik läuft weiter."_s));
    QVERIFY(w->auto_running);
    m_fixture->control<QPushButton>("button_stop")->click();
}

void TestResilience::firstOfPairFailed()
{
    // "123e": the download of 123 fails for good, so only 123e is printed.
    m_office->setHandler(u"retour_edit"_s, [](const RecordedRequest &request) {
        const QString name = request.query.queryItemValue(u"ods"_s);
        return name == u"123" ? faulty(u"cut without length"_s, billPdf(name)) : answer(billPdf(name));
    });
    TMORVEX *w = startRun();
    w->download_bill(u"123e"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!jobsOf("123").isEmpty(), 10000);
    QTest::qWait(300);
    QCOMPARE(jobsOf("123"), QList<QByteArray>{billPdf(u"123e"_s)});
    QCOMPARE(downloadedNames(), QStringList({u"123"_s, u"123"_s, u"123"_s, u"123e"_s}));
    QVERIFY(!QFile::exists(m_fixture->folder() + u"/Rechnungen/123.pdf"_s));
    QVERIFY(m_fixture->paneLines("log").contains(u"Konnte Rechnung 123.pdf nicht herunterladen."_s));
}

void TestResilience::selfNamingCommand()
{
    // A bill whose answer names itself again, and one that names a second bill naming the first.
    m_office->setHandler(u"ods_send"_s, [](const RecordedRequest &) { return answer("100|200"); });
    m_office->setHandler(u"retour_edit"_s, [](const RecordedRequest &request) {
        const QString name = request.query.queryItemValue(u"ods"_s);
        const QByteArray command = name == u"100" ? "RG=100" : name == u"200" ? "RG=201" : "RG=200";
        return answer(billPdf(name), {{"X-Morvex-Command", command}});
    });
    TMORVEX *w = startRun("[Einstellungen]\r\nRequests=5\r\n");
    w->auto_running = true;
    w->run_request_count = 0;
    w->request_bills();
    QCOMPARE(downloadedNames(), QStringList({u"100"_s, u"200"_s, u"201"_s}));
    QTRY_COMPARE_WITH_TIMEOUT(jobsOf("100").size() + jobsOf("20").size(), 3, 10000);
    QTest::qWait(300);
    QCOMPARE(jobsOf("100").size() + jobsOf("20").size(), 3);
    const QStringList skipped = m_fixture->paneLines("log").filter(u"Kommando übersprungen: "_s);
    QCOMPARE(skipped,
             QStringList({u"Kommando übersprungen: RG=100 (in diesem Durchlauf bereits abgerufen)"_s,
                          u"Kommando übersprungen: RG=200 (in diesem Durchlauf bereits abgerufen)"_s}));
}

void TestResilience::longDoubleName()
{
    // A name of one digit and 20,000 letters "e" is refused as a whole; nothing is fetched.
    const QByteArray name = "1" + QByteArray(20000, 'e');
    m_office->setHandler(u"ods_send"_s, [name](const RecordedRequest &) { return answer(name + "|9"); });
    m_office->setHandler(u"retour_edit"_s, [](const RecordedRequest &request) {
        return answer(billPdf(request.query.queryItemValue(u"ods"_s)));
    });
    TMORVEX *w = startRun();
    w->auto_running = true;
    w->request_bills();
    QCOMPARE(downloadedNames(), QStringList{u"9"_s});
    QCOMPARE(m_fixture->paneLines("log").filter(u"Ungültiger Dokumentname vom Server abgelehnt"_s).size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(jobsOf("9").size(), 1, 10000);
}

void TestResilience::namesEncodedInAddress()
{
    // A name is one query value: escapes in it arrive as they were sent, device names are refused.
    m_office->setHandler(u"ods_send"_s,
                         [](const RecordedRequest &) { return answer("%2e%2e%2fx|CON|lpt1.pdf|7&do=x"); });
    m_office->setHandler(u"retour_edit"_s, [](const RecordedRequest &request) {
        return answer(billPdf(request.query.queryItemValue(u"ods"_s, QUrl::FullyDecoded)));
    });
    TMORVEX *w = startRun();
    w->auto_running = true;
    w->request_bills();
    const QList<RecordedRequest> downloads = m_office->requests(u"retour_edit"_s);
    QCOMPARE(downloads.size(), 2);
    QVERIFY2(downloads.at(0).rawQuery.contains(u"&ods=%252e%252e%252fx&"_s), qPrintable(downloads.at(0).rawQuery));
    QCOMPARE(downloads.at(0).query.queryItemValue(u"ods"_s, QUrl::FullyDecoded), u"%2e%2e%2fx"_s);
    // A name cannot add or change parameters.
    QCOMPARE(downloads.at(1).query.queryItemValue(u"ods"_s, QUrl::FullyDecoded), u"7&do=x"_s);
    QCOMPARE(downloads.at(1).query.allQueryItemValues(u"do"_s), QStringList{u"retour_edit"_s});
    QVERIFY(QFile::exists(m_fixture->folder() + u"/Rechnungen/%2e%2e%2fx.pdf"_s));
    QCOMPARE(m_fixture->paneLines("log").filter(u"Ungültiger Dokumentname vom Server abgelehnt"_s).size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(jobsOf("%2e").size() + jobsOf("7&").size(), 2, 10000);
}

void TestResilience::closeDuringCycle()
{
    // The window closes while a document is on its way: the cycle ends quietly and no file changes.
    const QString path = m_fixture->folder() + u"/Rechnungen/300.pdf"_s;
    QVERIFY(placeFile(path, billPdf(u"300"_s, "alt")));
    TMORVEX *w = startRun();
    m_office->setHandler(u"ods_send"_s, [](const RecordedRequest &) { return answer("300|301|302"); });
    m_office->setHandler(u"retour_edit"_s, [w](const RecordedRequest &request) {
        // The user closes the window while the first document is on its way.
        QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
        ScriptedResponse r = answer(billPdf(request.query.queryItemValue(u"ods"_s)));
        r.delayMs = 300;
        return r;
    });
    // The stand-in answers within the idle time; the close comes first.
    HttpClient::setIdleTimeoutMs(5000);
    m_fixture->control<QPushButton>("button_automatik")->click();
    QTRY_VERIFY(!w->isVisible());
    QTest::qWait(500);
    m_fixture->destroyWindow();

    const QStringList log = m_fixture->logFileLines();
    const qsizetype closed = log.indexOf(u"FormClose: Morvex Tool wurde vom Benutzer beendet"_s);
    QVERIFY(closed >= 0);
    QCOMPARE(log.mid(closed),
             QStringList({u"FormClose: Morvex Tool wurde vom Benutzer beendet"_s,
                          u"FormDestroy: Morvex Tool wurde beendet"_s}));
    QCOMPARE(m_office->requests(u"retour_edit"_s).size(), 1);
    QFile stored(path);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), billPdf(u"300"_s, "alt"));
    QCOMPARE(QDir(m_fixture->folder() + u"/Rechnungen"_s).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"300.pdf"_s});
    // Jobs of the tests before may still come in from the spooler; none of this cycle's bills is among them.
    QVERIFY(jobsOf("30").isEmpty());
    QVERIFY(m_fixture->messages.isEmpty());
}

QTEST_MAIN(TestResilience)
#include "tst_resilience.moc"
