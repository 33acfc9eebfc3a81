// Credit notes, dunning letters, test prints and the document folder opener.
#include "window_fixture.h"

#include "services/dialogs.h"
#include "support/test_spooler.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

QByteArray pdf(const QString &what)
{
    return "%PDF-1.4 " + what.toUtf8() + "\n%%EOF\n";
}

} // namespace

class TestCreditNotes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void creditNoteListOfTwoPrinted();
    void creditNotesInTheCycle();
    void creditNoteButtonFetchesAll();
    void dunningListFailsFourTimes();
    void dunningLetterOutsideRun();
    void creditNoteDownloadFailsThenSucceeds();
    void dunningLetterWithBillCommand();
    void labelTestPrint();
    void testPrintBoxCentredOnScreen_data();
    void testPrintBoxCentredOnScreen();
    void folderOpener_data();
    void folderOpener();

private:
    TMORVEX *start(const QByteArray &extra = {});
    QStringList requested(const QString &routeKey, const QString &item) const;
    std::unique_ptr<testsupport::StandInBackOffice> m_office;
    std::unique_ptr<testsupport::TestSpooler> m_spooler;
    // Both printers come from m_spooler in initTestCase() and are not owned here; a new spooler
    // would need both pointers fetched again.
    testsupport::CapturePrinter *m_documents = nullptr;
    testsupport::CapturePrinter *m_labels = nullptr;
    std::unique_ptr<WindowFixture> m_fixture;
};

void TestCreditNotes::initTestCase()
{
    m_spooler = std::make_unique<testsupport::TestSpooler>(QStringList{u"Dokumente"_s, u"Label"_s});
    QVERIFY2(m_spooler->isReady(), qPrintable(m_spooler->errorString()));
    m_documents = m_spooler->printer(u"Dokumente"_s);
    m_labels = m_spooler->printer(u"Label"_s);
    m_office = std::make_unique<testsupport::StandInBackOffice>();
    QVERIFY(m_office->isRunning());
    m_office->installAsApplicationProxy();
}

// Runs before each test function and before each data row. Old scripts go first, then the default
// handlers are set; a test may replace a handler or queue answers, and queued answers are used up
// before the handler is asked.
void TestCreditNotes::init()
{
    m_office->clearScripts();
    m_office->clearRequests();
    m_office->setHandler(u"gut_print_gutschrift"_s, [](const RecordedRequest &request) {
        return answer(pdf(u"Gutschrift "_s + request.query.queryItemValue(u"gut"_s)));
    });
    m_office->setHandler(u"ods_print_mahnung"_s, [](const RecordedRequest &request) {
        return answer(pdf(u"Mahnung "_s + request.query.queryItemValue(u"mahnung"_s)));
    });
    m_office->setHandler(u"retour_edit"_s, [](const RecordedRequest &request) {
        return answer(pdf(u"Rechnung "_s + request.query.queryItemValue(u"ods"_s)));
    });
    m_spooler->clearJobs();
    m_fixture = std::make_unique<WindowFixture>();
}

void TestCreditNotes::cleanup()
{
    m_fixture.reset();
}

// The text in extra is appended to the [Drucker] section, so it has to consist of complete
// key=value lines that belong there.
TMORVEX *TestCreditNotes::start(const QByteArray &extra)
{
    m_fixture->writeAccessIni(
        "[Drucker]\r\nRechnungsdrucker=Dokumente\r\nLabeldrucker=Label\r\nAdobeDruckenRechnung=1\r\n"
        "AdobeDrucken=1\r\n"
        + extra);
    TMORVEX *w = m_fixture->start();
    // Requests and waits from the start itself are dropped, so the counts in the tests begin at
    // zero.
    m_office->clearRequests();
    m_fixture->waits.clear();
    return w;
}

// Gives one value per request, in the order of the recorded requests. A request without the item
// adds an empty string, so it still shows up in a comparison.
QStringList TestCreditNotes::requested(const QString &routeKey, const QString &item) const
{
    QStringList values;
    for (const RecordedRequest &request : m_office->requests(routeKey))
        values << request.query.queryItemValue(item);
    return values;
}

void TestCreditNotes::creditNoteListOfTwoPrinted()
{
    TMORVEX *w = start("GutschriftenDrucken=1\r\n");
    m_office->enqueue(u"ods_send"_s, answer("G-1|G-2"));
    // The direct call below leaves this flag to the test. dunningLetterOutsideRun() shows what the
    // matching dunning call does without it: the list stops after its first entry.
    w->auto_running = true;
    w->request_gutschriften();
    QCOMPARE(requested(u"ods_send"_s, u"fc"_s), QStringList{u"gutschrift"_s});
    QCOMPARE(requested(u"gut_print_gutschrift"_s, u"gut"_s), QStringList({u"G-1"_s, u"G-2"_s}));
    // A job may reach the spooler after the window has handed it over, so both are awaited before
    // their bytes and order are compared.
    QVERIFY(m_documents->waitForJobs(2, 10000));
    QCOMPARE(m_documents->jobs(), QList<QByteArray>({pdf(u"Gutschrift G-1"_s), pdf(u"Gutschrift G-2"_s)}));
    const QStringList pane = m_fixture->paneLines("log");
    // Once by the download, once by the print.
    QCOMPARE(pane.count(u"Gutschrift G-1.pdf wird gedruckt."_s), 2);
    QCOMPARE(pane.last(), u"Abfrage beendet."_s);
    const QStringList log = m_fixture->logFileLines();
    QVERIFY(log.contains(u"request_gutschriften: G-1|G-2"_s));
    QVERIFY(log.contains(u"download_gutschrift: Gutschrift G-2.pdf wurde heruntergeladen."_s));
    QVERIFY(log.contains(u"print_gutschrift: Gutschrift G-2.pdf wird gedruckt."_s));
    QVERIFY(QFile::exists(m_fixture->folder() + u"/Gutschriften/G-1.pdf"_s));
}

void TestCreditNotes::creditNotesInTheCycle()
{
    start("GutschriftenRunterladen=1\r\n");
    // A handler rather than a queued answer, because the cycle may ask this route for other lists
    // too. A queued G-7 could be used up by one of those; here any other fc value gets an empty
    // list.
    m_office->setHandler(u"ods_send"_s, [](const RecordedRequest &request) {
        return answer(request.query.queryItemValue(u"fc"_s) == u"gutschrift" ? "G-7" : "");
    });
    m_fixture->control<QPushButton>("button_manuell")->click();
    QCOMPARE(requested(u"gut_print_gutschrift"_s, u"gut"_s), QStringList{u"G-7"_s});
    const QStringList pane = m_fixture->paneLines("log");
    QVERIFY(pane.contains(u"Gutschriften werden abgerufen."_s));
    QVERIFY(pane.contains(u"Gutschrift G-7.pdf wird nicht gedruckt."_s));
}

// Both buttons work through their whole list, unlike a direct call outside a run, and auto_running
// is false again once they are done.
void TestCreditNotes::creditNoteButtonFetchesAll()
{
    TMORVEX *w = start();
    m_office->enqueue(u"ods_send"_s, answer("1|2|3|4|5"));
    m_fixture->control<QPushButton>("button_gutschriften")->click();
    QCOMPARE(requested(u"gut_print_gutschrift"_s, u"gut"_s).size(), 5);
    QVERIFY(!w->auto_running);
    // Queued only after the first click, since both lists come from the same route and the credit
    // note request would otherwise find two answers waiting.
    m_office->enqueue(u"ods_send"_s, answer("M1|M2"));
    m_fixture->control<QPushButton>("button_mahnungen")->click();
    QCOMPARE(requested(u"ods_print_mahnung"_s, u"mahnung"_s), QStringList({u"M1"_s, u"M2"_s}));
    QVERIFY(!w->auto_running);
}

// The list request is tried four times: failures 1 to 3 are logged with their number and followed
// by a wait of 5000 each, the fourth ends the query without a wait. The run then closes as if the
// list were empty.
void TestCreditNotes::dunningListFailsFourTimes()
{
    TMORVEX *w = start();
    for (int i = 0; i < 4; ++i)
        m_office->enqueue(u"ods_send"_s, failing());
    w->request_mahnungen();
    QCOMPARE(m_office->requests(u"ods_send"_s).size(), 4);
    const QStringList pane = m_fixture->paneLines("log");
    const QStringList expected = {u"Abfrage fehlgeschlagen (HTTP/1.1 500 Internal Server Error). Versuch: 1"_s,
                                  u"Abfrage fehlgeschlagen (HTTP/1.1 500 Internal Server Error). Versuch: 2"_s,
                                  u"Abfrage fehlgeschlagen (HTTP/1.1 500 Internal Server Error). Versuch: 3"_s,
                                  u"Fehler bei der Abfrage der Mahnungsliste: Abbruch"_s,
                                  u"Keine Mahnungen vorhanden."_s,
                                  u"Abfrage beendet."_s};
    // Compares just the last six lines, because the pane may already hold lines from the start of
    // the window.
    QCOMPARE(pane.mid(pane.size() - expected.size()), expected);
    QCOMPARE(m_fixture->waits, QList<quint32>({5000, 5000, 5000}));
    QVERIFY(m_office->requests(u"session_check"_s).isEmpty());
    QVERIFY(m_fixture->logFileLines().contains(
        u"request_mahnungen: Abfrage fehlgeschlagen (HTTP/1.1 500 Internal Server Error). Versuch: 3"_s));
    // The counter has to be back at zero, or the next request would begin with some of its
    // attempts used up.
    QCOMPARE(w->attempt_count, 0);
}

// With auto_running left false, a list of three leads to one download, that of the first entry.
void TestCreditNotes::dunningLetterOutsideRun()
{
    TMORVEX *w = start();
    m_office->enqueue(u"ods_send"_s, answer("M1|M2|M3"));
    w->request_mahnungen();
    QCOMPARE(requested(u"ods_print_mahnung"_s, u"mahnung"_s), QStringList{u"M1"_s});
}

// A single document is given up after three requests, one fewer than the dunning list. The last
// wait is 4000 instead of 5000, and the failure goes to the alert as well as the pane.
void TestCreditNotes::creditNoteDownloadFailsThenSucceeds()
{
    TMORVEX *w = start();
    for (int i = 0; i < 3; ++i)
        m_office->enqueue(u"gut_print_gutschrift"_s, failing());
    w->download_gutschrift(u"G-9"_s);
    QCOMPARE(m_office->requests(u"gut_print_gutschrift"_s).size(), 3);
    QCOMPARE(m_fixture->waits, QList<quint32>({5000, 5000, 4000}));
    QVERIFY(m_office->requests(u"session_check"_s).isEmpty());
    QVERIFY(m_fixture->paneLines("log").contains(u"Konnte Gutschrift G-9.pdf nicht herunterladen."_s));
    QCOMPARE(m_fixture->alert()->readText(),
             u"Client-Fehler: Gutschrift G-9 konnte nicht heruntergeladen werden. Bitte Druck kontrollieren"_s);
    QCOMPARE(w->attempt_count, 0);
    // The three queued failures are used up by now, so this call gets the default handler's PDF
    // and stores it.
    w->download_gutschrift(u"G-9"_s);
    QFile file(m_fixture->folder() + u"/Gutschriften/G-9.pdf"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), pdf(u"Gutschrift G-9"_s));
}

// The answer carries a command in its header. RG=500 leads to a retour_edit request with ods=500,
// and GUT=G-3 to the download of credit note G-3.
void TestCreditNotes::dunningLetterWithBillCommand()
{
    TMORVEX *w = start("MahnungenDrucken=1\r\n");
    m_office->setHandler(u"ods_print_mahnung"_s, [](const RecordedRequest &request) {
        return answer(pdf(u"Mahnung "_s + request.query.queryItemValue(u"mahnung"_s)),
                      {{"X-Morvex-Command", "RG=500|GUT=G-3"}, {"X-Error-Message", "Letzte Mahnung"}});
    });
    w->download_mahnung(u"M5"_s);
    QCOMPARE(requested(u"retour_edit"_s, u"ods"_s), QStringList{u"500"_s});
    QCOMPARE(requested(u"gut_print_gutschrift"_s, u"gut"_s), QStringList{u"G-3"_s});
    const QStringList pane = m_fixture->paneLines("log");
    // The letter is stored and printed before the command runs.
    const qsizetype printed = pane.indexOf(u"Mahnung M5.pdf wurde gedruckt."_s);
    // indexOf() gives -1 for a missing line, which would pass the order check below on its own;
    // hence this check first. A missing command line also gives -1 and fails that comparison.
    QVERIFY(printed >= 0);
    QVERIFY(printed < pane.indexOf(u"Kommando wird verarbeitet: RG=500|GUT=G-3"_s));
    QVERIFY(m_documents->waitForJobs(1, 10000));
    QCOMPARE(m_documents->jobs().first(), pdf(u"Mahnung M5"_s));
    const QStringList log = m_fixture->logFileLines();
    QVERIFY(log.contains(u"download_mahnung: Server meldet: Letzte Mahnung"_s));
    QVERIFY(!log.filter(u"download_mahnung: https://acme.morvex.de/admin/?sid="_s).isEmpty());
    // The pane's wording about the letter must not turn up in the log file under download_mahnung.
    QVERIFY(log.filter(u"download_mahnung: Mahnung"_s).isEmpty());
}

// The first click finds no label file and must end in the message without a print attempt; the
// second prints the file placed in between.
void TestCreditNotes::labelTestPrint()
{
    start();
    m_fixture->control<QPushButton>("label_testdruck_button")->click();
    QCOMPARE(m_fixture->messages,
             QStringList{u"Bitte ein Label mit den Dateinamen testlabel.pdf im Versandlabelordner platzieren."_s});
    QVERIFY(m_fixture->logFileLines().filter(u"print_label"_s).isEmpty());
    QFile file(m_fixture->folder() + u"/Versandlabel/testlabel.pdf"_s);
    // Opening for writing does not create directories, so this also shows that the Versandlabel
    // folder exists once the window has started.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(pdf(u"Testlabel"_s));
    // Closing flushes the buffered bytes; the window reads the file on the next click.
    file.close();
    m_fixture->control<QPushButton>("label_testdruck_button")->click();
    QVERIFY(m_labels->waitForJobs(1, 10000));
    QCOMPARE(m_labels->jobs().first(), pdf(u"Testlabel"_s));
    QVERIFY(m_fixture->paneLines("log").contains(u"Versandlabel testlabel.pdf wurde gedruckt."_s));
}

void TestCreditNotes::testPrintBoxCentredOnScreen_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("text");
    QTest::newRow("Testdruck")
        << QByteArray("label_testdruck_button")
        << u"Bitte ein Label mit den Dateinamen testlabel.pdf im Versandlabelordner platzieren."_s;
    QTest::newRow("GLS-Testdruck")
        << QByteArray("gls_testdruck_button")
        << u"Bitte ein Label mit den Dateinamen testlabel.txt im Versandlabelordner platzieren."_s;
}

void TestCreditNotes::testPrintBoxCentredOnScreen()
{
    QFETCH(QByteArray, button);
    QFETCH(QString, text);
    start();
    // The window away from the middle of the screen, active: a box placed over it would sit in its corner.
    TMORVEX *window = m_fixture->window();
    window->move(0, 0);
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    dialogs::setHandlerForTests({}); // the real box
    QRect shown;
    QString shownText;
    // Declared after the two variables its handler writes to, so it is destroyed before them.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = box->frameGeometry();
            shownText = box->text();
            box->done(QMessageBox::Ok);
        }
    });
    // Has to run before the click, which blocks in the box's own event loop. The timer fires
    // inside that loop, notes position and text, and closes the box so that click() can return.
    poll.start(10);
    m_fixture->control<QPushButton>(button.constData())->click();
    QCOMPARE(shownText, text);
    const QPoint middle = window->screen()->availableGeometry().center();
    // Allows four pixels across and down together for rounding: 2 and 2 pass, 3 and 2 do not.
    QVERIFY2((shown.center() - middle).manhattanLength() <= 4,
             qPrintable(u"box at %1,%2 %3x%4"_s.arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
}

void TestCreditNotes::folderOpener_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("folder");
    QTest::newRow("Rechnungen") << 0 << u"Rechnungen"_s;
    // The list entry and the folder differ by the final s, so the folder cannot be taken from the
    // entry's text.
    QTest::newRow("Versandlabels opens Versandlabel") << 3 << u"Versandlabel"_s;
    QTest::newRow("Logs") << 6 << u"Logs"_s;
    // Index -1 clears the selection of a QComboBox; the empty folder name stands for the program
    // folder in the test below.
    QTest::newRow("no item: program folder") << -1 << QString();
}

void TestCreditNotes::folderOpener()
{
    QFETCH(int, item);
    QFETCH(QString, folder);
    start();
    QList<QUrl> opened;
    // The first function swallows messages, the second records the address instead of opening a
    // file manager.
    dialogs::setHandlerForTests({[](dialogs::Kind, const QString &) {}, [&](const QUrl &url) { opened << url; }});
    auto *list = m_fixture->control<QComboBox>("ComboBox2");
    QCOMPARE(list->count(), 7);
    list->setCurrentIndex(item);
    m_fixture->control<QPushButton>("Button7")->click();
    const QString expected = folder.isEmpty() ? m_fixture->folder() : m_fixture->folder() + u'/' + folder;
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(QDir(expected).absolutePath())});
}

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestCreditNotes)
#include "tst_credit_notes.moc"
