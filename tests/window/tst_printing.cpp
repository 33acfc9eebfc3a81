// Document printing through a private CUPS spooler whose printers are capture servers.
#include "window_fixture.h"

#include "base/serial_worker.h"
#include "platform/printing.h"
#include "support/test_spooler.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTest>

#include <cups/cups.h>

using namespace Qt::StringLiterals;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

QByteArray pdfFor(const QString &name)
{
    // Bytes above 127 and a zero byte: the spooler must pass them on untouched.
    return "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n" + name.toUtf8() + QByteArray(1, '\0') + "\n%%EOF\n";
}

} // namespace

class TestPrinting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void printerLists_data();
    void printerLists();
    void billsPrintInOrder_data();
    void billsPrintInOrder();
    void printDelay_data();
    void printDelay();
    void doubleDocumentPrintsFirstWhateverTheSwitch();
    void nothingToPrint();
    void refusedJobIsReported();
    void pdfApplicationFailureNamesTheFile();
    void silentSpoolerIsWaitedForBoundedly();

private:
    TMORVEX *startWith(const QByteArray &printers);
    // Writes bill `name` into the bill folder; its path, empty when it could not be written.
    QString storeBill(const QString &name) const;
    std::unique_ptr<testsupport::StandInBackOffice> m_office;
    std::unique_ptr<testsupport::TestSpooler> m_spooler;
    testsupport::CapturePrinter *m_documents = nullptr;
    testsupport::CapturePrinter *m_labels = nullptr;
    std::unique_ptr<WindowFixture> m_fixture;
};

void TestPrinting::initTestCase()
{
    m_spooler = std::make_unique<testsupport::TestSpooler>(QStringList{u"Etiketten"_s, u"Dokumente"_s});
    QVERIFY2(m_spooler->isReady(), qPrintable(m_spooler->errorString()));
    m_documents = m_spooler->printer(u"Dokumente"_s);
    m_labels = m_spooler->printer(u"Etiketten"_s);
    m_office = std::make_unique<testsupport::StandInBackOffice>();
    QVERIFY(m_office->isRunning());
    m_office->installAsApplicationProxy();
}

void TestPrinting::init()
{
    m_office->clearScripts();
    m_office->clearRequests();
    m_office->setHandler(u"retour_edit"_s, [](const RecordedRequest &request) {
        ScriptedResponse r;
        r.body = pdfFor(request.query.queryItemValue(u"ods"_s));
        return r;
    });
    m_spooler->clearJobs();
    m_fixture = std::make_unique<WindowFixture>();
}

void TestPrinting::cleanup()
{
    m_fixture.reset();
}

QString TestPrinting::storeBill(const QString &name) const
{
    QFile file(m_fixture->folder() + u"/Rechnungen/"_s + name + u".pdf"_s);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdfFor(name)) != pdfFor(name).size())
        return {};
    return file.fileName();
}

TMORVEX *TestPrinting::startWith(const QByteArray &printers)
{
    m_fixture->writeAccessIni("[Drucker]\r\nRechnungenRunterladen=1\r\nRechnungenDrucken=1\r\n" + printers);
    TMORVEX *w = m_fixture->start();
    m_fixture->waits.clear();
    return w;
}

void TestPrinting::printerLists_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("documentPrinter");
    QTest::newRow("stored printer selected") << QByteArray("Rechnungsdrucker=Dokumente\r\n") << u"Dokumente"_s;
    QTest::newRow("letter case differs: default") << QByteArray("Rechnungsdrucker=dokumente\r\n") << u"Etiketten"_s;
    QTest::newRow("placeholder: default") << QByteArray() << u"Etiketten"_s;
}

void TestPrinting::printerLists()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, documentPrinter);
    startWith(stored + "Labeldrucker=Gibtsnicht\r\n");
    auto *documents = m_fixture->control<QComboBox>("combobox_rechnungsdrucker");
    QCOMPARE(documents->count(), 2);
    QCOMPARE(documents->currentText(), documentPrinter);
    QCOMPARE(m_fixture->control<QComboBox>("combobox_labeldrucker")->currentText(), u"Etiketten"_s);
    QCOMPARE(m_fixture->control<QComboBox>("combobox_ettikettendrucker")->count(), 2);
}

void TestPrinting::billsPrintInOrder_data()
{
    QTest::addColumn<bool>("pdfApplication");
    QTest::newRow("print tool") << false;
    QTest::newRow("pdf application") << true;
}

void TestPrinting::billsPrintInOrder()
{
    QFETCH(bool, pdfApplication);
    TMORVEX *w = startWith(
        "Rechnungsdrucker=Dokumente\r\nAdobeDruckenRechnung=" + QByteArray(pdfApplication ? "1" : "0") + "\r\n");
    ScriptedResponse list;
    list.body = "123|124|";
    m_office->enqueue(u"ods_send"_s, list);
    w->auto_running = true;
    w->request_bills();
    QVERIFY(m_documents->waitForJobs(2, 10000));
    QCOMPARE(m_documents->jobs(), QList<QByteArray>({pdfFor(u"123"_s), pdfFor(u"124"_s)}));
    QVERIFY(m_labels->jobs().isEmpty());
    const QStringList pane = m_fixture->paneLines("log");
    QCOMPARE(pane.filter(u"file exists check:-1"_s).size(), 2);
    QVERIFY(pane.contains(u"Rechnung 124.pdf wird gedruckt"_s));
    QCOMPARE(pane.last(), u"Alle Rechnungen wurden gedruckt."_s);
    const QStringList printLines = m_fixture->logFileLines().filter(u"PrintDocument: "_s);
    if (pdfApplication) {
        QVERIFY(printLines.isEmpty());
        QVERIFY(m_fixture->waits.isEmpty());
    } else {
        // The print tool path logs the command it stands for and waits two seconds before each print.
        QCOMPARE(printLines.size(), 2);
        QVERIFY2(printLines.first().contains(u"Dokumente"_s) && printLines.first().contains(u"123.pdf"_s),
                 qPrintable(printLines.first()));
        QCOMPARE(m_fixture->waits, QList<quint32>({2000, 2000}));
    }
    QVERIFY(m_fixture->logFileLines().contains(u"print_bill: Rechnung 123.pdf ("_s
                                               + QString::number(pdfFor(u"123"_s).size()) + u" byte) wird gedruckt"_s));
}

void TestPrinting::printDelay_data()
{
    QTest::addColumn<QByteArray>("delay");
    QTest::addColumn<QList<quint32>>("waits");
    QTest::addColumn<bool>("warned");
    QTest::newRow("three seconds") << QByteArray("3") << QList<quint32>{3000} << false;
    QTest::newRow("empty: no delay") << QByteArray() << QList<quint32>{} << false;
    QTest::newRow("not a number: printed without delay") << QByteArray("drei") << QList<quint32>{} << true;
}

void TestPrinting::printDelay()
{
    QFETCH(QByteArray, delay);
    QFETCH(QList<quint32>, waits);
    QFETCH(bool, warned);
    TMORVEX *w = startWith("Rechnungsdrucker=Dokumente\r\nAdobeDruckenRechnung=1\r\nDruckverzoegerungAktiv=1\r\n"
                           "DruckverzoegerungDauer="
                           + delay + "\r\n");
    w->download_bill(u"55"_s);
    QVERIFY(m_documents->waitForJobs(1, 10000));
    QCOMPARE(m_fixture->waits, waits);
    QCOMPARE(!m_fixture->paneLines("log").filter(u"ist keine Zahl, es wird ohne Verzögerung gedruckt."_s).isEmpty(),
             warned);
}

void TestPrinting::doubleDocumentPrintsFirstWhateverTheSwitch()
{
    // "123e" with automatic printing off: 123 is printed by its own step, 123e is not printed.
    TMORVEX *w = startWith("Rechnungsdrucker=Dokumente\r\nAdobeDruckenRechnung=1\r\n");
    m_fixture->control<QCheckBox>("check_rechnung_print")->setChecked(false);
    w->download_bill(u"123e"_s);
    QVERIFY(m_documents->waitForJobs(1, 10000));
    QTest::qWait(300);
    QCOMPARE(m_documents->jobs(), QList<QByteArray>{pdfFor(u"123"_s)});
}

void TestPrinting::nothingToPrint()
{
    TMORVEX *w = startWith("Rechnungsdrucker=Dokumente\r\n");
    const QString stored = storeBill(u"1"_s);
    QVERIFY(!stored.isEmpty());
    QVERIFY(!w->PrintDocument(stored, QString(), true));
    QCOMPARE(m_fixture->paneLines("log").last(), u"file exists check:-1"_s);
    QVERIFY(!w->PrintDocument(m_fixture->folder() + u"/Rechnungen/2.pdf"_s, u"Dokumente"_s, true));
    QCOMPARE(m_fixture->paneLines("log").last(), u"file exists check:0"_s);
    QTest::qWait(200);
    QVERIFY(m_documents->jobs().isEmpty());
}

void TestPrinting::refusedJobIsReported()
{
    TMORVEX *w = startWith("Rechnungsdrucker=Dokumente\r\n");
    const QString stored = storeBill(u"1"_s);
    QVERIFY(!stored.isEmpty());
    QVERIFY(!w->PrintDocument(stored, u"Gibtsnicht"_s, true));
    const QString last = m_fixture->paneLines("log").last();
    QVERIFY2(last.startsWith(u"Druckauftrag für "_s) && last.contains(u"Gibtsnicht"_s), qPrintable(last));
    QVERIFY(m_fixture->alert()->InUse);
    QVERIFY(!m_fixture->logFileLines().filter(u"PrintDocument: Druckauftrag"_s).isEmpty());
}

void TestPrinting::pdfApplicationFailureNamesTheFile()
{
    TMORVEX *w = startWith("Rechnungsdrucker=Dokumente\r\n");
    const QString stored = storeBill(u"3"_s);
    QVERIFY(!stored.isEmpty());
    QVERIFY(!w->PrintDocument(stored, u"Gibtsnicht"_s, true));
    QCOMPARE(m_fixture->paneLines("log").filter(u"Adobe"_s),
             QStringList{u"Es ist ein Fehler beim Druck uber Adobe aufgetreten. Datei: "_s + stored});
    // The other way of printing is not the PDF application's: its failure does not name it.
    QVERIFY(!w->PrintDocument(stored, u"Gibtsnicht"_s, false));
    QCOMPARE(m_fixture->paneLines("log").filter(u"Adobe"_s).size(), 1);
}

void TestPrinting::silentSpoolerIsWaitedForBoundedly()
{
    TMORVEX *w = startWith("Rechnungsdrucker=Dokumente\r\n");
    const QString stored = storeBill(u"4"_s);
    QVERIFY(!stored.isEmpty());
    // A spooler that takes the connection and never answers, seen from the spooler's thread (libcups keeps the
    // server per thread).
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const QByteArray silentAddress = "127.0.0.1:" + QByteArray::number(silent.serverPort());
    const QByteArray real = platform::spoolerThread().call([] { return QByteArray(cupsServer()); });
    const auto useServer = [](const QByteArray &server) {
        platform::spoolerThread().call([server] {
            cupsSetServer(server.constData());
            return 0;
        });
    };
    useServer(silentAddress);
    platform::setSpoolerWaitMs(3000);
    QElapsedTimer elapsed;
    elapsed.start();
    const bool printed = w->PrintDocument(stored, u"Dokumente"_s, true);
    const qint64 ms = elapsed.elapsed();
    platform::setSpoolerWaitMs(platform::kSpoolerWaitMs);

    QVERIFY(!printed);
    QVERIFY2(ms >= 2900 && ms < 6000, qPrintable(QString::number(ms)));
    const QStringList pane = m_fixture->paneLines("log");
    QVERIFY(pane.contains(u"Warte auf den Druckdienst: 4.pdf auf Dokumente"_s));
    const QString failure = pane.last();
    QVERIFY2(failure.contains(u"Druckdienst antwortet nicht"_s), qPrintable(failure));
    QVERIFY2(!failure.contains(u"nicht vorhanden"_s), qPrintable(failure));

    // The document that got no answer is handed over again, once, when the spooler answers and its queue takes
    // jobs. It goes to the spooler's thread after the silent job, which gives up by itself within its own bound and
    // then frees the thread: no request of the job falls back to a connection with a longer wait.
    useServer(real);
    QVERIFY(m_documents->waitForJobs(1, 10000));
    QVERIFY2(elapsed.elapsed() < 10000, qPrintable(QString::number(elapsed.elapsed())));
    QVERIFY(m_fixture->paneLines("log").contains(
        u"4.pdf wird erneut an Drucker Dokumente übergeben (Drucker Dokumente nimmt wieder Aufträge an)."_s));
    QTest::qWait(500);
    QCOMPARE(m_documents->jobs(), QList<QByteArray>{pdfFor(u"4"_s)});
}

QTEST_MAIN(TestPrinting)
#include "tst_printing.moc"
