// The scanner page: barcodes typed into the real field, weights recorded by the stand-in back office, labels
// printed through the private CUPS spooler.
#include "window_fixture.h"

#include "scanning/scanner_page.h"
#include "support/rendered_pdf.h"

#include "support/test_spooler.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

const QString kWeight = u"ods_mod_ex"_s;
const QString kLabel = u"send_imp"_s;

QByteArray glsData(const QString &order)
{
    return "^XA^FO10,10^FD" + order.toLatin1() + "^FS^XZ\r\n";
}

// What the scanner types: its text, then Return when `withReturn`.
struct Scan
{
    QString text;
    bool withReturn = false;
};

} // namespace

Q_DECLARE_METATYPE(Scan)
Q_DECLARE_METATYPE(testsupport::ScriptedResponse)

class TestScanner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void typing_data();
    void typing();
    void weightAndOptions_data();
    void weightAndOptions();
    void answers_data();
    void answers();
    void scanDuringEntry_data();
    void scanDuringEntry();
    void pollTimerHoldsBarcode();
    void queuedScanKeepsItsWeight();
    void returnEntryDoesNotWaitForThePollTimer();
    void failedWeightWritesNoEmptyAnswerLine();
    void twoFailedScansAreBothShownWithTheirCause();
    void scanReachesTheBarcodeFieldWhereverTheFocusIs_data();
    void scanReachesTheBarcodeFieldWhereverTheFocusIs();
    void panesAreReadOnlyAndTheTabArrowsTakeNoFocus();

private:
    TMORVEX *start();
    void type(const Scan &scan) const;
    QLineEdit *field() const { return m_fixture->control<QLineEdit>("edit_barcode"); }
    // The barcodes of the weight requests and the orders of the label requests, in the order they arrived.
    QStringList trail() const;
    QStringList weightBarcodes() const;

    QByteArray m_dhlPdf;
    std::unique_ptr<testsupport::StandInBackOffice> m_office;
    std::unique_ptr<testsupport::TestSpooler> m_spooler;
    testsupport::CapturePrinter *m_labels = nullptr;
    testsupport::CapturePrinter *m_gls = nullptr;
    std::unique_ptr<WindowFixture> m_fixture;
};

void TestScanner::initTestCase()
{
    m_spooler = std::make_unique<testsupport::TestSpooler>(QStringList{u"DHL"_s, u"GLS"_s});
    QVERIFY2(m_spooler->isReady(), qPrintable(m_spooler->errorString()));
    m_labels = m_spooler->printer(u"DHL"_s);
    m_gls = m_spooler->printer(u"GLS"_s);
    m_office = std::make_unique<testsupport::StandInBackOffice>();
    QVERIFY(m_office->isRunning());
    m_office->installAsApplicationProxy();
    QString error;
    m_dhlPdf = testsupport::renderedPdf(testsupport::kA4LabelPostScript, &error);
    QVERIFY2(!m_dhlPdf.isEmpty(), qPrintable(error));
}

void TestScanner::init()
{
    m_office->clearScripts();
    m_office->clearRequests();
    // The back office answers a weight with the barcode's order: "O" + barcode.
    m_office->setHandler(kWeight, [](const RecordedRequest &request) {
        return answer("O" + request.query.queryItemValue(u"barcode"_s, QUrl::FullyDecoded).toUtf8());
    });
    m_office->setHandler(kLabel, [this](const RecordedRequest &request) {
        const QString order = request.query.queryItemValue(u"ods"_s);
        return answer(order.startsWith(u"OG"_s) ? glsData(order) : m_dhlPdf);
    });
    m_spooler->clearJobs();
    m_fixture = std::make_unique<WindowFixture>();
}

void TestScanner::cleanup()
{
    m_fixture.reset();
}

TMORVEX *TestScanner::start()
{
    m_fixture->writeAccessIni("[Drucker]\r\nLabeldrucker=DHL\r\nLabeldruckerGLS=GLS\r\nLabelDrucken=1\r\n"
                              "GLSDrucken=1\r\nAdobeDrucken=1\r\n");
    TMORVEX *w = m_fixture->start();
    m_office->clearRequests();
    m_fixture->waits.clear();
    return w;
}

void TestScanner::type(const Scan &scan) const
{
    QTest::keyClicks(field(), scan.text);
    if (scan.withReturn)
        QTest::keyClick(field(), Qt::Key_Return);
}

QStringList TestScanner::trail() const
{
    QStringList steps;
    for (const RecordedRequest &request : m_office->requests()) {
        if (request.routeKey == kWeight)
            steps << u"weight "_s + request.query.queryItemValue(u"barcode"_s, QUrl::FullyDecoded);
        else if (request.routeKey == kLabel)
            steps << u"label "_s + request.query.queryItemValue(u"ods"_s, QUrl::FullyDecoded);
    }
    return steps;
}

QStringList TestScanner::weightBarcodes() const
{
    QStringList barcodes;
    for (const RecordedRequest &request : m_office->requests(kWeight))
        barcodes << request.query.queryItemValue(u"barcode"_s, QUrl::FullyDecoded);
    return barcodes;
}

void TestScanner::typing_data()
{
    QTest::addColumn<bool>("suffix");
    QTest::addColumn<Scan>("scan");
    QTest::addColumn<bool>("clickButton");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("left");

    QTest::newRow("no suffix: 7 characters wait")
        << false << Scan{u"1234567"_s} << false << QStringList() << u"1234567"_s;
    QTest::newRow("no suffix: the 8th character sends")
        << false << Scan{u"12345678"_s} << false << QStringList{u"12345678"_s} << QString();
    QTest::newRow("no suffix: the 8th character sends, the rest starts anew")
        << false << Scan{u"1234567890"_s} << false << QStringList{u"12345678"_s} << u"90"_s;
    QTest::newRow("no suffix: Return sends what stands")
        << false << Scan{u"1234"_s, true} << false << QStringList{u"1234"_s} << QString();
    QTest::newRow("no suffix: the button sends nothing below 8")
        << false << Scan{u"1234"_s} << true << QStringList() << u"1234"_s;
    QTest::newRow("suffix: typing never sends")
        << true << Scan{u"ABC123456789"_s} << false << QStringList() << u"ABC123456789"_s;
    QTest::newRow("suffix: Return sends the whole field")
        << true << Scan{u"ABC123456789"_s, true} << false << QStringList{u"ABC123456789"_s} << QString();
    QTest::newRow("suffix: Return on an empty field")
        << true << Scan{QString(), true} << false << QStringList() << QString();
    QTest::newRow("suffix: the button does nothing")
        << true << Scan{u"12345678"_s} << true << QStringList() << u"12345678"_s;
}

void TestScanner::typing()
{
    QFETCH(bool, suffix);
    QFETCH(Scan, scan);
    QFETCH(bool, clickButton);
    QFETCH(QStringList, sent);
    QFETCH(QString, left);
    start();
    m_fixture->control<QCheckBox>("suffix_checkbox")->setChecked(suffix);
    type(scan);
    if (clickButton)
        m_fixture->control<QPushButton>("button_set_gewicht")->click();
    QCOMPARE(weightBarcodes(), sent);
    QCOMPARE(field()->text(), left);
    QStringList labels;
    for (const QString &barcode : sent)
        labels << u"O"_s + barcode;
    QCOMPARE(m_labels->waitForJobs(int(sent.size()), 10000), true);
    QCOMPARE(m_labels->jobs().size(), sent.size());
    if (!sent.isEmpty()) {
        QCOMPARE(m_labels->jobs().first(), m_dhlPdf);
        QCOMPARE(m_fixture->paneLines("g_log").last(),
                 u"Gewicht der Bestellung O"_s + sent.last() + u" erfolgreich aktualisiert."_s);
    }
}

void TestScanner::weightAndOptions_data()
{
    QTest::addColumn<QString>("typedWeight");
    QTest::addColumn<bool>("scannerWarenpost");
    QTest::addColumn<bool>("scaleWarenpost");
    QTest::addColumn<QString>("query");

    QTest::newRow("empty weight is 1") << QString() << false << false
                                       << u"&do=ods_mod_ex&subdo=gewicht&secdo=tool&gewicht=1&barcode=12345678"_s;
    QTest::newRow("weight as typed, encoded")
        << u"2,5 kg"_s << false << false
        << u"&do=ods_mod_ex&subdo=gewicht&secdo=tool&gewicht=2%2C5%20kg&barcode=12345678"_s;
    QTest::newRow("scanner Warenpost box") << u"1.25"_s << true << false
                                           << u"&do=ods_mod_ex&subdo=gewicht&secdo=tool&gewicht=1.25&barcode=12345678"
                                              u"&warenpost=1"_s;
    QTest::newRow("scale Warenpost box") << u"1.25"_s << false << true
                                         << u"&do=ods_mod_ex&subdo=gewicht&secdo=tool&gewicht=1.25&barcode=12345678"
                                            u"&warenpost=1"_s;
    QTest::newRow("both boxes: once") << u"1.25"_s << true << true
                                      << u"&do=ods_mod_ex&subdo=gewicht&secdo=tool&gewicht=1.25&barcode=12345678"
                                         u"&warenpost=1"_s;
}

void TestScanner::weightAndOptions()
{
    QFETCH(QString, typedWeight);
    QFETCH(bool, scannerWarenpost);
    QFETCH(bool, scaleWarenpost);
    QFETCH(QString, query);
    start();
    m_fixture->control<QLineEdit>("edit_gewicht")->setText(typedWeight);
    m_fixture->control<QCheckBox>("CheckBox6")->setChecked(scannerWarenpost);
    m_fixture->control<QCheckBox>("CheckBox5")->setChecked(scaleWarenpost);
    type({u"12345678"_s});
    const QList<RecordedRequest> requests = m_office->requests(kWeight);
    QCOMPARE(requests.size(), 1);
    const QString raw = requests.first().rawQuery;
    QCOMPARE(raw.mid(raw.indexOf(u'&')), query);
    // Neither box is a one-shot option here, nor is the weight field emptied.
    QCOMPARE(m_fixture->control<QCheckBox>("CheckBox6")->isChecked(), scannerWarenpost);
    QCOMPARE(m_fixture->control<QCheckBox>("CheckBox5")->isChecked(), scaleWarenpost);
    QCOMPARE(m_fixture->control<QLineEdit>("edit_gewicht")->text(), typedWeight);
    const QString weight = typedWeight.isEmpty() ? u"1"_s : typedWeight;
    QVERIFY(m_fixture->paneLines("g_log").contains(u"Gewicht: "_s + weight
                                                   + u" wird für den Barcode: 12345678 gesetzt."_s));
}

void TestScanner::answers_data()
{
    QTest::addColumn<ScriptedResponse>("response");
    QTest::addColumn<QString>("printer"); // where the label goes; empty: no label
    QTest::addColumn<QStringList>("paneTail");
    QTest::addColumn<QString>("alert");

    QTest::newRow("order number: DHL label")
        << answer("O4711") << u"DHL"_s << QStringList{u"Gewicht der Bestellung O4711 erfolgreich aktualisiert."_s}
        << QString();
    QTest::newRow("order number with line end")
        << answer("O4711\r\n") << u"DHL"_s << QStringList{u"Gewicht der Bestellung O4711 erfolgreich aktualisiert."_s}
        << QString();
    QTest::newRow("X-GLS: GLS label") << answer("OG4712", {{"X-GLS", "1"}}) << u"GLS"_s
                                      << QStringList{u"Gewicht der Bestellung OG4712 erfolgreich aktualisiert."_s}
                                      << QString();
    QTest::newRow("false") << answer("false") << QString()
                           << QStringList{u"Fehler beim Gewicht eintragen."_s, u"false"_s} << QString();
    QTest::newRow("false inside the body")
        << answer("<b>false</b>") << QString() << QStringList{u"Fehler beim Gewicht eintragen."_s, u"<b>false</b>"_s}
        << QString();
    QTest::newRow("server message with an order: label still fetched")
        << answer("O4713", {{"X-Error-Message", "Paket zu schwer"}}) << u"DHL"_s
        << QStringList{u"Server meldet: Paket zu schwer"_s, u"Gewicht der Bestellung O4713 erfolgreich aktualisiert."_s}
        << u"Paket zu schwer"_s;
    QTest::newRow("request fails outright")
        << failing(500) << QString()
        << QStringList{u"Fehler bei der Abfrage: HTTP/1.1 500 Internal Server Error"_s,
                       u"Konnte Gewicht 1 für Barcode 12345678 nicht setzen."_s}
        << u"Client-Fehler: Konnte Gewicht 1 für Barcode 12345678 nicht setzen. Bitte erneut versuchen!"_s;
}

void TestScanner::answers()
{
    QFETCH(ScriptedResponse, response);
    QFETCH(QString, printer);
    QFETCH(QStringList, paneTail);
    QFETCH(QString, alert);
    start();
    // The alert window hides itself after a (shortened) while; its text stays.
    const QString alertBefore = m_fixture->alert()->readText();
    m_office->enqueue(kWeight, response);
    type({u"12345678"_s});
    const QStringList pane = m_fixture->paneLines("g_log");
    QCOMPARE(pane.mid(pane.size() - paneTail.size()), paneTail);
    QCOMPARE(m_fixture->alert()->readText(), alert.isEmpty() ? alertBefore : alert);
    const QString order = QString::fromUtf8(response.body).trimmed();
    if (printer.isEmpty()) {
        QCOMPARE(trail(), QStringList{u"weight 12345678"_s});
    } else {
        QCOMPARE(trail(), QStringList({u"weight 12345678"_s, u"label "_s + order}));
        testsupport::CapturePrinter *capture = m_spooler->printer(printer);
        QVERIFY(capture->waitForJobs(1, 10000));
        QCOMPARE(capture->jobs().first(), printer == u"GLS" ? glsData(order) : m_dhlPdf);
    }
    QVERIFY(m_fixture->waits.count(1000) == (printer.isEmpty() ? 0 : 1));
    // Ready for the next scan, which goes through.
    QVERIFY(field()->isEnabled());
    QCOMPARE(field()->text(), QString());
    m_office->clearRequests();
    type({u"87654321"_s});
    QCOMPARE(trail(), QStringList({u"weight 87654321"_s, u"label O87654321"_s}));
}

void TestScanner::scanDuringEntry_data()
{
    QTest::addColumn<bool>("suffix");
    QTest::addColumn<Scan>("first");
    QTest::addColumn<Scan>("second");

    QTest::newRow("no suffix") << false << Scan{u"11111111"_s} << Scan{u"22222222"_s};
    QTest::newRow("suffix Return") << true << Scan{u"AAA111"_s, true} << Scan{u"BBB2222"_s, true};
}

void TestScanner::scanDuringEntry()
{
    QFETCH(bool, suffix);
    QFETCH(Scan, first);
    QFETCH(Scan, second);
    start();
    m_fixture->control<QCheckBox>("suffix_checkbox")->setChecked(suffix);
    // The first weight is answered late; the second scan arrives while its request waits.
    ScriptedResponse slow = answer("O" + first.text.toUtf8());
    slow.delayMs = 600;
    m_office->enqueue(kWeight, slow);
    bool typedMeanwhile = false;
    QTimer::singleShot(150, field(), [&] {
        typedMeanwhile = m_office->requests(kWeight).size() == 1 && m_office->requests(kLabel).isEmpty();
        type(second);
    });
    type(first);
    QVERIFY(typedMeanwhile);
    QTRY_COMPARE_WITH_TIMEOUT(m_office->requests(kLabel).size(), 2, 10000);
    // One after the other, each with its own barcode.
    QCOMPARE(trail(),
             QStringList({u"weight "_s + first.text, u"label O"_s + first.text, u"weight "_s + second.text,
                          u"label O"_s + second.text}));
    QCOMPARE(field()->text(), QString());
    QVERIFY(m_labels->waitForJobs(2, 10000));
}

void TestScanner::pollTimerHoldsBarcode()
{
    TMORVEX *w = start();
    // Armed without firing: a polling run that stays armed.
    w->mytimer->setInterval(0);
    w->mytimer->setEnabled(true);
    int sentWhileArmed = -1;
    QTimer::singleShot(300, field(), [&] {
        sentWhileArmed = int(m_office->requests(kWeight).size());
        w->mytimer->setEnabled(false);
    });
    type({u"12345678"_s});
    QCOMPARE(sentWhileArmed, 0);
    QCOMPARE(field()->text(), QString());
    QCOMPARE(weightBarcodes(), QStringList{u"12345678"_s});
    QVERIFY(m_fixture->waits.count(500) > 0);
}

void TestScanner::queuedScanKeepsItsWeight()
{
    start();
    auto *weight = m_fixture->control<QLineEdit>("edit_gewicht");
    auto *warenpost = m_fixture->control<QCheckBox>("CheckBox6");
    ScriptedResponse slow = answer("O11111111");
    slow.delayMs = 600;
    m_office->enqueue(kWeight, slow);
    weight->setText(u"1.1"_s);
    // While the first weight waits: the second parcel weighed and scanned, then the field typed for a third one.
    QTimer::singleShot(150, field(), [&] {
        weight->setText(u"2.2"_s);
        warenpost->setChecked(true);
        type({u"22222222"_s});
        weight->setText(u"3.3"_s);
        warenpost->setChecked(false);
    });
    type({u"11111111"_s});
    QTRY_COMPARE_WITH_TIMEOUT(m_office->requests(kWeight).size(), 2, 10000);
    const QList<RecordedRequest> requests = m_office->requests(kWeight);
    QCOMPARE(requests.at(0).query.queryItemValue(u"gewicht"_s), u"1.1"_s);
    QVERIFY(!requests.at(0).query.hasQueryItem(u"warenpost"_s));
    QCOMPARE(requests.at(1).query.queryItemValue(u"barcode"_s), u"22222222"_s);
    QCOMPARE(requests.at(1).query.queryItemValue(u"gewicht"_s), u"2.2"_s);
    QCOMPARE(requests.at(1).query.queryItemValue(u"warenpost"_s), u"1"_s);
}

void TestScanner::returnEntryDoesNotWaitForThePollTimer()
{
    TMORVEX *w = start();
    m_fixture->control<QCheckBox>("suffix_checkbox")->setChecked(false);
    // Armed without firing: a polling run that stays armed.
    w->mytimer->setInterval(0);
    w->mytimer->setEnabled(true);
    QStringList sentWhileArmed;
    QTimer::singleShot(100, field(), [&] {
        // Behind the held change-path entry: a barcode ended with Return (fewer than 8 characters).
        type({u"R77"_s, true});
    });
    QTimer::singleShot(1500, field(), [&] {
        sentWhileArmed = weightBarcodes();
        w->mytimer->setEnabled(false);
    });
    type({u"12345678"_s});
    QCOMPARE(sentWhileArmed, QStringList{u"R77"_s});
    QTRY_COMPARE(weightBarcodes(), (QStringList{u"R77"_s, u"12345678"_s}));
}

void TestScanner::failedWeightWritesNoEmptyAnswerLine()
{
    start();
    m_office->enqueue(kWeight, failing(500));
    type({u"12345678"_s});
    QTRY_VERIFY(m_fixture->paneLines("g_log").contains(u"Konnte Gewicht 1 für Barcode 12345678 nicht setzen."_s));
    QVERIFY(!m_fixture->logFileLines().contains(u"set_gewicht: "_s));
}

void TestScanner::twoFailedScansAreBothShownWithTheirCause()
{
    start();
    // The alert's five seconds as in production: the second failure comes while the first shows.
    m_fixture->alert()->Timer1->setInterval(5000);
    m_office->enqueue(kWeight, failing(404));
    m_office->enqueue(kWeight, failing(404));
    type({u"10405000"_s});
    QTest::qWait(800);
    type({u"10405001"_s});
    QCOMPARE(weightBarcodes(), (QStringList{u"10405000"_s, u"10405001"_s}));
    QVERIFY(m_fixture->alert()->isVisible());
    const QString cause
        = u"Grund: Der Server kennt diese Anfrage nicht: Instanzname oder Serveradresse prüfen (HTTP 404)"_s;
    QCOMPARE(m_fixture->alert()->shownText(),
             u"Client-Fehler: Konnte Gewicht 1 für Barcode 10405000 nicht setzen. Bitte erneut versuchen!\n"_s + cause
                 + u"\nClient-Fehler: Konnte Gewicht 1 für Barcode 10405001 nicht setzen. Bitte erneut versuchen!\n"_s
                 + cause);
}

void TestScanner::scanReachesTheBarcodeFieldWhereverTheFocusIs_data()
{
    QTest::addColumn<QString>("focused");
    QTest::newRow("the page shown") << QString();
    QTest::newRow("the log pane clicked") << u"g_log"_s;
    QTest::newRow("the Warenpost box") << u"CheckBox6"_s;
    QTest::newRow("the send button") << u"button_set_gewicht"_s;
}

void TestScanner::scanReachesTheBarcodeFieldWhereverTheFocusIs()
{
    QFETCH(QString, focused);
    TMORVEX *w = start();
    w->activateWindow();
    auto *pages = m_fixture->control<QTabWidget>("pagecontrol");
    pages->setCurrentWidget(w->scannerPage());
    // Showing the page puts the focus in "Barcode:".
    QTRY_VERIFY(field()->hasFocus());
    if (!focused.isEmpty()) {
        auto *target = m_fixture->control<QWidget>(focused.toLatin1().constData());
        if (auto *pane = qobject_cast<QPlainTextEdit *>(target))
            QTest::mouseClick(pane->viewport(), Qt::LeftButton);
        else
            target->setFocus();
        QTRY_VERIFY(target->hasFocus());
    }
    QWidget *typedInto = QApplication::focusWidget();
    QVERIFY(typedInto);
    QTest::keyClicks(typedInto, u"10405000"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(weightBarcodes(), QStringList{u"10405000"_s});
    // Nothing of the scan landed in the log (each of its lines is one the program stamped), and the next scan goes
    // to the field again.
    const QStringList logLines = m_fixture->control<QPlainTextEdit>("g_log")->toPlainText().split(u'\n');
    for (const QString &line : logLines)
        QVERIFY2(line.isEmpty() || line.startsWith(u'['), qPrintable(line));
    QTRY_VERIFY(field()->hasFocus());
}

void TestScanner::panesAreReadOnlyAndTheTabArrowsTakeNoFocus()
{
    TMORVEX *w = start();
    const QList<QPlainTextEdit *> panes = w->findChildren<QPlainTextEdit *>();
    QCOMPARE(panes.size(), 6);
    for (const QPlainTextEdit *pane : panes)
        QVERIFY2(pane->isReadOnly(), qPrintable(pane->objectName()));
    const QList<QToolButton *> arrows
        = m_fixture->control<QTabWidget>("pagecontrol")->tabBar()->findChildren<QToolButton *>();
    QVERIFY(!arrows.isEmpty());
    for (const QToolButton *arrow : arrows)
        QCOMPARE(arrow->focusPolicy(), Qt::NoFocus);
}

QTEST_MAIN(TestScanner)
#include "tst_scanner.moc"
