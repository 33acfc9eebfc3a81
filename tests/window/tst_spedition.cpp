// The freight page: lists from the stand-in back office at start-up, package series sent through the real fields,
// labels printed through the private CUPS spooler.
#include "window_fixture.h"

#include "support/rendered_pdf.h"

#include "base/int_conversion.h"
#include "support/test_spooler.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

// Drives the freight page through its widgets with simulated keys and clicks, then checks what
// left the program: recorded requests, spooled bytes, pane and log lines, and the alert text. The
// back office, spooler and rendered PDF are set up once and shared by the tests, while the window
// fixture is built anew for each test or data row. A package test calls start(), then
// startSeries(), then enterPackage(), because the scan field is hidden until a series has been
// accepted. An answered package leads to a label request, whose data ends up on one of two print
// queues.
const QString kPackage = u"ods_mod_ex"_s;
const QString kLabel = u"send_imp"_s;
const QString kCarriers = u"/admin/speditionen"_s;
const QString kPackageTypes = u"/admin/packtyp"_s;

// Serves both as the label answer and as the expected spool job, so the two cannot drift apart.
// For OG4712 it gives ^XA^FO10,10^FDOG4712^FS^XZ plus CR LF.
QByteArray glsData(const QString &order)
{
    return "^XA^FO10,10^FD" + order.toLatin1() + "^FS^XZ\r\n";
}

// Entries are taken untrimmed, so an empty first entry or a leading blank shows up in a
// comparison.
QStringList itemsOf(const QComboBox *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

} // namespace

// Lets a scripted response be a data column: packageNotCounted() fetches it through the meta-type
// system. The macro has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(testsupport::ScriptedResponse)

class TestSpedition : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void listsFilledAtStartup();
    void listFailureDoesNotStopStartup();
    void seriesTotal_data();
    void seriesTotal();
    void series_data();
    void series();
    void packageNotCounted_data();
    void packageNotCounted();
    void glsLabelAndServerCommand();
    void fieldValuesAreOneValueEach();
    void missingFields_data();
    void missingFields();
    void stopMidSeries();

private:
    void start();
    void startSeries(int total);
    // Weight, Return, cartons, Return, then the barcode as a scanner types it (8 characters send).
    void enterPackage(const QString &weight, const QString &cartons, const QString &barcode);
    template <typename T> T *control(const char *name) const { return m_fixture->control<T>(name); }
    QLineEdit *edit(const char *name) const { return control<QLineEdit>(name); }
    QString text(const char *label) const { return control<QLabel>(label)->text(); }
    // Asks for the group's own hidden flag rather than its visibility, which would also depend on
    // its parents being shown.
    bool scanFieldShown() const { return !control<QGroupBox>("group_scanfeld")->isHidden(); }
    QStringList packageQueries(const char *item) const;

    // Rendered once in initTestCase(). It is the answer to label requests for orders that do not
    // begin with OG, and the job expected on the DHL queue.
    QByteArray m_dhlPdf;
    std::unique_ptr<testsupport::StandInBackOffice> m_office;
    std::unique_ptr<testsupport::TestSpooler> m_spooler;
    // Declared last, so it is destroyed before the spooler and the back office should it still
    // exist at the end.
    std::unique_ptr<WindowFixture> m_fixture;
};

// If a check fails here, Qt Test runs none of the test functions, so they can rely on both
// services and on a non-empty PDF.
void TestSpedition::initTestCase()
{
    m_spooler = std::make_unique<testsupport::TestSpooler>(QStringList{u"DHL"_s, u"GLS"_s});
    QVERIFY2(m_spooler->isReady(), qPrintable(m_spooler->errorString()));
    m_office = std::make_unique<testsupport::StandInBackOffice>();
    QVERIFY(m_office->isRunning());
    m_office->installAsApplicationProxy();
    QString error;
    m_dhlPdf = testsupport::renderedPdf(testsupport::kA4LabelPostScript, &error);
    QVERIFY2(!m_dhlPdf.isEmpty(), qPrintable(error));
}

void TestSpedition::init()
{
    // The back office outlives the single test, so whatever the previous one scripted or caused is
    // dropped before the default answers are set.
    m_office->clearScripts();
    m_office->clearRequests();
    // The pipes leave empty pieces at both ends and in the middle, yet the list is expected to
    // hold just one empty entry, then A and B.
    m_office->setHandler(kCarriers, [](const RecordedRequest &) { return answer("|A||B|"); });
    // The blank before Gitterbox is deliberate input: listsFilledAtStartup() expects it to be
    // kept. The empty first entry expected there does not come from this answer.
    m_office->setHandler(kPackageTypes, [](const RecordedRequest &) { return answer("Europalette| Gitterbox"); });
    // The back office answers a package with the barcode's order: "O" + barcode.
    m_office->setHandler(kPackage, [](const RecordedRequest &request) {
        return answer("O" + request.query.queryItemValue(u"barcode"_s, QUrl::FullyDecoded).toUtf8());
    });
    // The order number decides the kind of data: O10000000 gets the PDF, OG4712 the GLS text.
    // Since orders are "O" plus the barcode, a barcode beginning with G would also get GLS text.
    m_office->setHandler(kLabel, [this](const RecordedRequest &request) {
        const QString order = request.query.queryItemValue(u"ods"_s);
        return answer(order.startsWith(u"OG"_s) ? glsData(order) : m_dhlPdf);
    });
    m_spooler->clearJobs();
    m_fixture = std::make_unique<WindowFixture>();
    // The two printer names must match the queues created in initTestCase(). The settings are
    // written before any test starts the fixture.
    m_fixture->writeAccessIni("[Drucker]\r\nLabeldrucker=DHL\r\nLabeldruckerGLS=GLS\r\nLabelDrucken=1\r\n"
                              "GLSDrucken=1\r\nAdobeDrucken=1\r\n");
}

void TestSpedition::cleanup()
{
    // Qt Test calls this after a failed test and between data rows too, so no fixture is carried
    // over into the next init().
    m_fixture.reset();
}

// Forgets the requests and waits of the start-up itself, so that later counts cover the test's own
// actions alone. Tests that examine the start-up call m_fixture->start() directly instead.
void TestSpedition::start()
{
    m_fixture->start();
    m_office->clearRequests();
    m_fixture->waits.clear();
}

// The digits are typed into the field as it is, so it must be empty beforehand; otherwise they
// join the text already there.
void TestSpedition::startSeries(int total)
{
    QTest::keyClicks(edit("spedition_paletten"), QString::number(total));
    QTest::keyClick(edit("spedition_paletten"), Qt::Key_Return);
}

// No Return follows the barcode. With the suffix checkbox off, 12345678 sends at its eighth
// character; with it on, the caller has to press Return in the barcode field afterwards. The
// fields must be empty on entry, since typing adds to their text.
void TestSpedition::enterPackage(const QString &weight, const QString &cartons, const QString &barcode)
{
    QTest::keyClicks(edit("spedition_gewicht"), weight);
    QTest::keyClick(edit("spedition_gewicht"), Qt::Key_Return);
    QTest::keyClicks(edit("spedition_kartons"), cartons);
    QTest::keyClick(edit("spedition_kartons"), Qt::Key_Return);
    QTest::keyClicks(edit("spedition_barcode"), barcode);
}

// Gives one value per recorded package request, in the order of sending. An item absent from a
// query yields an empty string, the same as an item sent without a value.
QStringList TestSpedition::packageQueries(const char *item) const
{
    QStringList values;
    for (const RecordedRequest &request : m_office->requests(kPackage))
        values << request.query.queryItemValue(QString::fromLatin1(item), QUrl::FullyDecoded);
    return values;
}

void TestSpedition::listsFilledAtStartup()
{
    m_fixture->start();
    QCOMPARE(itemsOf(control<QComboBox>("spedition_sped")), QStringList({QString(), u"A"_s, u"B"_s}));
    QCOMPARE(itemsOf(control<QComboBox>("spedition_packtyp")),
             QStringList({QString(), u"Europalette"_s, u" Gitterbox"_s}));
    QStringList keys;
    for (const RecordedRequest &request : m_office->requests())
        keys << request.routeKey;
    // Both lists before the version check and the login, without a session.
    QCOMPARE(keys.mid(0, 3), QStringList({kCarriers, kPackageTypes, u"version"_s}));
    QCOMPARE(m_office->requests(kCarriers).first().rawQuery, QString());
    // The request is recorded under the host the program addressed, although the test back office
    // answered it.
    QCOMPARE(m_office->requests(kCarriers).first().host, u"acme.morvex.de"_s);
    QVERIFY(!m_fixture->window()->session_id.isEmpty());
    // The page at rest.
    QVERIFY(!scanFieldShown());
    QVERIFY(control<QPushButton>("spedition_start")->isEnabled());
    QVERIFY(!control<QPushButton>("spedition_stop")->isEnabled());
    QCOMPARE(control<QGroupBox>("group_paletten")->title(), u"Paletten"_s);
    QCOMPARE(control<QGroupBox>("group_scanfeld")->title(), u"Scanfeld"_s);
    QCOMPARE(control<QPushButton>("spedition_gewicht_setzen")->text(), u"Gewicht setzen"_s);
}

void TestSpedition::listFailureDoesNotStopStartup()
{
    // An enqueued response takes the place of the handler from init() for the next request on that
    // route.
    m_office->enqueue(kCarriers, failing(500));
    m_fixture->start();
    QCOMPARE(control<QComboBox>("spedition_sped")->count(), 0);
    // Zero entries means that not even the empty first entry was added. The carriers are asked for
    // first, and their failure also keeps the package types from being requested.
    QCOMPARE(control<QComboBox>("spedition_packtyp")->count(), 0);
    QVERIFY(m_office->requests(kPackageTypes).isEmpty());
    const QStringList pane = m_fixture->paneLines("log");
    // filter() matches part of a line, so error details may follow the colon.
    QCOMPARE(pane.filter(u"Speditionen und Packstücktypen konnten nicht geladen werden: "_s).size(), 1);
    QCOMPARE(m_fixture->logFileLines().filter(u"fill_freight_lists: "_s).size(), 1);
    // No box; the version check and the login went on.
    QVERIFY2(m_fixture->messages.isEmpty(), qPrintable(m_fixture->messages.join(u'|')));
    QCOMPARE(m_office->requests(u"version"_s).size(), 1);
    QVERIFY(!m_fixture->window()->session_id.isEmpty());
}

// The rows sit on both sides of each limit: 1 and 99 are the smallest and largest totals accepted.
void TestSpedition::seriesTotal_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("0") << u"0"_s << false;
    QTest::newRow("1") << u"1"_s << true;
    QTest::newRow("99") << u"99"_s << true;
    QTest::newRow("100") << u"100"_s << false;
}

void TestSpedition::seriesTotal()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    start();
    QTest::keyClicks(edit("spedition_paletten"), typed);
    QTest::keyClick(edit("spedition_paletten"), Qt::Key_Return);
    QCOMPARE(scanFieldShown(), accepted);
    // Start and Stop are never enabled together: an accepted total swaps them, a refused one
    // leaves the page at rest.
    QCOMPARE(control<QPushButton>("spedition_start")->isEnabled(), !accepted);
    QCOMPARE(control<QPushButton>("spedition_stop")->isEnabled(), accepted);
    QCOMPARE(control<QPushButton>("spedition_gewicht_setzen")->isEnabled(), accepted);
    if (accepted) {
        QCOMPARE(text("Label25"), typed);
        QCOMPARE(text("Label24"), u"0"_s);
        QCOMPARE(edit("spedition_paletten")->text(), typed);
        QCOMPARE(m_fixture->window()->focusWidget(), edit("spedition_gewicht"));
    } else {
        // A number out of range is cleared from the field, unlike text that is no number, which
        // stays.
        QCOMPARE(edit("spedition_paletten")->text(), QString());
        QCOMPARE(m_fixture->alert()->readText(), u"Bitte die Anzahl korrigieren!"_s);
    }
    // An empty field: Return does nothing, "Start" asks for a number.
    m_fixture->window()->freightPage()->spedition_stoppen();
    m_fixture->alert()->InUse = false;
    QTest::keyClick(edit("spedition_paletten"), Qt::Key_Return);
    QVERIFY(!scanFieldShown());
    control<QPushButton>("spedition_start")->click();
    QVERIFY(!scanFieldShown());
    QCOMPARE(m_fixture->alert()->readText(), u"Bitte die Anzahl korrigieren!"_s);
    // Text that is no number at all: the conversion's message, the field left as typed.
    QTest::keyClicks(edit("spedition_paletten"), u"drei"_s);
    control<QPushButton>("spedition_start")->click();
    QVERIFY(!scanFieldShown());
    // This case reports through a message box, not through the alert used for 0 and 100. The
    // expected text comes from the program's own conversion helper.
    QCOMPARE(m_fixture->messages.last(), conversionErrorMessage(u"drei"_s));
    QCOMPARE(edit("spedition_paletten")->text(), u"drei"_s);
    // Starting or stopping a series sends no package by itself.
    QVERIFY(m_office->requests(kPackage).isEmpty());
}

// Both totals exceed one, so the loop passes through its mid-series checks as well as the final
// package.
void TestSpedition::series_data()
{
    QTest::addColumn<int>("total");
    QTest::newRow("two packages") << 2;
    QTest::newRow("three packages") << 3;
}

void TestSpedition::series()
{
    QFETCH(int, total);
    start();
    // Position 0 is the empty entry, so 2 selects B and 1 below selects Europalette.
    control<QComboBox>("spedition_sped")->setCurrentIndex(2);
    control<QComboBox>("spedition_packtyp")->setCurrentIndex(1);
    startSeries(total);
    QStringList counts;
    QStringList barcodes;
    for (int i = 0; i < total; ++i) {
        // The label shows the packages accepted so far, which is also the count sent with the next
        // one: a series of three sends 0, 1 and 2, each with nr 3.
        QCOMPARE(text("Label24"), QString::number(i));
        // Seven digits plus a one-digit index make the eight characters that trigger sending. A
        // total above ten would produce a nine-character barcode.
        const QString barcode = u"1000000"_s + QString::number(i);
        // The width is typed for each package because it is cleared after the previous one.
        // Carrier and package type are chosen once and must persist through the series.
        QTest::keyClicks(edit("spedition_breite"), u"80"_s);
        enterPackage(u"120"_s, u"4"_s, barcode);
        counts << QString::number(i);
        barcodes << barcode;
        // Nothing waits here: the request has to be recorded by the time enterPackage() returns.
        QCOMPARE(m_office->requests(kPackage).size(), i + 1);
        QVERIFY(
            m_fixture->paneLines("log").contains(u"Spedition: Label O"_s + barcode + u" erfolgreich angefordert."_s));
        // The last package ends the series and resets the counters, so its state is checked after
        // the loop.
        if (i + 1 < total) {
            QCOMPARE(text("Label24"), QString::number(i + 1));
            for (const char *field :
                 {"spedition_barcode", "spedition_gewicht", "spedition_kartons", "spedition_breite"}) {
                QVERIFY2(edit(field)->text().isEmpty(), field);
                QVERIFY2(edit(field)->isEnabled(), field);
            }
            QCOMPARE(m_fixture->window()->focusWidget(), edit("spedition_gewicht"));
        }
    }
    QCOMPARE(packageQueries("count"), counts);
    QCOMPARE(packageQueries("nr"), QStringList(total, QString::number(total)));
    QCOMPARE(packageQueries("barcode"), barcodes);
    QCOMPARE(packageQueries("gewicht"), QStringList(total, u"120"_s));
    QCOMPARE(packageQueries("karton"), QStringList(total, u"4"_s));
    QCOMPARE(packageQueries("breite"), QStringList(total, u"80"_s));
    QCOMPARE(packageQueries("sped"), QStringList(total, u"B"_s));
    QCOMPARE(packageQueries("packtyp"), QStringList(total, u"Europalette"_s));
    QCOMPARE(packageQueries("spedition"), QStringList(total, u"1"_s));
    QCOMPARE(m_office->requests(kLabel).size(), total);
    // Jobs reach the queue with a delay, so the test waits for all of them before comparing.
    QVERIFY(m_spooler->printer(u"DHL"_s)->waitForJobs(total, 10000));
    // Compared byte for byte: the PDF must arrive at the printer exactly as the back office
    // delivered it.
    QCOMPARE(m_spooler->printer(u"DHL"_s)->jobs(), QList<QByteArray>(total, m_dhlPdf));
    // One wait of 1000 is recorded per package; start() had emptied the list.
    QCOMPARE(m_fixture->waits.count(1000), total);
    // The series ended by itself.
    QCOMPARE(m_fixture->alert()->readText(), u"Alle Versandlabel wurden erstellt."_s);
    QVERIFY(!scanFieldShown());
    QCOMPARE(text("Label24"), u"0"_s);
    QCOMPARE(text("Label25"), u"0"_s);
    QVERIFY(control<QPushButton>("spedition_start")->isEnabled());
    QVERIFY(!control<QPushButton>("spedition_stop")->isEnabled());
    QCOMPARE(edit("spedition_paletten")->text(), QString());
}

// paneTail holds the last pane lines in order, alert the complete alert text. A server message
// adds a pane line and precedes the alert with its own line; a failed request has no body, so its
// alert ends at the colon.
void TestSpedition::packageNotCounted_data()
{
    QTest::addColumn<ScriptedResponse>("response");
    QTest::addColumn<QStringList>("paneTail");
    QTest::addColumn<QString>("alert");

    QTest::newRow("refused") << answer("false") << QStringList{u"Fehler bei Speditionslabel anfordern."_s}
                             << u"Fehler bei der Abfrage:false"_s;
    QTest::newRow("refused with a server message")
        << answer("false", {{"X-Error-Message", "Auftrag gesperrt"}})
        << QStringList{u"Server meldet: Auftrag gesperrt"_s, u"Fehler bei Speditionslabel anfordern."_s}
        << u"Auftrag gesperrt\nFehler bei der Abfrage:false"_s;
    QTest::newRow("request failed")
        << failing(500) << QStringList{u"Fehler bei der Abfrage."_s, u"Fehler bei Speditionslabel anfordern."_s}
        << u"Fehler bei der Abfrage! Konnte Server nicht erreichen\nFehler bei der Abfrage:"_s;
}

void TestSpedition::packageNotCounted()
{
    QFETCH(ScriptedResponse, response);
    QFETCH(QStringList, paneTail);
    QFETCH(QString, alert);
    start();
    control<QComboBox>("spedition_packtyp")->setCurrentIndex(1);
    startSeries(2);
    // Applies to one request only, so the repeated package further down is answered by the handler
    // from init() and succeeds.
    m_office->enqueue(kPackage, response);
    enterPackage(u"120"_s, u"4"_s, u"12345678"_s);
    QCOMPARE(m_office->requests(kPackage).size(), 1);
    QVERIFY(m_office->requests(kLabel).isEmpty());
    QCOMPARE(text("Label24"), u"0"_s);
    const QStringList pane = m_fixture->paneLines("log");
    // Compares just as many lines from the end as the row lists, so earlier pane output does not
    // matter.
    QCOMPARE(pane.mid(pane.size() - paneTail.size()), paneTail);
    QCOMPARE(m_fixture->alert()->readText(), alert);
    // The list must contain this exact line. It ends with the body for a 200 answer, as in "Error:
    // false", and with nothing after the blank for the 500.
    QVERIFY(m_fixture->logFileLines().contains(u"spedition: Fehler beim anfordern. Error: "_s
                                               + QString::fromUtf8(response.status == 200 ? response.body : "")));
    // A failure also returns the package type to its empty entry, whereas in a successful series
    // the choice stays.
    QCOMPARE(control<QComboBox>("spedition_packtyp")->currentText(), QString());
    for (const char *field : {"spedition_barcode", "spedition_gewicht", "spedition_kartons"}) {
        QVERIFY2(edit(field)->text().isEmpty(), field);
        QVERIFY2(edit(field)->isEnabled(), field);
    }
    QVERIFY(control<QPushButton>("spedition_gewicht_setzen")->isEnabled());
    QVERIFY(scanFieldShown());
    // The same package again goes out with the count it had.
    enterPackage(u"120"_s, u"4"_s, u"12345678"_s);
    // Both attempts carry 0, since the failed one did not advance the counter; only the second
    // raises the label to 1.
    QCOMPARE(packageQueries("count"), QStringList({u"0"_s, u"0"_s}));
    QCOMPARE(text("Label24"), u"1"_s);
}

void TestSpedition::glsLabelAndServerCommand()
{
    start();
    startSeries(2);
    // Replaces the order that would have been O12345678. OG makes the label handler return GLS
    // text, while D77 from the command gets the PDF.
    m_office->enqueue(kPackage, answer("OG4712", {{"X-GLS", "1"}, {"X-Morvex-Command", "LAB=D77"}}));
    enterPackage(u"80"_s, u"2"_s, u"12345678"_s);
    QStringList labels;
    for (const RecordedRequest &request : m_office->requests(kLabel))
        labels << request.query.queryItemValue(u"ods"_s);
    // The GLS label of the package, then the label the command asked for.
    QCOMPARE(labels, QStringList({u"OG4712"_s, u"D77"_s}));
    QVERIFY(m_spooler->printer(u"GLS"_s)->waitForJobs(1, 10000));
    QCOMPARE(m_spooler->printer(u"GLS"_s)->jobs(), QList<QByteArray>{glsData(u"OG4712"_s)});
    // The command's label goes to the other queue, which shows that the printer is chosen per
    // label.
    QVERIFY(m_spooler->printer(u"DHL"_s)->waitForJobs(1, 10000));
    QVERIFY(m_fixture->paneLines("log").contains(u"Kommando wird verarbeitet: LAB=D77"_s));
    // Two labels were printed, but the counter rises by one because it counts packages.
    QCOMPARE(text("Label24"), u"1"_s);
}

void TestSpedition::fieldValuesAreOneValueEach()
{
    start();
    // Needed because the barcode used here has five characters and would not reach the length that
    // sends without Return.
    control<QCheckBox>("suffix_checkbox")->setChecked(true);
    control<QComboBox>("spedition_sped")->setCurrentIndex(1);
    startSeries(5);
    QTest::keyClicks(edit("spedition_hoehe"), u"1=2"_s);
    // The values contain separators on purpose. Unescaped, the cartons text would add a second nr
    // of 99 and the barcode an item named b.
    enterPackage(u"12,5"_s, u"3&nr=99"_s, u"a&b=c"_s);
    // With "Scan Suffix Return" on, typing alone sends nothing; the scanner's Return does.
    QVERIFY(m_office->requests(kPackage).isEmpty());
    QTest::keyClick(edit("spedition_barcode"), Qt::Key_Return);
    const QList<RecordedRequest> requests = m_office->requests(kPackage);
    QCOMPARE(requests.size(), 1);
    const QUrlQuery &query = requests.first().query;
    QCOMPARE(query.queryItemValue(u"barcode"_s, QUrl::FullyDecoded), u"a&b=c"_s);
    QCOMPARE(query.queryItemValue(u"karton"_s, QUrl::FullyDecoded), u"3&nr=99"_s);
    QCOMPARE(query.queryItemValue(u"hoehe"_s, QUrl::FullyDecoded), u"1=2"_s);
    QCOMPARE(query.queryItemValue(u"gewicht"_s, QUrl::FullyDecoded), u"12,5"_s);
    // All values of nr are fetched because a single lookup could hide an additional one behind the
    // first.
    QCOMPARE(query.allQueryItemValues(u"nr"_s), QStringList{u"5"_s});
    QVERIFY(!query.hasQueryItem(u"b"_s));
    QStringList names;
    for (const auto &item : query.queryItems())
        names << item.first;
    // Fixes the names as well as their order. Fields left blank, such as breite, are still sent,
    // with an empty value.
    QCOMPARE(
        names,
        QStringList({u"sid"_s, u"do"_s, u"subdo"_s, u"secdo"_s, u"spedition"_s, u"gewicht"_s, u"barcode"_s, u"nr"_s,
                     u"count"_s, u"karton"_s, u"breite"_s, u"hoehe"_s, u"tiefe"_s, u"sped"_s, u"packtyp"_s}));
    QCOMPARE(query.queryItemValue(u"sped"_s), u"A"_s);
    QCOMPARE(query.queryItemValue(u"breite"_s), QString());
    QCOMPARE(query.queryItemValue(u"sid"_s), m_fixture->window()->session_id);
}

// An empty alert means that the alert text must stay unchanged, and an empty focus that the focus
// is not checked.
void TestSpedition::missingFields_data()
{
    QTest::addColumn<QString>("weight");
    QTest::addColumn<QString>("cartons");
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<bool>("returnInBarcode"); // else "Gewicht setzen"
    QTest::addColumn<QString>("alert");
    QTest::addColumn<QString>("focus");

    QTest::newRow("button without a barcode")
        << u"10"_s << u"1"_s << QString() << false << u"Bitte Felder für Barcode und Gewicht befüllen"_s << QString();
    QTest::newRow("button without a weight")
        << QString() << u"1"_s << u"1234"_s << false << QString() << u"spedition_gewicht"_s;
    QTest::newRow("Return without cartons") << u"10"_s << QString() << u"1234"_s << true << QString() << QString();
    QTest::newRow("Return without a weight")
        << QString() << u"1"_s << u"1234"_s << true << QString() << u"spedition_gewicht"_s;
}

void TestSpedition::missingFields()
{
    QFETCH(QString, weight);
    QFETCH(QString, cartons);
    QFETCH(QString, barcode);
    QFETCH(bool, returnInBarcode);
    QFETCH(QString, alert);
    QFETCH(QString, focus);
    start();
    startSeries(1);
    // startSeries() may have left a text in the alert, so rows expecting no new one compare with
    // this.
    const QString alertBefore = m_fixture->alert()->readText();
    // The fields are filled directly, without key events. The barcode has at most four characters,
    // so only the Return or the click below can trigger an attempt.
    edit("spedition_gewicht")->setText(weight);
    edit("spedition_kartons")->setText(cartons);
    edit("spedition_barcode")->setText(barcode);
    if (returnInBarcode)
        QTest::keyClick(edit("spedition_barcode"), Qt::Key_Return);
    else
        control<QPushButton>("spedition_gewicht_setzen")->click();
    QVERIFY(m_office->requests(kPackage).isEmpty());
    QCOMPARE(m_fixture->alert()->readText(), alert.isEmpty() ? alertBefore : alert);
    if (!focus.isEmpty())
        QCOMPARE(m_fixture->window()->focusWidget(), edit(focus.toLatin1().constData()));
    // A refused attempt keeps the barcode, so the missing value can be added without scanning
    // again.
    QCOMPARE(edit("spedition_barcode")->text(), barcode);
    QVERIFY(scanFieldShown());
}

void TestSpedition::stopMidSeries()
{
    start();
    // With the suffix on, the second barcode can be typed in full and still be unsent when Stop is
    // clicked.
    control<QCheckBox>("suffix_checkbox")->setChecked(true);
    startSeries(3);
    enterPackage(u"120"_s, u"4"_s, u"11111111"_s);
    QTest::keyClick(edit("spedition_barcode"), Qt::Key_Return);
    QCOMPARE(text("Label24"), u"1"_s);
    QTest::keyClicks(edit("spedition_tiefe"), u"60"_s);
    enterPackage(u"90"_s, u"2"_s, u"22222222"_s);
    control<QPushButton>("spedition_stop")->click();
    // Still the first package alone: stopping discards the one being entered instead of sending
    // it.
    QCOMPARE(m_office->requests(kPackage).size(), 1);
    QCOMPARE(text("Label24"), u"0"_s);
    QCOMPARE(text("Label25"), u"0"_s);
    QVERIFY(!scanFieldShown());
    // The barcode is the exception here: it survives the stop, while the total and the other
    // entries are emptied.
    QCOMPARE(edit("spedition_barcode")->text(), u"22222222"_s);
    for (const char *field : {"spedition_paletten", "spedition_gewicht", "spedition_kartons", "spedition_tiefe"})
        QVERIFY2(edit(field)->text().isEmpty(), field);
    QVERIFY(control<QPushButton>("spedition_start")->isEnabled());
    QVERIFY(!control<QPushButton>("spedition_stop")->isEnabled());
    QVERIFY(!control<QPushButton>("spedition_gewicht_setzen")->isEnabled());
    // No end message: the series was stopped, not completed.
    QVERIFY(m_fixture->alert()->readText() != u"Alle Versandlabel wurden erstellt."_s);
}

// Provides the application object the widgets need and runs the private slots in the order of
// their declaration, with init() and cleanup() around each data row.
QTEST_MAIN(TestSpedition)
#include "tst_spedition.moc"
