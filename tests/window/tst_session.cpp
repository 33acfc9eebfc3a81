// Login, session check and the session guard against the stand-in back office.
#include "window_fixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::ScriptedResponse;

namespace {
// An answer that breaks off within its body, so there is no HTTP error status to report. The test
// that uses it checks only the start and end of the resulting message and leaves the reason in
// between open.
ScriptedResponse dropped()
{
    ScriptedResponse r;
    r.drop = ScriptedResponse::Drop::MidBody;
    r.body = "partial document";
    return r;
}
} // namespace

class TestSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void sessionIdSource_data();
    void sessionIdSource();
    void sessionPageFailsFourTimes();
    void sessionPageFailsOnceThenLogsIn();
    void loginRequestFailsThreeTimes();
    void sessionPageForms_data();
    void sessionPageForms();
    void olderPasswordFormRewritten();
    void wrongPassword();
    void passwordWithSpecialCharacters();
    void checkWithServerMessage();
    void checkFailsFourTimes();
    void minimalLogging_data();
    void minimalLogging();
    void guard();

private:
    TMORVEX *startLoggedOut();
    std::unique_ptr<testsupport::StandInBackOffice> m_office;
    // Declared after m_office, so it is destroyed first: the window never outlives the server it
    // talks to.
    std::unique_ptr<WindowFixture> m_fixture;
};

void TestSession::initTestCase()
{
    m_office = std::make_unique<testsupport::StandInBackOffice>();
    QVERIFY(m_office->isRunning());
    m_office->installAsApplicationProxy();
}

void TestSession::init()
{
    // The office is shared, so an answer that one test queued but did not use would otherwise be
    // served to the next. The credentials are set again because passwordWithSpecialCharacters
    // changes them. Qt Test also calls this before each data row, so every row gets a window of
    // its own.
    m_office->clearScripts();
    m_office->clearRequests();
    m_office->setCredentials(u"user"_s, u"secret"_s);
    m_fixture = std::make_unique<WindowFixture>();
}

void TestSession::cleanup()
{
    m_fixture.reset();
}

// A started window without a session: the start-up runs without access data, which are then typed in.
TMORVEX *TestSession::startLoggedOut()
{
    // Without an instance name the start-up does not log in, which leaves the session to the test.
    // The fields are filled only after the start, and get_session then works with what they show.
    m_fixture->writeIni("[Config]\r\nSingleInstance=0\r\n[Zugangsdaten]\r\nSSL=1\r\n");
    TMORVEX *w = m_fixture->start();
    m_fixture->control<QLineEdit>("edit_user")->setText(u"user"_s);
    m_fixture->control<QLineEdit>("edit_passwort")->setText(u"secret"_s);
    m_fixture->control<QLineEdit>("edit_instanz")->setText(u"acme"_s);
    // Whatever the start-up requested or waited for is dropped here, so the tests can compare
    // exact counts from zero.
    m_office->clearRequests();
    m_fixture->waits.clear();
    return w;
}

void TestSession::sessionIdSource_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("logLine");
    // Page and header carry different ids, so taking the wrong source would show in the result.
    QTest::newRow("attribute wins over header")
        << QByteArray("<input name=\"sid\" value=\"abc123def456\">") << QByteArray("zzz999zzz999X") << u"abc123def456"_s
        << u"get_session: Session erhalten (Site): "_s;
    // The header's last character is not part of the id: the 13 characters "hdr123hdr123X" give
    // the 12 characters "hdr123hdr123".
    QTest::newRow("header less its last character")
        << QByteArray("<html>no id</html>") << QByteArray("hdr123hdr123X") << u"hdr123hdr123"_s
        << u"get_session: Session erhalten (Header): "_s;
    QTest::newRow("upper case attribute is not an id")
        << QByteArray("\"sid\" value=\"ABC123\"") << QByteArray("low987low987!") << u"low987low987"_s
        << u"get_session: Session erhalten (Header): "_s;
    // With no id in the page and no header, the header path still runs: it logs its line with an
    // empty id, and the login is tried with an empty "sid".
    QTest::newRow("neither gives an empty id")
        << QByteArray("nothing") << QByteArray() << QString() << u"get_session: Session erhalten (Header): "_s;
}

void TestSession::sessionIdSource()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, header);
    QFETCH(QString, expected);
    QFETCH(QString, logLine);
    TMORVEX *w = startLoggedOut();
    testsupport::HeaderList headers;
    // An empty column means that the header is left out, not that it is sent without a value.
    if (!header.isEmpty())
        headers.append({"X-Session", header});
    m_office->enqueue(u"session_page"_s, answer(page, headers));
    m_office->enqueue(u"exec_login_ses"_s, answer("API-ACCESS GRANTED"));
    QCOMPARE(w->get_session(), 1);
    QCOMPARE(w->session_id, expected);
    QCOMPARE(m_office->requests(u"exec_login_ses"_s).first().query.queryItemValue(u"sid"_s), expected);
    const QStringList lines = m_fixture->logFileLines();
    // Only the start is compared. It names the source of the id, while the rest of the line varies
    // with the row.
    QVERIFY(std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(logLine); }));
}

void TestSession::sessionPageFailsFourTimes()
{
    TMORVEX *w = startLoggedOut();
    m_office->enqueue(u"session_page"_s, failing(500));
    m_office->enqueue(u"session_page"_s, dropped());
    m_office->enqueue(u"session_page"_s, failing(503));
    m_office->enqueue(u"session_page"_s, failing(500));
    // A recognisable earlier id shows that a failed query leaves session_id as it was instead of
    // clearing it.
    w->session_id = u"old0000old0000"_s;
    QCOMPARE(w->get_session(), 0);
    QCOMPARE(m_office->requests(u"session_page"_s).size(), 4);
    QVERIFY(m_office->requests(u"exec_login_ses"_s).isEmpty());
    // One wait of 5000 ms lies between two tries and none follows the last, so four requests give
    // three waits. The numbered "Versuch" lines below follow the same count, as the fourth failure
    // is reported as "Abbruch".
    QCOMPARE(m_fixture->waits, QList<quint32>({5000, 5000, 5000}));
    // The counter is back at zero after giving up, so the next call starts with its full number of
    // tries.
    QCOMPARE(w->session_retry_count, 0);
    QCOMPARE(w->session_id, u"old0000old0000"_s);
    const QStringList pane = m_fixture->paneLines("log");
    // Each try names its failure; none of them was a timeout.
    const QStringList tries = pane.filter(u". Versuch: "_s);
    QCOMPARE(tries.size(), 3);
    QCOMPARE(tries.at(0), u"Abfrage fehlgeschlagen (HTTP/1.1 500 Internal Server Error). Versuch: 1"_s);
    QVERIFY2(tries.at(1).startsWith(u"Abfrage fehlgeschlagen ("_s) && tries.at(1).endsWith(u"). Versuch: 2"_s),
             qPrintable(tries.at(1)));
    QCOMPARE(tries.at(2), u"Abfrage fehlgeschlagen (HTTP/1.1 503 Service Unavailable). Versuch: 3"_s);
    QVERIFY(pane.filter(u"Timeout"_s).isEmpty());
    QCOMPARE(pane.last(), u"Fehler bei der Session Abfrage: Abbruch"_s);
    QVERIFY(m_fixture->logFileLines().contains(u"get_session: Fehler bei der Session Abfrage: Abbruch"_s));
}

void TestSession::sessionPageFailsOnceThenLogsIn()
{
    TMORVEX *w = startLoggedOut();
    m_office->enqueue(u"session_page"_s, failing(500));
    QCOMPARE(w->get_session(), 1);
    QCOMPARE(m_office->requests(u"session_page"_s).size(), 2);
    QCOMPARE(w->session_retry_count, 0);
}

void TestSession::loginRequestFailsThreeTimes()
{
    TMORVEX *w = startLoggedOut();
    // The login request has a limit of its own: three tries with 3000 ms between them, against
    // four tries and 5000 ms for the session page. That gives three timeouts but only two
    // reconnects, as nothing follows the last failure.
    for (int i = 0; i < 3; ++i)
        m_office->enqueue(u"exec_login_ses"_s, failing(500));
    // Set by hand so that the last check can tell this failure from a refused login, which clears
    // the flag in wrongPassword.
    w->auto_running = true;
    QCOMPARE(w->get_session(), 0);
    // Each login request follows a fresh session page.
    QCOMPARE(m_office->requests(u"session_page"_s).size(), 3);
    QCOMPARE(m_office->requests(u"exec_login_ses"_s).size(), 3);
    QCOMPARE(m_fixture->waits, QList<quint32>({3000, 3000}));
    const QStringList lines = m_fixture->logFileLines();
    QCOMPARE(lines.filter(u"get_session: TimeOut"_s).size(), 3);
    QCOMPARE(lines.filter(u"get_session: Reconnect"_s).size(), 2);
    QCOMPARE(lines.filter(u"get_session: Exception: HttpStatusError Value: HTTP/1.1 500"_s).size(), 3);
    // Unanswered login requests say nothing about the access data: the run is not ended.
    QVERIFY(lines.contains(u"get_session: Fehler bei der Anmeldung: Abbruch"_s));
    QVERIFY(!lines.contains(u"get_session: Benutzername/Passwort falsch: "_s));
    QCOMPARE(m_fixture->paneLines("log").last(), u"Fehler bei der Anmeldung: Abbruch"_s);
    QVERIFY(w->auto_running);
}

// Each page carries the same id in another form. Some of these forms may not be recognised as an
// id in the page, so the test sends the id in the header as well.
void TestSession::sessionPageForms_data()
{
    QTest::addColumn<QByteArray>("page");
    const QByteArray id = "f00dcafe1234abcd5678";
    QTest::newRow("attribute pair") << "<input type=\"hidden\" name=\"sid\" value=\"" + id + "\">";
    QTest::newRow("value before name") << "<input type=\"hidden\" value=\"" + id + "\" name=\"sid\">";
    QTest::newRow("json") << "{\"sid\": \"" + id + "\", \"ok\": true}";
    QTest::newRow("plain text") << "Ihre Sitzung: " + id + "\n";
}

void TestSession::sessionPageForms()
{
    // Whatever form the page uses, the id never stands whole in the log file or a pane.
    QFETCH(QByteArray, page);
    const QString id = u"f00dcafe1234abcd5678"_s;
    TMORVEX *w = startLoggedOut();
    // The added "Z" is the last header character that get_session cuts off. Both sources therefore
    // give the same id, and the test need not know which one was used.
    m_office->enqueue(u"session_page"_s, answer(page, {{"X-Session", id.toLatin1() + "Z"}}));
    m_office->enqueue(u"exec_login_ses"_s, answer("API-ACCESS GRANTED"));
    QCOMPARE(w->get_session(), 1);
    QCOMPARE(w->session_id, id);
    const QStringList lines = m_fixture->logFileLines();
    // Without this check an empty log file would pass the loop below without testing anything.
    QVERIFY(!lines.filter(u"get_session: "_s).isEmpty());
    for (const QString &line : lines)
        QVERIFY2(!line.contains(id), qPrintable(line));
    for (const char *pane : {"log", "g_log", "w_log"})
        QVERIFY(!m_fixture->paneLines(pane).join(u'\n').contains(id));
}

void TestSession::olderPasswordFormRewritten()
{
    // The access data as an earlier version stored them: the password reversed.
    m_fixture->writeAccessIni("[Drucker]\r\nRechnungenRunterladen=1\r\n");
    // Taken before the start, because the start itself rewrites the password line. The comparison
    // below goes line by line, so it also shows that no other line was changed, added or moved.
    const QByteArray before = m_fixture->iniBytes();
    TMORVEX *w = m_fixture->start();
    QVERIFY(!w->session_id.isEmpty());
    const QByteArray after = m_fixture->iniBytes();
    const QList<QByteArray> linesBefore = before.split('\n');
    const QList<QByteArray> linesAfter = after.split('\n');
    QCOMPARE(linesAfter.size(), linesBefore.size());
    for (qsizetype i = 0; i < linesBefore.size(); ++i) {
        if (linesBefore.at(i).startsWith("Passwort=")) {
            QVERIFY(linesAfter.at(i).startsWith("Passwort=MVXP1:"));
            // Neither spelling may remain: "terces" is the stored reversed form and "secret" the
            // password itself.
            QVERIFY(!linesAfter.at(i).contains("terces") && !linesAfter.at(i).contains("secret"));
        } else {
            QCOMPARE(linesAfter.at(i), linesBefore.at(i));
        }
    }
    // The next start reads the protected form and logs in with it.
    m_fixture->destroyWindow();
    m_office->clearRequests();
    w = m_fixture->start();
    QCOMPARE(m_fixture->control<QLineEdit>("edit_passwort")->text(), u"secret"_s);
    QCOMPARE(m_office->requests(u"exec_login_ses"_s).size(), 1);
    QVERIFY(!w->session_id.isEmpty());
    // A password already in the protected form is not protected again, so a second start leaves
    // the file byte for byte as it was.
    QCOMPARE(m_fixture->iniBytes(), after);
}

void TestSession::wrongPassword()
{
    TMORVEX *w = startLoggedOut();
    m_fixture->control<QLineEdit>("edit_passwort")->setText(u"wrong"_s);
    w->d_interface();
    w->auto_running = true;
    // A waiting automatic run whose next cycle is far away.
    w->mytimer->setInterval(3600000);
    w->mytimer->setEnabled(true);
    QCOMPARE(w->get_session(), 0);
    const QStringList failure
        = {u"Session verifizieren fehlgeschlagen."_s, u"Bitte überprüfen Sie Ihren Benutzernamen und Ihr Passwort."_s,
           u"Abfrage gestoppt."_s};
    // Only the last three lines of each pane are compared, as earlier steps of the login write
    // there too.
    for (const char *pane : {"log", "g_log", "w_log"})
        QCOMPARE(m_fixture->paneLines(pane).mid(m_fixture->paneLines(pane).size() - 3), failure);
    QVERIFY(m_fixture->logFileLines().contains(u"get_session: Benutzername/Passwort falsch: "_s));
    // Back to idle mode with the automatic query stopped; the unverified id stays.
    QVERIFY(!w->auto_running);
    QVERIFY(!w->mytimer->isEnabled());
    QVERIFY(m_fixture->control<QPushButton>("button_automatik")->isEnabled());
    QVERIFY(!m_fixture->control<QPushButton>("button_stop")->isEnabled());
    // get_session takes over the id before the login is confirmed, so a non-empty session_id alone
    // does not prove a valid session.
    QCOMPARE(w->session_id, m_office->lastIssuedSessionId());
}

void TestSession::passwordWithSpecialCharacters()
{
    TMORVEX *w = startLoggedOut();
    const QString password = u"a&b#c?d e=f%g+ü"_s;
    m_office->setCredentials(u"user name"_s, password);
    m_fixture->control<QLineEdit>("edit_user")->setText(u"user name"_s);
    m_fixture->control<QLineEdit>("edit_passwort")->setText(password);
    QCOMPARE(w->get_session(), 1);
    const auto login = m_office->requests(u"exec_login_ses"_s).first();
    QVERIFY2(!login.rawQuery.contains(u'#') && !login.rawQuery.contains(u' '), qPrintable(login.rawQuery));
    QVERIFY(!m_fixture->logFileLines().join(u'\n').contains(password));
}

void TestSession::checkWithServerMessage()
{
    TMORVEX *w = startLoggedOut();
    QCOMPARE(w->get_session(), 1);
    // The granted text stands between other characters, so the check has to search the body and
    // not compare it as a whole.
    m_office->enqueue(u"session_check"_s,
                      answer("xx API-ACCESS GRANTED xx", {{"X-Error-Message", "Wartung um 18 Uhr"}}));
    QCOMPARE(w->check_session(), 1);
    for (const char *pane : {"log", "g_log", "w_log"}) {
        const QStringList lines = m_fixture->paneLines(pane);
        // The server's message comes before the result in every pane, so the result stays the last
        // line.
        QCOMPARE(lines.mid(lines.size() - 2),
                 QStringList({u"Server meldet: Wartung um 18 Uhr"_s, u"Session gültig."_s}));
    }
    QVERIFY(m_fixture->logFileLines().contains(u"check_session: Server meldet: Wartung um 18 Uhr"_s));
    QVERIFY(m_fixture->alert()->isVisible());
    QCOMPARE(m_fixture->alert()->readText(), u"Wartung um 18 Uhr"_s);
    QVERIFY(m_fixture->alert()->InUse);

    // The result depends on the body alone.
    m_office->enqueue(u"session_check"_s, answer("expired", {{"X-Error-Message", "Zweite Meldung"}}));
    QCOMPARE(w->check_session(), 0);
    QCOMPARE(m_fixture->paneLines("log").last(), u"Session ungültig."_s);
}

void TestSession::checkFailsFourTimes()
{
    TMORVEX *w = startLoggedOut();
    QCOMPARE(w->get_session(), 1);
    m_fixture->waits.clear();
    for (int i = 0; i < 4; ++i)
        m_office->enqueue(u"session_check"_s, failing(500));
    // The check gives up like the session page: four requests with three waits of 5000 ms. A check
    // without any answer counts as an invalid session, and only the log file tells the two apart.
    QCOMPARE(w->check_session(), 0);
    QCOMPARE(m_office->requests(u"session_check"_s).size(), 4);
    QCOMPARE(m_fixture->waits, QList<quint32>({5000, 5000, 5000}));
    const QStringList lines = m_fixture->logFileLines();
    QCOMPARE(lines.filter(u"Exception: HttpStatusError Value: HTTP/1.1 500"_s).size(), 4);
    QVERIFY(lines.contains(u"check_session: Fehler beim Session-Check: Abbruch"_s));
    QCOMPARE(m_fixture->paneLines("log").last(), u"Session ungültig."_s);
    QCOMPARE(w->session_retry_count, 0);
}

void TestSession::minimalLogging_data()
{
    QTest::addColumn<bool>("minimal");
    QTest::newRow("full") << false;
    QTest::newRow("minimal") << true;
}

void TestSession::minimalLogging()
{
    QFETCH(bool, minimal);
    TMORVEX *w = startLoggedOut();
    QCOMPARE(w->get_session(), 1);
    // Set after the login, so only the check below runs under the chosen setting.
    m_fixture->control<QCheckBox>("log_minimal")->setChecked(minimal);
    m_office->enqueue(u"session_check"_s, answer("<p>API-ACCESS GRANTED</p>"));
    QCOMPARE(w->check_session(), 1);
    const QStringList lines = m_fixture->logFileLines();
    QVERIFY(lines.contains(u"check_session: Pruefe Session: done"_s));
    QVERIFY(lines.contains(u"Ergebniss von Session wird gematcht"_s));
    // Minimal logging drops the body of the answer but keeps the progress lines checked above.
    QCOMPARE(lines.contains(u"check_session: <p>API-ACCESS GRANTED</p>"_s), !minimal);
    // The check URL is logged with the id masked.
    const QStringList check = lines.filter(u"check_session: Pruefe Session: https://"_s);
    // Exactly one line is expected because the check succeeds at its first try. The size check
    // also protects first() from an empty list.
    QCOMPARE(check.size(), 1);
    QVERIFY(!check.first().contains(w->session_id));
}

void TestSession::guard()
{
    TMORVEX *w = startLoggedOut();
    // No session yet: the guard logs in.
    QVERIFY(w->session_guard());
    // The requests are not cleared between the steps, so the counts add up: checks go 0, 1, 2 and
    // logins 1, 1, 2.
    QCOMPARE(m_office->requests(u"session_check"_s).size(), 0);
    QCOMPARE(m_office->requests(u"exec_login_ses"_s).size(), 1);
    // A valid session is only checked.
    QVERIFY(w->session_guard());
    QCOMPARE(m_office->requests(u"session_check"_s).size(), 1);
    QCOMPARE(m_office->requests(u"exec_login_ses"_s).size(), 1);
    // An expired session is checked, then replaced by a new login.
    m_office->invalidateSessions();
    const QString old = w->session_id;
    QVERIFY(w->session_guard());
    QCOMPARE(m_office->requests(u"session_check"_s).size(), 2);
    QCOMPARE(m_office->requests(u"exec_login_ses"_s).size(), 2);
    QVERIFY(w->session_id != old);
}

// Q_OBJECT stands in a source file here, so the generated moc code has to be included below it, or
// the test would not link.
QTEST_MAIN(TestSession)
#include "tst_session.moc"
