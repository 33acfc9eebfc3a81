// Start-up of the real main window: folders, settings, version check, session, modes.
#include "window_fixture.h"

#include "base/clock.h"
#include "base/program_folder.h"
#include "server/http_client.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace Qt::StringLiterals;
using testsupport::ScriptedResponse;

Q_DECLARE_METATYPE(testsupport::ScriptedResponse)

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void emptyFolder();
    void pagesAndCaptions();
    void objectNamesAreUnique();
    void panesKeepTheNewestLines();
    void versionCheck_data();
    void versionCheck();
    void failedVersionCheckStillLogsIn_data();
    void failedVersionCheckStillLogsIn();
    void windowShownWhileStartUpRequestsRun();
    void firstPaintBeforeAnyRequest();
    void loginWithAccessData();
    void autostartSwitchesToRunningMode();
    void windowModes();
    void secondInstance_data();
    void secondInstance();
    void brokenNumberEndsStartUp();
    void dateListsFilledOnShow();
    void unwritableLogDoesNotStopStartUp();
    void unwritableProgramFolderSaidOnce();

private:
    std::unique_ptr<testsupport::StandInBackOffice> m_office;
};

void TestStartup::initTestCase()
{
    m_office = std::make_unique<testsupport::StandInBackOffice>();
    QVERIFY(m_office->isRunning());
    m_office->installAsApplicationProxy();
}

void TestStartup::init()
{
    m_office->clearScripts();
    m_office->clearRequests();
    m_office->setVersion("v1.99u14");
    m_office->setHandler(u"/admin/speditionen"_s, [](const testsupport::RecordedRequest &) { return answer("A|B"); });
    m_office->setHandler(u"/admin/packtyp"_s, [](const testsupport::RecordedRequest &) { return answer("P"); });
}

void TestStartup::emptyFolder()
{
    WindowFixture f;
    f.start();
    QVERIFY(f.started());
    for (const char *name :
         {"Mahnungen", "Datev", "Gutschriften", "Versandlabel", "Rechnungen", "Etiketten", "Lieferscheine", "Logs"})
        QVERIFY2(QDir(f.folder()).exists(QString::fromLatin1(name)), name);
    QVERIFY(!QFile::exists(f.folder() + u"/MORVEX.ini"_s));
    QCOMPARE(f.control<QLineEdit>("edit_instanz")->text(), u"Instanzname"_s);
    QCOMPARE(f.control<QLineEdit>("edit_user")->text(), u"Benutzername"_s);
    QCOMPARE(f.control<QLineEdit>("Edit4")->text(), u"9999"_s);
    QVERIFY(f.control<QRadioButton>("radio_min")->isChecked());
    QCOMPARE(f.paneLines("log"), QStringList({u"Einstellungen geladen."_s, u"Bitte Zugangsdaten kontrollieren"_s}));
    for (const char *pane : {"g_log", "w_log", "Memo1"})
        QCOMPARE(f.paneLines(pane), QStringList{u"Einstellungen geladen."_s});
    // Only the version file was asked for; no access data, no login.
    const auto requests = m_office->requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().routeKey, u"version"_s);
    QCOMPARE(requests.first().host, u"helpcenter.morvex.de"_s);
    QVERIFY(requests.first().tls);
    const QStringList lines = f.logFileLines();
    QCOMPARE(lines.value(0), u"Init: Morvex Tool wurde gestartet"_s);
    QCOMPARE(lines.value(1), u"WebsocketPort: 8080"_s);
    QVERIFY(!f.control<QPushButton>("button_stop")->isEnabled());
    QCOMPARE(f.window()->windowTitle(), u"Morvex Connector v1.99u14"_s);
    f.window()->close();
    f.destroyWindow();
    const QStringList after = f.logFileLines();
    QCOMPARE(after.mid(after.size() - 2),
             QStringList({u"FormClose: Morvex Tool wurde vom Benutzer beendet"_s,
                          u"FormDestroy: Morvex Tool wurde beendet"_s}));
}

void TestStartup::pagesAndCaptions()
{
    WindowFixture f;
    f.start();
    auto *pages = f.control<QTabWidget>("pagecontrol");
    QVERIFY(pages);
    const QStringList captions = {u"Drucker"_s, u"Toolbox"_s,         u"Einstellungen"_s, u"Druckeinstellungen"_s,
                                  u"Scanner"_s, u"Echtzeitscanner"_s, u"Waage"_s,         u"Spedition"_s,
                                  u"Touren"_s,  u"DATEV"_s,           u"Hermes Client"_s, u"Druckaufträge"_s};
    const QStringList names = {u"TabSheet1"_s, u"TabSheet7"_s, u"TabSheet2"_s, u"Druckeinstellungen"_s,
                               u"TabSheet3"_s, u"TabSheet8"_s, u"TabSheet4"_s, u"TabSheet9"_s,
                               u"TabSheet5"_s, u"DATEV"_s,     u"TabSheet6"_s, u"Druckauftraege"_s};
    QCOMPARE(pages->count(), captions.size());
    for (int i = 0; i < pages->count(); ++i) {
        QCOMPARE(pages->tabText(i), captions.at(i));
        QCOMPARE(pages->widget(i)->objectName(), names.at(i));
        QCOMPARE(pages->isTabVisible(i), captions.at(i) != u"Touren");
        QCOMPARE(pages->isTabEnabled(i), captions.at(i) != u"Touren");
    }
    QCOMPARE(pages->currentWidget()->objectName(), u"TabSheet1"_s);
    QCOMPARE(pages->geometry(), QRect(8, 8, 450, 618));
    QCOMPARE(f.window()->size(), QSize(470, 650));
    QCOMPARE(f.control<QLabel>("label_version")->text(), u"v1.99u14"_s);
    QCOMPARE(f.control<QLabel>("label_version")->pos(), QPoint(413, 628));
    const struct
    {
        const char *name;
        const char *caption;
        QRect place;
    } drucker[] = {
        {"button_automatik", "Automatische Abfrage", {11, 468, 125, 25}},
        {"button_manuell", "Manuelle Abfrage", {163, 468, 125, 25}},
        {"button_stop", "Stop", {313, 468, 102, 25}},
        {"button_gutschriften", "Gutschriften Abfrage", {11, 498, 125, 25}},
        {"button_mahnungen", "Mahnungen Abfragen", {163, 498, 125, 25}},
    };
    for (const auto &button : drucker) {
        auto *control = f.control<QPushButton>(button.name);
        QVERIFY2(control, button.name);
        QCOMPARE(control->text(), QString::fromUtf8(button.caption));
        QCOMPARE(control->geometry(), button.place);
    }
    QCOMPARE(f.control<QPlainTextEdit>("log")->geometry(), QRect(3, 11, 428, 451));
    QVERIFY(f.control<QPlainTextEdit>("log")->isReadOnly());
    QVERIFY(f.control<QPushButton>("button_print_single")->isHidden());
}

// Controls are found by their object names (tests, accessibility tools, the settings table); pages that own their
// forms no longer have the compiler keep those names apart.
void TestStartup::objectNamesAreUnique()
{
    WindowFixture f;
    f.start();
    QHash<QString, int> seen;
    for (const QObject *child : f.window()->findChildren<QObject *>()) {
        // Qt's own helpers (the tab bar's scroll buttons, a scroll area's viewport) carry "qt_" names.
        if (!child->objectName().isEmpty() && !child->objectName().startsWith(u"qt_"_s))
            ++seen[child->objectName()];
    }
    QStringList twice;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        if (it.value() > 1)
            twice << it.key();
    }
    QVERIFY2(twice.isEmpty(), qPrintable(twice.join(u", "_s)));
    QVERIFY(seen.contains(u"DLogger"_s) && seen.contains(u"check_datev_download"_s) && seen.contains(u"CheckBox2"_s));
}

// A busy day must not pile every line into the panes' memory; the log file keeps them all.
void TestStartup::panesKeepTheNewestLines()
{
    WindowFixture f;
    TMORVEX *w = f.start();
    const int written = PaneLines::kLinesKept + 10;
    for (int i = 0; i < written; ++i)
        w->logger(u"Zeile "_s + QString::number(i));
    w->show_waiting_pane_lines();
    for (const char *name : {"log", "DLogger", "Memo1", "VersandlabelQueLog"})
        QCOMPARE(f.control<QPlainTextEdit>(name)->maximumBlockCount(), PaneLines::kLinesKept);
    const QStringList lines = f.paneLines("log");
    QCOMPARE(lines.size(), PaneLines::kLinesKept);
    QCOMPARE(lines.last(), u"Zeile "_s + QString::number(written - 1));
    QCOMPARE(lines.first(), u"Zeile "_s + QString::number(written - PaneLines::kLinesKept));
}

void TestStartup::versionCheck_data()
{
    QTest::addColumn<QByteArray>("published");
    QTest::addColumn<bool>("message");
    QTest::newRow("same version") << QByteArray("v1.99u14") << false;
    QTest::newRow("same with blank and line end") << QByteArray(" v1.99u14\r\n") << false;
    QTest::newRow("capital letters") << QByteArray("V1.99U14") << true;
    QTest::newRow("older version") << QByteArray("v1.98") << true;
    QTest::newRow("empty answer") << QByteArray() << true;
}

void TestStartup::versionCheck()
{
    QFETCH(QByteArray, published);
    QFETCH(bool, message);
    m_office->setVersion(published);
    WindowFixture f;
    f.start();
    const QString expected = u"Es wurde eine neue Version ("_s + QString::fromLatin1(published).trimmed()
        + u") veröffentlicht. Besuchen Sie das morvex Helpcenter um zu aktualisieren!"_s;
    QCOMPARE(f.paneLines("log").contains(expected), message);
}

void TestStartup::failedVersionCheckStillLogsIn_data()
{
    QTest::addColumn<ScriptedResponse>("version");
    QTest::addColumn<QString>("cause");
    QTest::newRow("not found") << ScriptedResponse{404, {}, "nope", 0, {}} << u"HttpStatusError"_s;
    QTest::newRow("server error") << ScriptedResponse{500, {}, "kaputt", 0, {}} << u"HttpStatusError"_s;
    ScriptedResponse closed;
    closed.drop = ScriptedResponse::Drop::BeforeResponse;
    QTest::newRow("every connection closed") << closed << u"Exception: "_s;
    // A page of another site (a hotel's or a proxy's login page) is no version to announce.
    QTest::newRow("garbage") << ScriptedResponse{200, {}, "<html><body>Bitte melden Sie sich an</body></html>", 0, {}}
                             << u"InvalidVersion Value: Antwort ist keine Versionsangabe: \"<html>"_s;
}

void TestStartup::failedVersionCheckStillLogsIn()
{
    QFETCH(ScriptedResponse, version);
    QFETCH(QString, cause);
    WindowFixture f;
    f.writeAccessIni({}, true);
    // Twice: the network layer asks once more when a connection closes before its answer.
    m_office->enqueue(u"version"_s, version);
    m_office->enqueue(u"version"_s, version);
    f.start();
    QVERIFY(f.started());
    // No box stops the start-up: the reason is logged, said once in the pane, and the work begins.
    QVERIFY2(f.messages.isEmpty(), qPrintable(f.messages.join(u'|')));
    QVERIFY2(f.paneLines("log").filter(u"Die Versionsprüfung im Helpcenter ist fehlgeschlagen: "_s).size() == 1,
             qPrintable(f.paneLines("log").join(u"|"_s)));
    const QStringList logged = f.logFileLines().filter(u"version_check: Exception: "_s);
    QCOMPARE(logged.size(), 1);
    QVERIFY2(logged.first().contains(cause), qPrintable(logged.first()));
    QCOMPARE(f.window()->session_id, m_office->lastIssuedSessionId());
    QVERIFY(!f.window()->session_id.isEmpty());
    QVERIFY(f.window()->auto_running);
}

void TestStartup::windowShownWhileStartUpRequestsRun()
{
    WindowFixture f;
    f.writeAccessIni();
    ScriptedResponse slow{200, {}, "v1.99u14", 0, {}};
    slow.delayMs = 600;
    m_office->enqueue(u"version"_s, slow);
    bool shownDuringCheck = false;
    QString paneDuringCheck;
    QTimer::singleShot(300, [&] {
        shownDuringCheck = f.window() && f.window()->isVisible();
        if (f.window())
            paneDuringCheck = f.paneLines("log").join(u'|');
    });
    f.start();
    QVERIFY(shownDuringCheck);
    QCOMPARE(paneDuringCheck, u"Einstellungen geladen."_s);
    QCOMPARE(f.window()->session_id, m_office->lastIssuedSessionId());
}

namespace {
// The requests sent before the main window's first paint on the window's thread, and which of its pages were built
// then. Sees the paint through the application, as the window does not exist yet when the fixture is told to start
// it.
class RequestsBeforePaint : public QObject
{
public:
    explicit RequestsBeforePaint(quint64 before)
        : m_before(before)
    {
    }

    bool painted = false;
    quint64 requestsBeforePaint = 0;
    QStringList controlsAtPaint;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (QThread::currentThread() != thread())
            return false;
        if (event->type() == QEvent::Paint && watched->objectName() == u"MORVEX" && !painted) {
            painted = true;
            requestsBeforePaint = HttpClient::requestsSent() - m_before;
            for (const char *control : {"button_automatik", "button_save", "edit_barcode", "jobs_table", "Edit1"})
                if (watched->findChild<QWidget *>(QString::fromLatin1(control)))
                    controlsAtPaint << QString::fromLatin1(control);
        }
        return false;
    }

private:
    quint64 m_before;
};
} // namespace

void TestStartup::firstPaintBeforeAnyRequest()
{
    WindowFixture f;
    f.writeAccessIni();
    const quint64 before = HttpClient::requestsSent();
    RequestsBeforePaint seen(before);
    qApp->installEventFilter(&seen);
    f.start();
    qApp->removeEventFilter(&seen);
    QVERIFY(seen.painted);
    QCOMPARE(seen.requestsBeforePaint, quint64(0));
    QVERIFY(HttpClient::requestsSent() > before);
    QCOMPARE(f.window()->session_id, m_office->lastIssuedSessionId());
    // The first paint shows the first page; the others (a room of its own among them) are built after it, with the
    // settings loaded into them before any request.
    QCOMPARE(seen.controlsAtPaint, QStringList{u"button_automatik"_s});
    for (const char *control : {"button_save", "edit_barcode", "jobs_table", "Edit1"})
        QVERIFY2(f.control<QWidget>(control), control);
    QCOMPARE(f.control<QLineEdit>("edit_user")->text(), u"user"_s);
}

void TestStartup::loginWithAccessData()
{
    WindowFixture f;
    f.writeAccessIni("[Drucker]\r\nEtikettenRunterladen=0\r\n");
    f.start();
    QVERIFY(f.started());
    const QString sid = m_office->lastIssuedSessionId();
    QVERIFY(!sid.isEmpty());
    QCOMPARE(f.window()->session_id, sid);
    const auto requests = m_office->requests();
    QStringList keys;
    for (const auto &request : requests)
        keys << request.routeKey;
    // The freight page's lists come first; they need no session.
    QCOMPARE(keys,
             QStringList(
                 {u"/admin/speditionen"_s, u"/admin/packtyp"_s, u"version"_s, u"session_page"_s, u"exec_login_ses"_s}));
    QCOMPARE(requests.at(3).host, u"acme.morvex.de"_s);
    QVERIFY(requests.at(3).tls);
    QCOMPARE(requests.at(4).query.queryItemValue(u"usr_pwd"_s), u"secret"_s);
    const QByteArray agent = requests.at(3).header("User-Agent");
    QVERIFY2(agent.startsWith("morvex Tool v1.99u14(") && agent.endsWith(") for acme.morvex.de"), agent.constData());
    QCOMPARE(requests.at(1).header("Accept-Encoding"), QByteArray("identity"));

    const QStringList pane = f.paneLines("log");
    const QStringList expectedPane = {u"Einstellungen geladen."_s, u"Hole Login"_s, u"Abfrage wurde gestartet."_s,
                                      u"Session wird generiert."_s, u"Adresse: https://acme.morvex.de/admin/"_s};
    QCOMPARE(pane.mid(0, expectedPane.size()), expectedPane);
    QVERIFY(pane.last() == u"Session erfolgreich verifiziert."_s);
    QVERIFY(f.paneLines("g_log").contains(u"Session erfolgreich verifiziert."_s));
    QVERIFY(f.paneLines("w_log").contains(u"Session erfolgreich verifiziert."_s));

    const QStringList lines = f.logFileLines();
    QVERIFY(lines.contains(u"get_session: Generiere Session"_s));
    QVERIFY(lines.contains(u"get_session: https://acme.morvex.de/admin/?mtl=api"_s));
    QVERIFY(lines.contains(u"get_session: Session erfolgreich verifiziert."_s));
    // The session id never stands whole in a pane or the log file.
    const QString logText = lines.join(u'\n');
    QVERIFY(!logText.contains(sid));
    QVERIFY(!pane.join(u'\n').contains(sid));
    QVERIFY(logText.contains(u"get_session: Session erhalten (Site): "_s));
    QVERIFY(!logText.contains(u"secret"_s));
}

void TestStartup::autostartSwitchesToRunningMode()
{
    WindowFixture f;
    f.writeAccessIni("[Drucker]\r\nEtikettenRunterladen=1\r\n", true);
    f.start();
    QVERIFY(f.window()->auto_running);
    QVERIFY(f.paneLines("log").contains(u"Automatik wurde gestartet."_s));
    QVERIFY(f.control<QPushButton>("button_stop")->isEnabled());
    QVERIFY(!f.control<QPushButton>("button_automatik")->isEnabled());
}

void TestStartup::windowModes()
{
    WindowFixture f;
    f.start();
    const char *table[] = {"edit_user",
                           "edit_passwort",
                           "edit_instanz",
                           "combobox_server",
                           "check_ssl",
                           "edit_intervall",
                           "radio_min",
                           "radio_sek",
                           "Edit4",
                           "CheckBox2",
                           "check_autostart",
                           "suffix_checkbox",
                           "SingleInstanceCheckBox",
                           "button_save",
                           "button_reset",
                           "combobox_rechnungsdrucker",
                           "check_rechnung_download",
                           "check_rechnung_print",
                           "check_bill_adobe",
                           "bill_instead_orderbill",
                           "check_gutschriften_download",
                           "check_gutschriften_print",
                           "check_mahnungen_print",
                           "check_druckverzoegerung",
                           "combobox_druckverzoegerung",
                           "combobox_labeldrucker",
                           "check_label_download",
                           "check_label_print",
                           "check_label_adobe",
                           "label_testdruck_button",
                           "BillAfterLabel",
                           "scale",
                           "move_x",
                           "move_y",
                           "combobox_labeldrucker_gls",
                           "check_gls_download",
                           "check_gls_print",
                           "gls_testdruck_button",
                           "check_etiketten_download",
                           "echtzeit_port_edit",
                           "combobox_ettikettendrucker",
                           "check_ett_adobe",
                           "combobox_filter_operator",
                           "edit_filter_wert",
                           "Button1",
                           "Button2",
                           "button_automatik",
                           "button_manuell",
                           "button_gutschriften",
                           "button_mahnungen",
                           "button_print_single",
                           "bill_keyword"};
    f.window()->run_request_count = 7;
    f.window()->d_interface();
    QCOMPARE(f.window()->run_request_count, 0);
    for (const char *name : table) {
        QWidget *control = f.control<QWidget>(name);
        QVERIFY2(control, name);
        QVERIFY2(!control->isEnabled(), name);
    }
    QVERIFY(f.control<QPushButton>("button_stop")->isEnabled());
    // Controls outside the table keep their state.
    QVERIFY(f.control<QCheckBox>("log_minimal")->isEnabled());
    QVERIFY(f.control<QLineEdit>("edit_barcode")->isEnabled());
    f.window()->run_request_count = 3;
    f.window()->a_interface();
    QCOMPARE(f.window()->run_request_count, 0);
    for (const char *name : table)
        QVERIFY2(f.control<QWidget>(name)->isEnabled(), name);
    QVERIFY(!f.control<QPushButton>("button_stop")->isEnabled());
}

void TestStartup::secondInstance_data()
{
    QTest::addColumn<bool>("singleInstance");
    QTest::newRow("rule on") << true;
    QTest::newRow("rule off") << false;
}

void TestStartup::secondInstance()
{
    QFETCH(bool, singleInstance);
    const QByteArray ini = "[CONFIG]\r\nSingleInstance=" + QByteArray(singleInstance ? "1" : "0") + "\r\n";
    WindowFixture first;
    first.writeIni(ini);
    first.start();
    QVERIFY(first.started());
    first.window()->showMinimized();

    WindowFixture second;
    second.writeIni(ini);
    second.start();
    QCOMPARE(second.started(), !singleInstance);
    if (singleInstance) {
        QCOMPARE(second.messages, QStringList{u"Es ist bereits eine Instanz des Morvex Connectors aktiv"_s});
        QVERIFY(second.logFileLines().contains(u"Init: Es ist bereits eine Instanz des Morvex Connectors aktiv"_s));
        // The first copy's window is restored.
        QTRY_VERIFY(!first.window()->isMinimized());
        // The refused copy never ran: it ends without a closing line of its own.
        second.destroyWindow();
        QVERIFY(!second.logFileLines().contains(u"FormDestroy: Morvex Tool wurde beendet"_s));
    } else {
        QVERIFY(second.messages.isEmpty());
    }
}

void TestStartup::brokenNumberEndsStartUp()
{
    WindowFixture f;
    f.writeAccessIni("Requests=viele\r\n");
    f.start();
    QVERIFY(f.started());
    QCOMPARE(f.messages, QStringList{u"'viele' ist kein gültiger Integerwert"_s});
    QVERIFY(m_office->requests().isEmpty());
    QVERIFY(f.paneLines("log") == QStringList{u"log"_s});
}

void TestStartup::dateListsFilledOnShow()
{
    Clock::setNowOverride([] { return QDateTime(QDate(2026, 12, 14), QTime(13, 5, 22)); });
    WindowFixture f;
    f.start();
    Clock::setNowOverride({});
    for (const char *name : {"rechnung_von_monat", "rechnung_bis_monat"}) {
        auto *list = f.control<QComboBox>(name);
        // An empty first entry, then the months.
        QCOMPARE(list->count(), 13);
        QCOMPARE(list->itemText(0), QString());
        QCOMPARE(list->itemText(3), u"März"_s);
        QCOMPARE(list->currentIndex(), -1);
    }
    for (const char *name : {"rechnung_von_jahr", "rechnung_bis_jahr"}) {
        auto *list = f.control<QComboBox>(name);
        QCOMPARE(list->count(), 28);
        QCOMPARE(list->itemText(0), QString());
        QCOMPARE(list->itemText(1), u"2026"_s);
        QCOMPARE(list->itemText(27), u"2000"_s);
        QCOMPARE(list->currentIndex(), -1);
    }
}

void TestStartup::unwritableLogDoesNotStopStartUp()
{
    WindowFixture f;
    // A file where the log folder belongs: no line can be written.
    QFile blocker(f.folder() + u"/Logs"_s);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    f.start();
    QVERIFY(f.started());
    QCOMPARE(f.paneLines("log").last(), u"Bitte Zugangsdaten kontrollieren"_s);
}

void TestStartup::unwritableProgramFolderSaidOnce()
{
    WindowFixture f;
    // A file in the place of the program folder: nothing can be stored, the start-up goes on and says so once.
    const QString blocked = f.folder() + u"/Programm"_s;
    QFile blocker(blocked);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ProgramFolder::set(blocked);
    f.start();
    QVERIFY(f.started());
    const QString message = u"Im Programmordner "_s + QDir::toNativeSeparators(blocked)
        + u" kann nicht geschrieben werden: Einstellungen, Dokumente und Logs werden nicht gespeichert."_s;
    QCOMPARE(f.paneLines("log").count(message), 1);
    // The alert window showed it (and has hidden itself again on the shortened clock).
    QCOMPARE(f.alert()->readText(), message);
    QCOMPARE(f.paneLines("log").last(), u"Bitte Zugangsdaten kontrollieren"_s);
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
