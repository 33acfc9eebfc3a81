// Bills and delivery notes, the polling run and server commands against the stand-in back office.
#include "window_fixture.h"

#include "services/settings_file.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

QByteArray documentBody(const QString &name)
{
    return "%PDF-1.4 document " + name.toUtf8() + "\n%%EOF\n";
}

} // namespace

class TestBills : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void listOfTwo();
    void doubleDocument();
    void dateRangeRenamesAfterWait();
    void incompleteDateSendsPlainList_data();
    void incompleteDateSendsPlainList();
    void monthAndYearChoicesCanBeCleared();
    void orderNumbersEmptiedBeforeRetry();
    void filterAndKeywordEncoding();
    void storedOperatorSentAndSavedAsItStands_data();
    void storedOperatorSentAndSavedAsItStands();
    void billInsteadOfDeliveryNote();
    void listFailsFourTimes();
    void downloadFailsThreeTimes();
    void hostileNameRefused();
    void commandHeaderWithNestedCommand();
    void limitPerCycle();
    void stopDuringSecondDownload();
    void zeroSecondIntervalEndsRun();
    void intervalWithoutNumberHaltsRun();
    void manualQueryAndKindMessages();

private:
    TMORVEX *startLoggedIn();
    QStringList downloadedNames() const;
    std::unique_ptr<testsupport::StandInBackOffice> m_office;
    std::unique_ptr<WindowFixture> m_fixture;
};

void TestBills::initTestCase()
{
    m_office = std::make_unique<testsupport::StandInBackOffice>();
    QVERIFY(m_office->isRunning());
    m_office->installAsApplicationProxy();
}

void TestBills::init()
{
    m_office->clearScripts();
    m_office->clearRequests();
    m_office->setHandler(u"retour_edit"_s, [](const RecordedRequest &request) {
        return answer(documentBody(request.query.queryItemValue(u"ods"_s)));
    });
    m_fixture = std::make_unique<WindowFixture>();
}

void TestBills::cleanup()
{
    m_fixture.reset();
}

TMORVEX *TestBills::startLoggedIn()
{
    m_fixture->writeAccessIni("[Drucker]\r\nRechnungenRunterladen=1\r\n");
    TMORVEX *w = m_fixture->start();
    if (w->session_id.isEmpty())
        qWarning("login failed");
    m_office->clearRequests();
    m_fixture->waits.clear();
    return w;
}

QStringList TestBills::downloadedNames() const
{
    QStringList names;
    for (const RecordedRequest &request : m_office->requests(u"retour_edit"_s))
        names << request.query.queryItemValue(u"ods"_s);
    return names;
}

void TestBills::listOfTwo()
{
    TMORVEX *w = startLoggedIn();
    m_office->enqueue(u"ods_send"_s, answer("123|124|"));
    w->auto_running = true;
    w->request_bills();
    QCOMPARE(downloadedNames(), QStringList({u"123"_s, u"124"_s}));
    for (const QString &name : {u"123"_s, u"124"_s}) {
        QFile file(m_fixture->folder() + u"/Rechnungen/"_s + name + u".pdf"_s);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), documentBody(name));
    }
    const auto download = m_office->requests(u"retour_edit"_s).first();
    QCOMPARE(download.rawQuery,
             u"sid="_s + w->session_id + u"&do=retour_edit&ods=123&print_rechnung=Rechnung+runterladen"_s);
    const QStringList pane = m_fixture->paneLines("log");
    QVERIFY(pane.contains(u"Rechnung 123.pdf wird heruntergeladen."_s));
    QVERIFY(pane.contains(u"Rechnung 124.pdf wird nicht gedruckt."_s));
    QCOMPARE(pane.last(), u"Alle Rechnungen wurden gedruckt."_s);
    const QStringList log = m_fixture->logFileLines();
    QVERIFY(log.contains(u"download_bill: Rechnung 123.pdf ("_s + QString::number(documentBody(u"123"_s).size())
                         + u" byte) wurde heruntergeladen."_s));
    QVERIFY(log.contains(u"request_bill: Rechnungsliste: 123|124|"_s));
    QCOMPARE(w->run_request_count, 2);
}

void TestBills::doubleDocument()
{
    TMORVEX *w = startLoggedIn();
    m_office->enqueue(u"ods_send"_s, answer("123e"));
    w->request_bills();
    QCOMPARE(downloadedNames(), QStringList({u"123"_s, u"123e"_s}));
    QVERIFY(QFile::exists(m_fixture->folder() + u"/Rechnungen/123.pdf"_s));
    QVERIFY(QFile::exists(m_fixture->folder() + u"/Rechnungen/123e.pdf"_s));
    QCOMPARE(m_fixture->waits, QList<quint32>({200, 200}));
}

void TestBills::dateRangeRenamesAfterWait()
{
    TMORVEX *w = startLoggedIn();
    m_fixture->control<QLineEdit>("rechnung_von_tag")->setText(u"1"_s);
    m_fixture->control<QLineEdit>("rechnung_bis_tag")->setText(u"31"_s);
    for (const char *month : {"rechnung_von_monat", "rechnung_bis_monat"})
        m_fixture->control<QComboBox>(month)->setCurrentText(u"März"_s);
    for (const char *year : {"rechnung_von_jahr", "rechnung_bis_jahr"})
        m_fixture->control<QComboBox>(year)->setCurrentText(u"2024"_s);
    m_fixture->control<QLineEdit>("Inputodsvon")->setText(u"5"_s);
    m_fixture->control<QLineEdit>("inputodsbis")->setText(u"9"_s);
    m_office->enqueue(u"ods_send"_s, answer("100,K77\r\nkaputt\r\n101,K78\r\n"));
    // A file of the new name already there: the rename of 101 fails and the file keeps its name.
    QFile blocker(m_fixture->folder() + u"/Rechnungen/K78_101.pdf"_s);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    w->request_bills();
    const auto list = m_office->requests(u"ods_send"_s).first();
    QVERIFY2(list.rawQuery.endsWith(u"&do=ods_send&fromdate=2024-03-01&todate=2024-03-31"_s),
             qPrintable(list.rawQuery));
    QCOMPARE(downloadedNames(), QStringList({u"100"_s, u"101"_s}));
    for (const auto &request : m_office->requests(u"retour_edit"_s))
        QCOMPARE(request.query.queryItemValue(u"t"_s), u"only_bill"_s);
    QVERIFY(m_fixture->waits.contains(10000));
    const QDir bills(m_fixture->folder() + u"/Rechnungen"_s);
    QVERIFY(bills.exists(u"K77_100.pdf"_s));
    QVERIFY(!bills.exists(u"100.pdf"_s));
    QVERIFY(bills.exists(u"101.pdf"_s));
    QCOMPARE(m_fixture->control<QLineEdit>("rechnung_von_tag")->text(), QString());
    QCOMPARE(m_fixture->control<QComboBox>("rechnung_bis_jahr")->currentIndex(), -1);
    // The order numbers were not used and keep their text.
    QCOMPARE(m_fixture->control<QLineEdit>("Inputodsvon")->text(), u"5"_s);
}

void TestBills::incompleteDateSendsPlainList_data()
{
    QTest::addColumn<QString>("fromDay");
    QTest::addColumn<QString>("toDay");
    QTest::addColumn<bool>("orderNumbers");
    QTest::addColumn<QString>("parameters");
    QTest::newRow("both days empty") << QString() << QString() << false << QString();
    QTest::newRow("end day empty") << u"1"_s << QString() << false << QString();
    QTest::newRow("start day 0") << u"0"_s << u"31"_s << false << QString();
    QTest::newRow("day without a number") << u"x"_s << u"5"_s << false << QString();
    QTest::newRow("order numbers go instead") << u"0"_s << u"0"_s << true << u"&fromods=5&toods=9"_s;
}

void TestBills::incompleteDateSendsPlainList()
{
    QFETCH(QString, fromDay);
    QFETCH(QString, toDay);
    QFETCH(bool, orderNumbers);
    QFETCH(QString, parameters);
    TMORVEX *w = startLoggedIn();
    m_fixture->control<QLineEdit>("rechnung_von_tag")->setText(fromDay);
    m_fixture->control<QLineEdit>("rechnung_bis_tag")->setText(toDay);
    for (const char *month : {"rechnung_von_monat", "rechnung_bis_monat"})
        m_fixture->control<QComboBox>(month)->setCurrentText(u"März"_s);
    for (const char *year : {"rechnung_von_jahr", "rechnung_bis_jahr"})
        m_fixture->control<QComboBox>(year)->setCurrentText(u"2024"_s);
    if (orderNumbers) {
        m_fixture->control<QLineEdit>("Inputodsvon")->setText(u"5"_s);
        m_fixture->control<QLineEdit>("inputodsbis")->setText(u"9"_s);
    }
    m_office->enqueue(u"ods_send"_s, answer("123"));
    w->request_bills();
    const auto lists = m_office->requests(u"ods_send"_s);
    QCOMPARE(lists.size(), 1);
    QVERIFY2(lists.first().rawQuery.endsWith(u"&do=ods_send"_s + parameters), qPrintable(lists.first().rawQuery));
    QCOMPARE(downloadedNames(), QStringList{u"123"_s});
    QVERIFY(m_fixture->messages.isEmpty());
    QVERIFY(!m_fixture->alert()->InUse);
    QCOMPARE(m_fixture->logFileLines().filter(u"Zeitraum"_s).size(), 1);
    // The incomplete choice stays for the user to finish.
    QCOMPARE(m_fixture->control<QComboBox>("rechnung_von_monat")->currentText(), u"März"_s);
}

void TestBills::monthAndYearChoicesCanBeCleared()
{
    TMORVEX *w = startLoggedIn();
    m_fixture->control<QLineEdit>("rechnung_von_tag")->setText(u"1"_s);
    m_fixture->control<QLineEdit>("rechnung_bis_tag")->setText(u"31"_s);
    for (const char *name : {"rechnung_von_monat", "rechnung_bis_monat", "rechnung_von_jahr", "rechnung_bis_jahr"}) {
        auto *list = m_fixture->control<QComboBox>(name);
        list->setCurrentIndex(3);
        // The empty first entry takes the choice back.
        list->setCurrentText(QString());
        QCOMPARE(list->currentText(), QString());
    }
    m_office->enqueue(u"ods_send"_s, answer(""));
    w->request_bills();
    QVERIFY(m_office->requests(u"ods_send"_s).first().rawQuery.endsWith(u"&do=ods_send"_s));
    QVERIFY(m_fixture->messages.isEmpty());
}

void TestBills::orderNumbersEmptiedBeforeRetry()
{
    TMORVEX *w = startLoggedIn();
    m_fixture->control<QLineEdit>("Inputodsvon")->setText(u"1000"_s);
    m_fixture->control<QLineEdit>("inputodsbis")->setText(u"1010"_s);
    ScriptedResponse failure;
    failure.status = 500;
    m_office->enqueue(u"ods_send"_s, failure);
    m_office->enqueue(u"ods_send"_s, answer(""));
    w->request_bills();
    const auto lists = m_office->requests(u"ods_send"_s);
    QCOMPARE(lists.size(), 2);
    QVERIFY(lists.at(0).rawQuery.endsWith(u"&fromods=1000&toods=1010"_s));
    QVERIFY(!lists.at(1).rawQuery.contains(u"fromods"_s));
    QCOMPARE(m_fixture->control<QLineEdit>("Inputodsvon")->text(), QString());
    QCOMPARE(m_fixture->waits, QList<quint32>{5000});
    QVERIFY(m_fixture->paneLines("log").contains(
        u"Abfrage fehlgeschlagen (HTTP/1.1 500 Internal Server Error). Versuch: 1"_s));
    QCOMPARE(m_fixture->paneLines("log").last(), u"Keine Rechnungen vorhanden."_s);
    QCOMPARE(w->attempt_count, 0);
}

void TestBills::filterAndKeywordEncoding()
{
    TMORVEX *w = startLoggedIn();
    m_fixture->control<QComboBox>("combobox_filter_operator")->setCurrentText(u"nur mit"_s);
    m_fixture->control<QLineEdit>("edit_filter_wert")->setText(u"Lager 1,Lager 2"_s);
    m_fixture->control<QLineEdit>("bill_keyword")->setText(u"Tisch, Stuhl"_s);
    m_fixture->control<QLineEdit>("lzu_pos_filter")->setText(u"R1"_s);
    m_fixture->control<QCheckBox>("check_skip_lagerpos")->setChecked(true);
    m_office->enqueue(u"ods_send"_s, answer(""));
    w->request_bills();
    const QString query = m_office->requests(u"ods_send"_s).first().rawQuery;
    QCOMPARE(query,
             u"sid="_s + w->session_id
                 + u"&do=ods_send&lzu_pos_filter=R1&op=nur%20mit&opf=Lager%201,Lager%202&kw=Tisch,%20Stuhl&slp=1"_s);
    // The storage position stays for the next request.
    QCOMPARE(m_fixture->control<QLineEdit>("lzu_pos_filter")->text(), u"R1"_s);
}

void TestBills::storedOperatorSentAndSavedAsItStands_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("sent");
    QTest::newRow("inklusive") << QByteArray("inklusive") << u"inklusive"_s;
    QTest::newRow("exklusive") << QByteArray("exklusive") << u"exklusive"_s;
    QTest::newRow("nur mit") << QByteArray("nur mit") << u"nur%20mit"_s;
    QTest::newRow("nicht mit") << QByteArray("nicht mit") << u"nicht%20mit"_s;
    QTest::newRow("text of the user's own") << QByteArray("beginnt mit") << u"beginnt%20mit"_s;
    QTest::newRow("entry in other letter case") << QByteArray("Nur Mit") << u"Nur%20Mit"_s;
}

void TestBills::storedOperatorSentAndSavedAsItStands()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, sent);
    m_fixture->writeAccessIni("[Drucker]\r\nRechnungenRunterladen=1\r\nOperator=" + stored + "\r\nFilterwert=L1\r\n");
    TMORVEX *w = m_fixture->start();
    QVERIFY(!w->session_id.isEmpty());
    m_office->clearRequests();
    m_office->enqueue(u"ods_send"_s, answer(""));
    w->request_bills();
    const QString query = m_office->requests(u"ods_send"_s).value(0).rawQuery;
    QVERIFY2(query.endsWith(u"&do=ods_send&op="_s + sent + u"&opf=L1"_s), qPrintable(query));
    m_fixture->control<QPushButton>("button_save")->click();
    QVERIFY(m_fixture->messages.isEmpty());
    const IniFile ini(m_fixture->folder() + u"/MORVEX.ini"_s);
    QCOMPARE(ini.readString(u"Drucker"_s, u"Operator"_s, u"(missing)"_s), QString::fromLatin1(stored));
    // The user may type an operator of their own.
    QVERIFY(m_fixture->control<QComboBox>("combobox_filter_operator")->isEditable());
}

void TestBills::billInsteadOfDeliveryNote()
{
    TMORVEX *w = startLoggedIn();
    m_fixture->control<QCheckBox>("bill_instead_orderbill")->setChecked(true);
    w->download_bill(u"77"_s);
    QCOMPARE(m_office->requests(u"retour_edit"_s).first().query.queryItemValue(u"t"_s), u"only_bill"_s);
    // The log names the address without the type.
    QVERIFY(!m_fixture->logFileLines().filter(u"download_bill: https://"_s).first().contains(u"only_bill"_s));
}

void TestBills::listFailsFourTimes()
{
    TMORVEX *w = startLoggedIn();
    for (int i = 0; i < 4; ++i) {
        ScriptedResponse failure;
        failure.status = 503;
        failure.headers = {{"X-Error-Message", "Wartung"}};
        m_office->enqueue(u"ods_send"_s, failure);
    }
    w->request_bills();
    QCOMPARE(m_office->requests(u"ods_send"_s).size(), 4);
    const QStringList pane = m_fixture->paneLines("log");
    QCOMPARE(pane.filter(u"Abfrage fehlgeschlagen (HTTP/1.1 503 Service Unavailable). Versuch: "_s).size(), 3);
    const QStringList tail = pane.mid(pane.size() - 3);
    QCOMPARE(tail,
             QStringList({u"Fehler bei der Abfrage der Rechnungsliste: Abbruch"_s, u"Server meldet: Wartung"_s,
                          u"Keine Rechnungen vorhanden."_s}));
    QCOMPARE(w->attempt_count, 0);
}

void TestBills::downloadFailsThreeTimes()
{
    TMORVEX *w = startLoggedIn();
    m_office->enqueue(u"ods_send"_s, answer("300|301"));
    int failures = 0;
    m_office->setHandler(u"retour_edit"_s, [&failures](const RecordedRequest &request) {
        const QString name = request.query.queryItemValue(u"ods"_s);
        if (name == u"300") {
            ++failures;
            ScriptedResponse r;
            r.status = 500;
            return r;
        }
        return answer(documentBody(name));
    });
    w->auto_running = true;
    w->request_bills();
    QCOMPARE(downloadedNames(), QStringList({u"300"_s, u"300"_s, u"300"_s, u"301"_s}));
    const QStringList pane = m_fixture->paneLines("log");
    QCOMPARE(pane.filter(u"Fehler bei der Abfrage: Versuch"_s),
             QStringList({u"Fehler bei der Abfrage: Versuch 1"_s, u"Fehler bei der Abfrage: Versuch 2"_s,
                          u"Fehler bei der Abfrage: Versuch 3"_s}));
    QVERIFY(pane.contains(u"Konnte Rechnung 300.pdf nicht herunterladen."_s));
    QVERIFY(pane.contains(u"Rechnung 301.pdf wurde heruntergeladen."_s));
    // Two retry waits with a session check after each, then the alert held for four seconds.
    QCOMPARE(m_fixture->waits, QList<quint32>({3000, 3000, 4000}));
    QCOMPARE(m_office->requests(u"session_check"_s).size(), 2);
    QCOMPARE(m_fixture->logFileLines().filter(u"download_bill: Session check"_s).size(), 2);
    QCOMPARE(m_fixture->alert()->readText(),
             u"Client-Fehler: Rechnung 300 konnte nicht heruntergeladen werden. Bitte Druck kontrollieren"_s);
    QVERIFY(!m_fixture->alert()->InUse);
    QCOMPARE(w->attempt_count, 0);
}

void TestBills::hostileNameRefused()
{
    TMORVEX *w = startLoggedIn();
    m_office->enqueue(u"ods_send"_s, answer("../x|C:evil|125"));
    w->auto_running = true;
    w->request_bills();
    QCOMPARE(downloadedNames(), QStringList{u"125"_s});
    QVERIFY(!QFile::exists(m_fixture->folder() + u"/x.pdf"_s));
    QCOMPARE(m_fixture->paneLines("log").filter(u"Ungültiger Dokumentname"_s).size(), 2);
}

void TestBills::commandHeaderWithNestedCommand()
{
    TMORVEX *w = startLoggedIn();
    m_office->setHandler(u"retour_edit"_s, [](const RecordedRequest &request) {
        const QString name = request.query.queryItemValue(u"ods"_s);
        testsupport::HeaderList headers;
        if (name == u"1")
            headers.append(qMakePair(QByteArray("X-Morvex-Command"), QByteArray("RG=2|rg=9|RG|RG=3")));
        else if (name == u"2")
            headers.append(qMakePair(QByteArray("X-Morvex-Command"), QByteArray("RG=4")));
        return answer(documentBody(name), headers);
    });
    w->download_bill(u"1"_s);
    // The nested command of 2 runs inside the first item; the outer list goes on with 3, none twice.
    QCOMPARE(downloadedNames(), QStringList({u"1"_s, u"2"_s, u"4"_s, u"3"_s}));
    QVERIFY(m_fixture->paneLines("log").contains(u"Kommando wird verarbeitet: RG=2|rg=9|RG|RG=3"_s));
}

void TestBills::limitPerCycle()
{
    TMORVEX *w = startLoggedIn();
    m_office->enqueue(u"ods_send"_s, answer("1|2|3|4|5"));
    m_office->setHandler(u"ods_send"_s, [](const RecordedRequest &) { return answer(""); });
    w->max_requests = 2;
    m_fixture->control<QPushButton>("button_automatik")->click();
    QTRY_VERIFY(m_fixture->paneLines("log").contains(u"Warte 15 Minuten."_s));
    QCOMPARE(downloadedNames(), QStringList({u"1"_s, u"2"_s}));
    QCOMPARE(w->run_request_count, 0);
    QVERIFY(w->mytimer->isEnabled());
    QCOMPARE(w->mytimer->interval(), 900000);
    m_fixture->control<QPushButton>("button_stop")->click();
    QVERIFY(!w->mytimer->isEnabled());
    QVERIFY(m_fixture->control<QPushButton>("button_automatik")->isEnabled());
    QCOMPARE(m_fixture->paneLines("log").last(), u"Abfrage wurde gestoppt."_s);
}

void TestBills::stopDuringSecondDownload()
{
    TMORVEX *w = startLoggedIn();
    m_fixture->control<QCheckBox>("check_label_download")->setChecked(true);
    m_office->enqueue(u"ods_send"_s, answer("1|2|3|4|5"));
    QPushButton *stop = m_fixture->control<QPushButton>("button_stop");
    m_office->setHandler(u"retour_edit"_s, [stop](const RecordedRequest &request) {
        const QString name = request.query.queryItemValue(u"ods"_s);
        ScriptedResponse r = answer(documentBody(name));
        if (name == u"2") {
            QMetaObject::invokeMethod(stop, &QPushButton::click, Qt::QueuedConnection);
            r.delayMs = 300;
        }
        return r;
    });
    m_fixture->control<QPushButton>("button_automatik")->click();
    QTRY_VERIFY(m_fixture->control<QPushButton>("button_automatik")->isEnabled());
    QCOMPARE(downloadedNames(), QStringList({u"1"_s, u"2"_s}));
    QVERIFY(!w->auto_running);
    QVERIFY(!w->mytimer->isEnabled());
    const QStringList pane = m_fixture->paneLines("log");
    QVERIFY(pane.contains(u"Abfrage wurde gestoppt."_s));
    // The remaining kinds are still asked for; no wait is announced.
    QVERIFY(pane.contains(u"Versandlabel werden abgerufen."_s));
    QVERIFY(pane.filter(u"Warte "_s).isEmpty());
}

void TestBills::zeroSecondIntervalEndsRun()
{
    TMORVEX *w = startLoggedIn();
    m_office->setHandler(u"ods_send"_s, [](const RecordedRequest &) { return answer(""); });
    m_fixture->control<QLineEdit>("edit_intervall")->setText(u"0"_s);
    m_fixture->control<QRadioButton>("radio_sek")->setChecked(true);
    m_fixture->control<QPushButton>("button_automatik")->click();
    QTRY_VERIFY(m_fixture->paneLines("log").contains(u"Warte 0 Sekunden."_s));
    QTest::qWait(100);
    // Enabled with a period of 0: no further cycle starts.
    QCOMPARE(m_office->requests(u"ods_send"_s).size(), 1);
    QVERIFY(w->mytimer->isEnabled());
    m_fixture->control<QPushButton>("button_stop")->click();
    QVERIFY(m_fixture->control<QPushButton>("button_automatik")->isEnabled());
}

void TestBills::intervalWithoutNumberHaltsRun()
{
    TMORVEX *w = startLoggedIn();
    m_office->setHandler(u"ods_send"_s, [](const RecordedRequest &) { return answer(""); });
    m_fixture->control<QLineEdit>("edit_intervall")->clear();
    m_fixture->control<QPushButton>("button_automatik")->click();
    QTRY_COMPARE(m_fixture->messages, QStringList{u"'' ist kein gültiger Integerwert"_s});
    // The cycle's requests ran; the run then halts in running mode until Stop.
    QCOMPARE(m_office->requests(u"ods_send"_s).size(), 1);
    QVERIFY(!w->mytimer->isEnabled());
    QVERIFY(w->auto_running);
    QVERIFY(m_fixture->control<QPushButton>("button_stop")->isEnabled());
}

void TestBills::manualQueryAndKindMessages()
{
    TMORVEX *w = startLoggedIn();
    m_office->enqueue(u"ods_send"_s, answer("1|2|3"));
    m_fixture->control<QPushButton>("Button6")->click();
    QCOMPARE(downloadedNames(), QStringList({u"1"_s, u"2"_s, u"3"_s}));
    QVERIFY(!w->auto_running);
    const QStringList pane = m_fixture->paneLines("log");
    for (const QString &line : {u"Rechnungen werden abgerufen."_s, u"Rechnungen wurden abgerufen."_s,
                                u"Versandlabel werden nicht abgerufen."_s, u"Gutschriften werden nicht abgerufen."_s,
                                u"GLS-Label werden nicht abgerufen."_s})
        QVERIFY2(pane.contains(line), qPrintable(line));
    QVERIFY(m_fixture->logFileLines().contains(u"switch_functions: Rechnungen werden abgerufen."_s));
    // Outside a run only the first document of a list comes.
    m_office->enqueue(u"ods_send"_s, answer("7|8"));
    m_office->clearRequests();
    w->request_bills();
    QCOMPARE(downloadedNames(), QStringList{u"7"_s});
}

QTEST_MAIN(TestBills)
#include "tst_bills.moc"
