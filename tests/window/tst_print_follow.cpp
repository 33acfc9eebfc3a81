// Print jobs followed to their end through a private CUPS spooler: stopped and refusing queues, cancelled jobs, and
// the print journal handing over what the last run never did.
#include "window_fixture.h"

#include "app/station_tray.h"
#include "app/status_strip.h"

#include "app/tform1.h"
#include "platform/printing.h"
#include "printing/print_desk.h"
#include "printing/print_jobs_page.h"
#include "printing/print_journal.h"
#include "support/test_spooler.h"
#include "support/wait_for.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

QByteArray pdfFor(const QString &name)
{
    return "%PDF-1.4\n" + name.toUtf8() + "\n%%EOF\n";
}

// A real one-page label of 100 x 150 mm.
QByteArray labelPdf()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(100, 150), QPageSize::Millimeter, {}, QPageSize::ExactMatch),
                                         QPageLayout::Portrait, {}));
        QPainter painter(&writer);
        painter.drawText(QPoint(200, 200), u"Versandlabel"_s);
    }
    return buffer.data();
}

} // namespace

class TestPrintFollow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void stoppedQueueIsSaidOnceAndItsRecovery();
    void refusedDocumentIsHandedOverOnceWhenTheQueueTakesJobs();
    void cancelledJobIsReportedWithItsReason_data();
    void cancelledJobIsReportedWithItsReason();
    void unreachablePrinterIsSaid();
    void frozenSpoolerIsWaitedForBoundedlyAndGetsTheDocumentOnce();
    void documentNeverHandedOverIsPrintedOnceAtStart();
    void tornLabelIsReprintedFromTheJournalPage();
    void labelOnOtherMediaIsWarned_data();
    void labelOnOtherMediaIsWarned();

private:
    TMORVEX *start();
    QString store(const QString &folder, const QString &name) const;
    bool paneHas(const QString &line, int timeoutMs = 10000) const;
    std::optional<PrintJournal::Entry> journalRow(TMORVEX *w, const QString &document) const;
    std::unique_ptr<testsupport::StandInBackOffice> m_office;
    std::unique_ptr<testsupport::TestSpooler> m_spooler;
    testsupport::CapturePrinter *m_documents = nullptr;
    testsupport::CapturePrinter *m_labels = nullptr;
    std::unique_ptr<WindowFixture> m_fixture;
};

void TestPrintFollow::initTestCase()
{
    m_spooler = std::make_unique<testsupport::TestSpooler>(QStringList{u"Etiketten"_s, u"Dokumente"_s});
    QVERIFY2(m_spooler->isReady(), qPrintable(m_spooler->errorString()));
    m_documents = m_spooler->printer(u"Dokumente"_s);
    m_labels = m_spooler->printer(u"Etiketten"_s);
    m_office = std::make_unique<testsupport::StandInBackOffice>();
    QVERIFY(m_office->isRunning());
    m_office->installAsApplicationProxy();
}

void TestPrintFollow::init()
{
    m_spooler->clearJobs();
    m_fixture = std::make_unique<WindowFixture>();
}

void TestPrintFollow::cleanup()
{
    m_fixture.reset();
    // Every queue as the next test expects it.
    for (const QString &queue : {u"Etiketten"_s, u"Dokumente"_s}) {
        m_spooler->cups().startQueue(queue);
        m_spooler->cups().setAcceptingJobs(queue, true);
    }
}

TMORVEX *TestPrintFollow::start()
{
    m_fixture->writeAccessIni("[Drucker]\r\nRechnungsdrucker=Dokumente\r\nLabeldrucker=Etiketten\r\n"
                              "RechnungenDrucken=1\r\nAdobeDruckenRechnung=1\r\n");
    return m_fixture->start();
}

QString TestPrintFollow::store(const QString &folder, const QString &name) const
{
    QDir().mkpath(m_fixture->folder() + u'/' + folder);
    QFile file(m_fixture->folder() + u'/' + folder + u'/' + name + u".pdf"_s);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdfFor(name)) != pdfFor(name).size())
        return {};
    return file.fileName();
}

bool TestPrintFollow::paneHas(const QString &line, int timeoutMs) const
{
    return testsupport::waitFor([&] { return m_fixture->paneLines("log").contains(line); }, timeoutMs);
}

std::optional<PrintJournal::Entry> TestPrintFollow::journalRow(TMORVEX *w, const QString &document) const
{
    const QList<PrintJournal::Entry> rows = w->printDesk()->journal().day(QDate::currentDate(), document);
    if (rows.size() != 1)
        return std::nullopt;
    return rows.first();
}

void TestPrintFollow::stoppedQueueIsSaidOnceAndItsRecovery()
{
    TMORVEX *w = start();
    QVERIFY(m_spooler->cups().stopQueue(u"Etiketten"_s, u"Etiketten leer"_s));
    const QString first = store(u"Versandlabel"_s, u"10408"_s);
    const QString second = store(u"Versandlabel"_s, u"10409"_s);
    // The spooler takes jobs for a stopped queue: they print once the printer is back.
    QVERIFY(w->PrintDocument(first, u"Etiketten"_s, true, u"Versandlabel"_s));
    const QString stopped = u"Drucker Etiketten ist angehalten: Etiketten leer. Es wartet: Versandlabel 10408.pdf"_s;
    QVERIFY2(paneHas(stopped), qPrintable(m_fixture->paneLines("log").join(u'\n')));
    // The alert hides itself after a (shortened) while; its text stays.
    QCOMPARE(m_fixture->alert()->readText(), stopped);
    // The strip at the foot and the tray say it too, until the printer prints again.
    const auto printersPart = [w] { return w->statusStrip()->findChild<QWidget *>(u"status_Drucker"_s)->toolTip(); };
    QVERIFY2(printersPart().startsWith(u"Drucker Etiketten ist angehalten: Etiketten leer"_s),
             qPrintable(printersPart()));
    QCOMPARE(w->tray()->level(), StationStatus::Level::Bad);
    QVERIFY(!second.isEmpty());
    // Taken by the spooler but held by the stopped queue: not announced as printed.
    w->print_label(u"10409"_s);
    const QStringList pane = m_fixture->paneLines("log");
    QVERIFY(pane.contains(u"Versandlabel 10409.pdf wartet im Druckdienst, bis der Drucker Etiketten wieder druckt."_s));
    QVERIFY(pane.filter(u"wurde gedruckt"_s).isEmpty());
    QTest::qWait(500);
    // Said once for the stop, not again for each document or each look at the queue.
    QCOMPARE(m_fixture->paneLines("log").filter(u"ist angehalten"_s).size(), 1);
    QVERIFY(m_labels->jobs().isEmpty());
    const auto waiting = journalRow(w, u"10408"_s);
    QVERIFY(waiting && waiting->jobId > 0);
    QCOMPARE(PrintJournal::caption(waiting->state), PrintJournal::caption(PrintJournal::State::Queued));

    QVERIFY(m_spooler->cups().startQueue(u"Etiketten"_s));
    QVERIFY(paneHas(u"Drucker Etiketten druckt wieder."_s));
    QVERIFY2(printersPart().startsWith(u"Drucker bereit"_s), qPrintable(printersPart()));
    QVERIFY(m_labels->waitForJobs(2, 10000));
    QVERIFY(testsupport::waitFor([&] { return m_fixture->logFileLines().filter(u") ist gedruckt."_s).size() == 2; },
                                 10000));
    QVERIFY(m_fixture->logFileLines().contains(u"Druckdienst: Auftrag "_s + QString::number(waiting->jobId)
                                               + u" (Versandlabel 10408.pdf auf Etiketten) ist gedruckt."_s));
    QVERIFY(testsupport::waitFor(
        [&] {
            const auto done = journalRow(w, u"10408"_s);
            return done && done->state == PrintJournal::State::Completed;
        },
        5000));
}

void TestPrintFollow::refusedDocumentIsHandedOverOnceWhenTheQueueTakesJobs()
{
    TMORVEX *w = start();
    QVERIFY(m_spooler->cups().setAcceptingJobs(u"Dokumente"_s, false));
    QVERIFY(!store(u"Rechnungen"_s, u"7"_s).isEmpty());
    w->print_bill(u"7"_s);
    const QStringList pane = m_fixture->paneLines("log");
    QVERIFY2(!pane.filter(u"fehlgeschlagen"_s).isEmpty(), qPrintable(pane.join(u'\n')));
    // No line claims a print after the refusal.
    QVERIFY(!pane.contains(u"Rechnung 7.pdf wird gedruckt"_s));
    QVERIFY2(paneHas(u"Drucker Dokumente: nimmt keine Aufträge an. Es wartet: Rechnung 7.pdf"_s),
             qPrintable(m_fixture->paneLines("log").join(u'\n')));
    QCOMPARE(journalRow(w, u"7"_s)->state, PrintJournal::State::Refused);

    QVERIFY(m_spooler->cups().setAcceptingJobs(u"Dokumente"_s, true));
    QVERIFY(paneHas(u"Rechnung 7.pdf wird erneut an Drucker Dokumente übergeben (Drucker Dokumente nimmt wieder "
                    "Aufträge an)."_s));
    QVERIFY(m_documents->waitForJobs(1, 10000));
    QTest::qWait(500);
    QCOMPARE(m_documents->jobs(), QList<QByteArray>{pdfFor(u"7"_s)});
    const auto row = journalRow(w, u"7"_s);
    QVERIFY(row);
    QCOMPARE(row->attempts, 2);
}

void TestPrintFollow::cancelledJobIsReportedWithItsReason_data()
{
    QTest::addColumn<bool>("hold");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<int>("state");
    QTest::newRow("cancelled") << false << u"Auftrag abgebrochen"_s << int(PrintJournal::State::Canceled);
    QTest::newRow("held") << true << u"Auftrag angehalten"_s << int(PrintJournal::State::Held);
}

void TestPrintFollow::cancelledJobIsReportedWithItsReason()
{
    QFETCH(bool, hold);
    QFETCH(QString, problem);
    QFETCH(int, state);
    TMORVEX *w = start();
    QVERIFY(m_spooler->cups().stopQueue(u"Etiketten"_s, u"Deckel offen"_s));
    const QString label = store(u"Versandlabel"_s, u"555"_s);
    QVERIFY(w->PrintDocument(label, u"Etiketten"_s, true, u"Versandlabel"_s));
    const auto row = journalRow(w, u"555"_s);
    QVERIFY(row && row->jobId > 0);
    QVERIFY(hold ? m_spooler->cups().holdJob(row->jobId) : m_spooler->cups().cancelJob(row->jobId));
    QVERIFY(paneHas(u"Versandlabel 555.pdf auf Drucker Etiketten wurde nicht gedruckt: "_s + problem));
    QVERIFY(testsupport::waitFor([&] { return int(journalRow(w, u"555"_s)->state) == state; }, 5000));
    QTest::qWait(300);
    // Said once, though the held job stays in the spooler and is asked about again.
    QCOMPARE(m_fixture->paneLines("log").filter(problem).size(), 1);
    if (hold)
        QVERIFY(m_spooler->cups().cancelJob(row->jobId));
}

void TestPrintFollow::unreachablePrinterIsSaid()
{
    // A queue whose device refuses the connection: the spooler keeps the job and retries.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    QVERIFY(m_spooler->cups().addPrinter(u"Weg"_s, closedPort));
    TMORVEX *w = start();
    const QString label = store(u"Versandlabel"_s, u"556"_s);
    QVERIFY(w->PrintDocument(label, u"Weg"_s, true, u"Versandlabel"_s));
    // The spooler keeps the queue printing and says why in its own words (CUPS in its locale, here English).
    const QString said = u"Drucker Weg druckt nicht: "_s;
    QVERIFY(testsupport::waitFor([&] { return !m_fixture->paneLines("log").filter(said).isEmpty(); }, 20000));
    const QString line = m_fixture->paneLines("log").filter(said).constFirst();
    QVERIFY2(line.endsWith(u". Es wartet: Versandlabel 556.pdf"_s) && line.size() > said.size() + 40, qPrintable(line));
    const auto row = journalRow(w, u"556"_s);
    QVERIFY(row && row->jobId > 0);
    QVERIFY(m_spooler->cups().cancelJob(row->jobId));
    QVERIFY(paneHas(u"Versandlabel 556.pdf auf Drucker Weg wurde nicht gedruckt: Auftrag abgebrochen"_s));
}

void TestPrintFollow::frozenSpoolerIsWaitedForBoundedlyAndGetsTheDocumentOnce()
{
    TMORVEX *w = start();
    // A label of an earlier job still followed while the spooler freezes: its questions go unanswered too.
    QVERIFY(m_spooler->cups().stopQueue(u"Etiketten"_s, u"Etiketten leer"_s));
    QVERIFY(w->PrintDocument(store(u"Versandlabel"_s, u"557"_s), u"Etiketten"_s, true, u"Versandlabel"_s));
    QVERIFY(!store(u"Rechnungen"_s, u"8"_s).isEmpty());
    platform::setSpoolerWaitMs(1000);
    const auto restoreWait = qScopeGuard([] { platform::setSpoolerWaitMs(platform::kSpoolerWaitMs); });
    QVERIFY(m_spooler->cups().freeze());
    auto thaw = qScopeGuard([this] { m_spooler->cups().thaw(); });

    // The window's event loop keeps being served: the largest gap of a 10 ms timer.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 largestGap = 0;
    QTimer tick;
    tick.setInterval(10);
    connect(&tick, &QTimer::timeout, this, [&] {
        largestGap = qMax(largestGap, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start();
    w->print_bill(u"8"_s);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QTest::qWait(1500);
    tick.stop();
    QVERIFY2(largestGap < 500, qPrintable(QString::number(largestGap)));
    QVERIFY(m_fixture->paneLines("log").filter(u"Druckdienst antwortet nicht"_s).size() == 1);
    QCOMPARE(journalRow(w, u"8"_s)->state, PrintJournal::State::Unanswered);

    thaw.dismiss();
    QVERIFY(m_spooler->cups().thaw());
    QVERIFY(paneHas(u"Rechnung 8.pdf wird erneut an Drucker Dokumente übergeben (Drucker Dokumente nimmt wieder "
                    "Aufträge an)."_s));
    QVERIFY(m_documents->waitForJobs(1, 10000));
    QTest::qWait(1000);
    QCOMPARE(m_documents->jobs(), QList<QByteArray>{pdfFor(u"8"_s)});
}

void TestPrintFollow::documentNeverHandedOverIsPrintedOnceAtStart()
{
    // The last run: one bill stored and recorded but killed before the handover, one whose job the spooler had.
    const QString never = store(u"Rechnungen"_s, u"900"_s);
    const QString taken = store(u"Rechnungen"_s, u"901"_s);
    const platform::PrintJobResult earlier = platform::printPdfFile(u"Dokumente"_s, taken, u"901.pdf"_s);
    QVERIFY2(earlier.ok, qPrintable(earlier.error));
    QVERIFY(m_documents->waitForJobs(1, 10000));
    m_spooler->clearJobs();
    {
        PrintJournal journal;
        QVERIFY(journal.open(m_fixture->folder() + u"/Druckjournal.sqlite"_s));
        QVERIFY(journal.add(u"Rechnung"_s, u"900"_s, never, u"Dokumente"_s) > 0);
        const qint64 row = journal.add(u"Rechnung"_s, u"901"_s, taken, u"Dokumente"_s);
        QVERIFY(journal.setJobId(row, earlier.jobId));
    }

    TMORVEX *w = start();
    QVERIFY(paneHas(u"Rechnung 900.pdf wird erneut an Drucker Dokumente übergeben (beim letzten Lauf nie an den "
                    "Druckdienst übergeben)."_s));
    QVERIFY(m_documents->waitForJobs(1, 10000));
    QVERIFY2(testsupport::waitFor(
                 [&] {
                     const auto row = journalRow(w, u"901"_s);
                     return row && row->state == PrintJournal::State::Completed;
                 },
                 5000),
             qPrintable(PrintJournal::caption(journalRow(w, u"901"_s).value_or(PrintJournal::Entry{}).state)));
    QTest::qWait(300);
    QCOMPARE(m_documents->jobs(), QList<QByteArray>{pdfFor(u"900"_s)});

    // The next start finds nothing left to hand over.
    m_fixture->destroyWindow();
    m_spooler->clearJobs();
    m_fixture->start();
    QTest::qWait(500);
    QVERIFY(m_documents->jobs().isEmpty());
}

void TestPrintFollow::tornLabelIsReprintedFromTheJournalPage()
{
    TMORVEX *w = start();
    const QString label = store(u"Versandlabel"_s, u"10410"_s);
    QVERIFY(w->PrintDocument(label, u"Etiketten"_s, true, u"Versandlabel"_s));
    QVERIFY(!store(u"Rechnungen"_s, u"3"_s).isEmpty());
    w->print_bill(u"3"_s);
    QVERIFY(m_labels->waitForJobs(1, 10000));
    QVERIFY(m_documents->waitForJobs(1, 10000));

    auto *pages = m_fixture->control<QTabWidget>("pagecontrol");
    pages->setCurrentWidget(w->printJobsPage());
    auto *search = m_fixture->control<QLineEdit>("jobs_search");
    QVERIFY(search->hasFocus() || QTest::qWaitFor([&] { return search->hasFocus(); }, 2000));
    auto *table = m_fixture->control<QTableWidget>("jobs_table");
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 2)->text(), u"3"_s); // newest first
    // A scanner types the order number and Return: the order's row is chosen.
    QTest::keyClicks(search, u"10410"_s);
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 1)->text(), u"Versandlabel"_s);
    QVERIFY(table->item(0, 0)->isSelected());

    // Another printer chosen for the reprint, then the folder.
    m_fixture->control<QComboBox>("jobs_printer")->setCurrentText(u"Dokumente"_s);
    QTest::mouseClick(m_fixture->control<QPushButton>("jobs_reprint"), Qt::LeftButton);
    QVERIFY(m_documents->waitForJobs(2, 10000));
    QCOMPARE(m_documents->jobs().last(), pdfFor(u"10410"_s));
    QTest::mouseClick(m_fixture->control<QPushButton>("jobs_open_folder"), Qt::LeftButton);
    QCOMPARE(m_fixture->opened, QList<QUrl>{QUrl::fromLocalFile(m_fixture->folder() + u"/Versandlabel"_s)});

    QVERIFY(testsupport::waitFor([&] { return table->rowCount() == 2; }, 5000));
    const QList<PrintJournal::Entry> rows = w->printDesk()->journal().day(QDate::currentDate(), u"10410"_s);
    QCOMPARE(rows.size(), 2);
    QVERIFY(rows.first().reprint);
    QCOMPARE(rows.first().printer, u"Dokumente"_s);
    QVERIFY(testsupport::waitFor([&] { return table->item(0, 5)->text() == u"gedruckt (Nachdruck)"_s; }, 5000));
}

void TestPrintFollow::labelOnOtherMediaIsWarned_data()
{
    QTest::addColumn<QString>("media");
    QTest::addColumn<QString>("warning");
    QTest::newRow("A4 loaded") << u"iso_a4_210x297mm"_s
                               // QPdfWriter rounds the page to whole points.
                               << u"Versandlabel 10411.pdf hat 99,8 × 149,9 mm, im Drucker Etiketten liegt 210 × 297 "
                                  "mm (iso_a4_210x297mm)."_s;
    QTest::newRow("4x6 inch labels fit within 3 mm") << u"na_index-4x6_4x6in"_s << QString();
}

void TestPrintFollow::labelOnOtherMediaIsWarned()
{
    QFETCH(QString, media);
    QFETCH(QString, warning);
    QVERIFY(m_spooler->cups().setMediaDefault(u"Etiketten"_s, media));
    TMORVEX *w = start();
    QDir().mkpath(m_fixture->folder() + u"/Versandlabel"_s);
    QFile file(m_fixture->folder() + u"/Versandlabel/10411.pdf"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(labelPdf());
    file.close();
    QVERIFY(w->PrintDocument(file.fileName(), u"Etiketten"_s, true, u"Versandlabel"_s));
    // The user decides: the label goes out all the same.
    QVERIFY(m_labels->waitForJobs(1, 10000));
    QTest::qWait(300);
    const QStringList said = m_fixture->paneLines("log").filter(u"im Drucker Etiketten liegt"_s);
    QVERIFY2(said == (warning.isEmpty() ? QStringList() : QStringList{warning}),
             qPrintable(m_fixture->logFileLines().filter(u"Druck"_s).join(u'\n')));
    if (!warning.isEmpty())
        QCOMPARE(m_fixture->alert()->readText(), warning);
}

QTEST_MAIN(TestPrintFollow)
#include "tst_print_follow.moc"
