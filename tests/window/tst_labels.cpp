// DHL and GLS labels through the stand-in back office and a private CUPS spooler.
#include "window_fixture.h"

#include "support/rendered_pdf.h"

#include "support/test_spooler.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

// Printer-language data with bytes above 127 and a zero byte.
QByteArray glsData(const QString &order)
{
    // The zero byte is appended as its own QByteArray, because inside the literal it would end the
    // text there. Code that treats the data as a C string or as UTF-8 would change it, and the
    // byte comparisons would fail.
    return "^XA^FO10,10^FD" + order.toLatin1() + "\xC4\xD6\xDC" + QByteArray(1, '\0') + "^FS^XZ\r\n";
}

} // namespace

// The spooler, the back office and the rendered PDF are made once for the run; the window is new
// for each test. The first letter of an order number decides the kind of label the office returns:
// D7 gets a PDF, G5 gets printer-language data.
class TestLabels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void oneCycleWithBothKinds();
    void labelWithoutConversion();
    void deletedFolderIsMadeAgain();
    void labelDownloadFailsThreeTimes();
    void labelListOutsideRun();
    void glsDownloadSucceedsOnThirdRequest();
    void commandKeys();
    void glsTestPrint();
    void glsPrinterMissingIsReported();
    void brokenShiftStopsPrint();
    void scaleWithoutNumberStillPrints();
    void emptyLabelListEmptiesTheKeptList();

private:
    TMORVEX *start(const QByteArray &extra = {});
    QStringList requested(const QString &routeKey, const QString &fc = QString()) const;
    QByteArray m_dhlPdf;
    std::unique_ptr<testsupport::StandInBackOffice> m_office;
    std::unique_ptr<testsupport::TestSpooler> m_spooler;
    // The three printers are fetched from m_spooler once and are not deleted here; they are used
    // only while the spooler exists.
    testsupport::CapturePrinter *m_documents = nullptr;
    testsupport::CapturePrinter *m_labels = nullptr;
    testsupport::CapturePrinter *m_gls = nullptr;
    std::unique_ptr<WindowFixture> m_fixture;
    QHash<QString, QByteArray> m_glsOrders; // orders answered with GLS data
};

void TestLabels::initTestCase()
{
    // These queue names have to match the ones start() writes into the ini file.
    m_spooler = std::make_unique<testsupport::TestSpooler>(QStringList{u"Dokumente"_s, u"DHL"_s, u"GLS"_s});
    QVERIFY2(m_spooler->isReady(), qPrintable(m_spooler->errorString()));
    m_documents = m_spooler->printer(u"Dokumente"_s);
    m_labels = m_spooler->printer(u"DHL"_s);
    m_gls = m_spooler->printer(u"GLS"_s);
    m_office = std::make_unique<testsupport::StandInBackOffice>();
    QVERIFY(m_office->isRunning());
    m_office->installAsApplicationProxy();
    QString error;
    // Rendered once, as the office serves the same document for every DHL order and the tests
    // compare print jobs with it.
    m_dhlPdf = testsupport::renderedPdf(testsupport::kA4LabelPostScript, &error);
    QVERIFY2(!m_dhlPdf.isEmpty(), qPrintable(error));
}

void TestLabels::init()
{
    m_office->clearScripts();
    m_office->clearRequests();
    m_glsOrders.clear();
    // Tests that need a failure queue it in front of this handler; once the queue is used up,
    // requests are answered here again.
    m_office->setHandler(u"send_imp"_s, [this](const RecordedRequest &request) {
        const QString order = request.query.queryItemValue(u"ods"_s);
        return answer(order.startsWith(u'G') ? glsData(order) : m_dhlPdf);
    });
    m_office->setHandler(u"retour_edit"_s, [](const RecordedRequest &request) {
        return answer("%PDF-1.4 bill " + request.query.queryItemValue(u"ods"_s).toLatin1() + "\n%%EOF\n");
    });
    // The spooler outlives the test, so jobs of the previous one would be counted by waitForJobs
    // and the job comparisons.
    m_spooler->clearJobs();
    m_fixture = std::make_unique<WindowFixture>();
}

void TestLabels::cleanup()
{
    m_fixture.reset();
}

TMORVEX *TestLabels::start(const QByteArray &extra)
{
    // The extra text is added straight after the [Drucker] entries, so its lines belong to that
    // section until it opens another one. oneCycleWithBothKinds uses both: "LabelRunterladen=1"
    // lands in [Drucker], "scale=90" in [Einstellungen].
    m_fixture->writeAccessIni("[Drucker]\r\nRechnungsdrucker=Dokumente\r\nLabeldrucker=DHL\r\nLabeldruckerGLS=GLS\r\n"
                              "LabelDrucken=1\r\nGLSDrucken=1\r\nAdobeDrucken=1\r\nAdobeDruckenRechnung=1\r\n"
                              + extra);
    TMORVEX *w = m_fixture->start();
    // The startup's own requests and waits are dropped, because several tests compare complete
    // lists.
    m_office->clearRequests();
    m_fixture->waits.clear();
    return w;
}

// Lists the requests of one route in the order they arrived, repeats included, so three tries for
// D9 give D9 three times. An empty fc takes all of them.
QStringList TestLabels::requested(const QString &routeKey, const QString &fc) const
{
    QStringList orders;
    for (const RecordedRequest &request : m_office->requests(routeKey)) {
        // Requests on ods_send are listed by their fc value, those on other routes by their order
        // number.
        if (fc.isEmpty() || request.query.queryItemValue(u"fc"_s) == fc)
            orders << request.query.queryItemValue(routeKey == u"ods_send" ? u"fc"_s : u"ods"_s);
    }
    return orders;
}

void TestLabels::oneCycleWithBothKinds()
{
    // The scale of 90 percent is what makes each DHL label go through the conversion; a plain
    // start() prints the original.
    TMORVEX *w
        = start("LabelRunterladen=1\r\nGLSRunterladen=1\r\nRechnungenDrucken=1\r\n[Einstellungen]\r\nscale=90\r\n");
    m_fixture->control<QCheckBox>("BillAfterLabel")->setChecked(true);
    // The two lists are told apart by fc: three DHL orders, two GLS orders, and an empty answer to
    // any other query on this route.
    m_office->setHandler(u"ods_send"_s, [](const RecordedRequest &request) {
        const QString fc = request.query.queryItemValue(u"fc"_s);
        return answer(fc == u"label" ? "D1|D2|D3" : fc == u"label_gls" ? "G1|G2" : "");
    });
    m_fixture->control<QPushButton>("button_manuell")->click();

    // The DHL orders are fetched before the GLS orders, and within each kind the order of the list
    // is kept.
    QCOMPARE(requested(u"send_imp"_s), QStringList({u"D1"_s, u"D2"_s, u"D3"_s, u"G1"_s, u"G2"_s}));
    QCOMPARE(requested(u"retour_edit"_s), QStringList({u"D1"_s, u"D2"_s, u"D3"_s, u"G1"_s, u"G2"_s}));
    // Jobs reach the capture printer some time after the window has handed them over, so each
    // check of the jobs waits for the expected number first.
    QVERIFY(m_labels->waitForJobs(3, 20000));
    for (const QByteArray &job : m_labels->jobs()) {
        // The converted label: a new PDF on an A5 page, not the A4 original.
        QVERIFY(job.startsWith("%PDF-1.4"));
        QVERIFY(job != m_dhlPdf);
        // An A5 page of 148 by 210 mm is 420 by 595 points.
        QVERIFY(job.contains("/MediaBox [0 0 420 595]"));
    }
    QVERIFY(m_gls->waitForJobs(2, 10000));
    // GLS data has to arrive unchanged, including the zero byte and the bytes above 127.
    QCOMPARE(m_gls->jobs(), QList<QByteArray>({glsData(u"G1"_s), glsData(u"G2"_s)}));
    QVERIFY(m_documents->waitForJobs(5, 10000));
    // Only the DHL orders are kept in Flabels; G1 and G2 do not appear.
    QCOMPARE(w->Flabels, QStringList({u"D1"_s, u"D2"_s, u"D3"_s}));
    const QStringList pane = m_fixture->paneLines("log");
    // Each conversion logs its command line, recognised by the " -o " option: three for the DHL
    // labels and none for GLS.
    QCOMPARE(pane.filter(u" -o "_s).size(), 3);
    QVERIFY(pane.filter(u" -o "_s).first().contains(u"-sPAPERSIZE=a5"_s));
    QVERIFY(pane.contains(u"Versandlabel D3.pdf wurde gedruckt."_s));
    QVERIFY(pane.contains(u"GLS-Label G2.txt wird zum Drucker geschickt."_s));
    QVERIFY(pane.contains(u"Rufe GLS Label ab"_s));
    QVERIFY(QFile::exists(m_fixture->folder() + u"/Versandlabel/D1_conv.pdf"_s));
    QVERIFY(QFile::exists(m_fixture->folder() + u"/Versandlabel/G1.txt"_s));
    // Conversion (at least 2 s) and 4 s after every label print.
    QCOMPARE(m_fixture->waits.count(2000), 3);
    // Three DHL and two GLS labels make five prints, while the 2000 ms wait belongs to the three
    // conversions alone.
    QCOMPARE(m_fixture->waits.count(4000), 5);
}

void TestLabels::deletedFolderIsMadeAgain()
{
    TMORVEX *w = start();
    // The folder goes away after the window has started, so the download itself has to make it
    // again before it can store the file.
    QVERIFY(QDir(m_fixture->folder() + u"/Versandlabel"_s).removeRecursively());
    w->download_label(u"D8"_s);
    QVERIFY(m_labels->waitForJobs(1, 10000));
    QCOMPARE(m_labels->jobs().first(), m_dhlPdf);
    QVERIFY(QFile::exists(m_fixture->folder() + u"/Versandlabel/D8.pdf"_s));
    // A single request shows that the missing folder is noticed without costing a failed attempt.
    QCOMPARE(m_office->requests(u"send_imp"_s).size(), 1);
    QCOMPARE(m_fixture->logFileLines().filter(u"Versandlabel fehlte und wurde neu angelegt."_s).size(), 1);
}

void TestLabels::labelWithoutConversion()
{
    TMORVEX *w = start();
    w->download_label(u"D7"_s);
    QVERIFY(m_labels->waitForJobs(1, 10000));
    QCOMPARE(m_labels->jobs().first(), m_dhlPdf);
    QVERIFY(m_fixture->paneLines("log").contains(u"Versandlabel D7.pdf wurde gedruckt."_s));
    // Without a scale or shift no converted copy is written, and the printer gets the downloaded
    // file byte for byte.
    QVERIFY(!QFile::exists(m_fixture->folder() + u"/Versandlabel/D7_conv.pdf"_s));
}

void TestLabels::labelDownloadFailsThreeTimes()
{
    TMORVEX *w = start();
    // One queued failure per attempt; a fourth request would get a good answer from the handler,
    // so the list of requests below also shows that the tries stop at three.
    for (int i = 0; i < 3; ++i) {
        ScriptedResponse failure;
        failure.status = 500;
        m_office->enqueue(u"send_imp"_s, failure);
    }
    w->download_label(u"D9"_s);
    QCOMPARE(requested(u"send_imp"_s), QStringList({u"D9"_s, u"D9"_s, u"D9"_s}));
    const QStringList pane = m_fixture->paneLines("log");
    QCOMPARE(pane.filter(u"Fehler bei der Abfrage: Versuch"_s),
             QStringList({u"Fehler bei der Abfrage: Versuch 1"_s, u"Fehler bei der Abfrage: Versuch 2"_s,
                          u"Fehler bei der Abfrage: Versuch 3"_s}));
    QVERIFY(pane.contains(u"Konnte Versandlabel D9.pdf nicht herunterladen."_s));
    // The first two failures are each followed by 10 seconds. The 4 seconds at the end come even
    // though nothing was printed.
    QCOMPARE(m_fixture->waits, QList<quint32>({10000, 10000, 4000}));
    // The session is checked before each wait.
    QCOMPARE(m_office->requests(u"session_check"_s).size(), 2);
    QCOMPARE(m_fixture->alert()->readText(),
             u"Client-Fehler: Versandlabel D9 konnte nicht heruntergeladen werden. Bitte Druck kontrollieren"_s);
    // The counter has to be zero again, or the next download would begin with attempts already
    // used up.
    QCOMPARE(w->attempt_count, 0);
    QVERIFY(m_labels->jobs().isEmpty());
}

void TestLabels::labelListOutsideRun()
{
    TMORVEX *w = start();
    m_office->enqueue(u"ods_send"_s, answer("D1|D2|D3", {{"X-Error-Message", "Hinweis"}}));
    // Called directly instead of through the manual button, so no run is active. Of the three
    // listed orders only the first is then downloaded.
    w->request_labels();
    QCOMPARE(requested(u"send_imp"_s), QStringList{u"D1"_s});
    QCOMPARE(m_office->requests(u"ods_send"_s).first().query.queryItemValue(u"fc"_s), u"label"_s);
    QVERIFY(m_fixture->logFileLines().contains(u"request_labels: Server meldet: Hinweis"_s));
}

void TestLabels::glsDownloadSucceedsOnThirdRequest()
{
    TMORVEX *w = start();
    // Two failures are queued, so the third request reaches the handler and succeeds.
    for (int i = 0; i < 2; ++i) {
        ScriptedResponse failure;
        failure.status = 502;
        m_office->enqueue(u"send_imp"_s, failure);
    }
    w->download_label_gls(u"G5"_s);
    QCOMPARE(requested(u"send_imp"_s), QStringList({u"G5"_s, u"G5"_s, u"G5"_s}));
    QVERIFY(m_gls->waitForJobs(1, 10000));
    QCOMPARE(m_gls->jobs().first(), glsData(u"G5"_s));
    QCOMPARE(m_fixture->logFileLines().filter(u"download_label_gls: Fehler bei der Abfrage: Versuch"_s).size(), 2);
    // The waits are the same as after three failures, but here the last one follows a print.
    QCOMPARE(m_fixture->waits, QList<quint32>({10000, 10000, 4000}));
}

void TestLabels::commandKeys()
{
    TMORVEX *w = start();
    m_office->setHandler(u"retour_edit"_s, [](const RecordedRequest &request) {
        const QString order = request.query.queryItemValue(u"ods"_s);
        testsupport::HeaderList headers;
        // Only the bill for B1 carries commands. The header holds two of them separated by "|",
        // one for each kind of label, and they are carried out from left to right.
        if (order == u"B1")
            headers.append(qMakePair(QByteArray("X-Morvex-Command"), QByteArray("LAB=D4|GLS=G4")));
        return answer("%PDF bill", headers);
    });
    w->download_bill(u"B1"_s);
    QCOMPARE(requested(u"send_imp"_s), QStringList({u"D4"_s, u"G4"_s}));
    QVERIFY(m_gls->waitForJobs(1, 10000));
    QVERIFY(m_labels->waitForJobs(1, 10000));
}

void TestLabels::glsTestPrint()
{
    start();
    // The first click finds no testlabel.txt and only shows the hint; the second one, after the
    // file has been written, prints.
    m_fixture->control<QPushButton>("gls_testdruck_button")->click();
    QCOMPARE(m_fixture->messages,
             QStringList{u"Bitte ein Label mit den Dateinamen testlabel.txt im Versandlabelordner platzieren."_s});
    QFile file(m_fixture->folder() + u"/Versandlabel/testlabel.txt"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(glsData(u"TEST"_s));
    // Closing writes out the buffered bytes; otherwise the print could read an empty or partial
    // file.
    file.close();
    m_fixture->control<QPushButton>("gls_testdruck_button")->click();
    QVERIFY(m_gls->waitForJobs(1, 10000));
    QCOMPARE(m_gls->jobs().first(), glsData(u"TEST"_s));
    // The job title is the file name without its ending.
    QCOMPARE(m_spooler->cups().jobs().last().title, u"testlabel"_s);
}

void TestLabels::glsPrinterMissingIsReported()
{
    TMORVEX *w = start();
    // Index -1 leaves the box without a selection, so there is no printer name to send to.
    m_fixture->control<QComboBox>("combobox_labeldrucker_gls")->setCurrentIndex(-1);
    w->download_label_gls(u"G8"_s);
    const QString last = m_fixture->paneLines("log").last();
    // The error is the last line, and the "wird zum Drucker geschickt" line has to be absent, so
    // the pane does not report a print that never started.
    QVERIFY2(last.startsWith(u"GLS-Label G8.txt konnte nicht gedruckt werden: "_s), qPrintable(last));
    QVERIFY(m_fixture->paneLines("log").filter(u"wird zum Drucker geschickt"_s).isEmpty());
    QCOMPARE(m_fixture->alert()->readText(), last);
    QVERIFY(m_fixture->logFileLines().contains(u"print_label_gls: "_s + last));
    // The download comes before the print, so the file is kept although printing failed.
    QVERIFY(QFile::exists(m_fixture->folder() + u"/Versandlabel/G8.txt"_s));
}

void TestLabels::brokenShiftStopsPrint()
{
    TMORVEX *w = start();
    // A shift that is not a number stops the print, unlike a bad scale, which
    // scaleWithoutNumberStillPrints covers.
    m_fixture->control<QLineEdit>("move_x")->setText(u"links"_s);
    w->download_label(u"D2"_s);
    // The box is posted: it opens from the event loop once the label's operation has returned.
    QTRY_COMPARE(m_fixture->messages, QStringList{u"'links' ist kein gültiger Integerwert"_s});
    // An empty job list right away would prove little, as jobs arrive late. The pause gives a
    // wrongly sent one time to show up.
    QTest::qWait(200);
    QVERIFY(m_labels->jobs().isEmpty());
    QVERIFY(!m_fixture->paneLines("log").contains(u"Versandlabel D2.pdf wurde gedruckt."_s));
}

void TestLabels::scaleWithoutNumberStillPrints()
{
    TMORVEX *w = start();
    m_fixture->control<QLineEdit>("scale")->setText(u"abc"_s);
    w->download_label(u"D6"_s);
    QVERIFY(m_labels->waitForJobs(1, 20000));
    // The bad scale opens no message box; one line in the log is the only notice of it.
    QVERIFY(m_fixture->messages.isEmpty());
    // Converted at 100 percent: an A5 page.
    QVERIFY(m_labels->jobs().first().contains("/MediaBox [0 0 420 595]"));
    QVERIFY(m_fixture->paneLines("log").contains(u"Versandlabel D6.pdf wurde gedruckt."_s));
    QCOMPARE(m_fixture->logFileLines().filter(u"Skalierung"_s).size(), 1);
}

void TestLabels::emptyLabelListEmptiesTheKeptList()
{
    TMORVEX *w = start();
    m_office->enqueue(u"ods_send"_s, answer("D1|D2"));
    w->request_labels();
    QCOMPARE(w->Flabels, QStringList({u"D1"_s, u"D2"_s}));
    // An empty answer has to replace the kept D1 and D2. Splitting an empty text can yield one
    // empty entry, so the comparison below asks for a list with no entries at all.
    m_office->enqueue(u"ods_send"_s, answer(""));
    w->request_labels();
    QCOMPARE(w->Flabels, QStringList());
    QCOMPARE(m_fixture->paneLines("log").last(), u"Keine Label vorhanden."_s);
}

// Supplies main() with an application object for the widgets. The moc file is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestLabels)
#include "tst_labels.moc"
