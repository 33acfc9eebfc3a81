// Login and session checks against the back office.
#include "app/tmorvex.h"

#include "base/shutdown.h"
#include "server/back_office.h"
#include "server/http_client.h"

using namespace Qt::StringLiterals;

namespace {
// A fourth failure in a row gives up: counts 1, 2 and 3 each wait and repeat the request, count 4
// exceeds the limit. get_session_attempt() and check_session() count in the same member,
// session_retry_count, so each path that ends a series must set it back to 0.
constexpr int kSessionRetryLimit = 3;
// Counts requests, not repeats: after failures 1 and 2 the login starts over, the third ends it.
constexpr int kLoginRequestLimit = 3;
} // namespace

QString TMORVEX::back_office_address() const
{
    return backoffice::address(check_ssl->isChecked(), edit_instanz->text(), combobox_server->currentText());
}

// Returns true once the back office has accepted the session. An existing id is checked first, and
// a new login is made only when there is none or the check does not confirm it. During shutdown
// the check yields 0 as well, but the login that follows then returns at once as cancelled.
bool TMORVEX::session_guard()
{
    if (session_id.isEmpty())
        return get_session() == 1;
    if (check_session() == 1)
        return true;
    return get_session() == 1;
}

int TMORVEX::get_session()
{
    return get_session_attempt(0);
}

// One pass fetches the session page, takes the id from it and logs in with that id; a failure of
// either request restarts the whole pass by recursion. failedLogins travels as a parameter because
// a successful page fetch resets session_retry_count, which would otherwise keep failed logins
// from ever adding up to their limit. Returns 1 only after an accepted login, and 0 for shutdown,
// an unreachable server and refused access data alike.
int TMORVEX::get_session_attempt(int failedLogins)
{
    AddToLog(u"get_session: Generiere Session"_s);
    HttpClient http(user_agent);
    const QString address = back_office_address();
    const QString pageUrl = backoffice::sessionPageUrl(address);
    logger(u"Hole Login"_s);
    AddToLog(u"get_session: "_s + pageUrl);
    const HttpResult page = http.get(HttpClient::urlAsBuilt(pageUrl));
    if (page.cancelled)
        return 0;
    if (!page.ok) {
        AddToLog(u"get_session: "_s + page.cause());
        ++session_retry_count;
        if (session_retry_count <= kSessionRetryLimit) {
            const QString attempt = page.failedTryLine(session_retry_count);
            logger(attempt);
            AddToLog(u"get_session: "_s + attempt);
            wait_ms(5000);
            // The program may have begun to close during the wait, so this is asked again before
            // another pass starts.
            if (Shutdown::requested())
                return 0;
            return get_session_attempt(failedLogins);
        }
        logger(u"Fehler bei der Session Abfrage: Abbruch"_s);
        AddToLog(u"get_session: Fehler bei der Session Abfrage: Abbruch"_s);
        session_retry_count = 0;
        return 0;
    }

    session_retry_count = 0;
    logger(u"Abfrage wurde gestartet."_s);
    logger(u"Session wird generiert."_s);
    logger(u"Adresse: "_s + address + u"/admin/"_s);
    // The id can come from the page body or from the X-Session header; fromPage records which, for
    // the log line below.
    const backoffice::ExtractedSession extracted = backoffice::extractSessionId(page.body, page.header("X-Session"));
    if (!session_id.isEmpty() && session_id != extracted.id) {
        // Earlier ids may still stand in lines written by operations that run meanwhile.
        m_previousSessionIds.prepend(session_id);
        // Newest first, at most eight: a ninth id pushes out the oldest.
        while (m_previousSessionIds.size() > 8)
            m_previousSessionIds.removeLast();
    }
    // Stored before the login is confirmed. If the login then fails, the id stays, so the next
    // session_guard() starts with check_session() instead of going straight to a new login.
    session_id = extracted.id;
    // Only now, with the id known in whatever form the page holds it, can the page be masked.
    AddToLog(u"get_session: "_s + QString::fromUtf8(page.body));
    AddToLog((extracted.fromPage ? u"get_session: Session erhalten (Site): "_s
                                 : u"get_session: Session erhalten (Header): "_s)
             + session_id);
    logger(u"Session erhalten. ("_s + session_id + u')');

    // urlAsBuilt() keeps the percent-escapes in the finished URL as they are.
    const HttpResult login = http.get(
        HttpClient::urlAsBuilt(backoffice::loginUrl(address, session_id, edit_user->text(), edit_passwort->text())));
    if (login.cancelled)
        return 0;
    if (!login.ok) {
        ++session_retry_count;
        ++failedLogins;
        AddToLog(u"get_session: "_s + login.cause());
        AddToLog(u"get_session: TimeOut"_s);
        if (failedLogins < kLoginRequestLimit) {
            AddToLog(u"get_session: Reconnect"_s);
            wait_ms(3000);
            if (Shutdown::requested())
                return 0;
            return get_session_attempt(failedLogins);
        }
        // The back office could not be reached, so nothing says the access data are wrong: the
        // run keeps its mode and tries again later.
        session_retry_count = 0;
        logger(u"Fehler bei der Anmeldung: Abbruch"_s);
        AddToLog(u"get_session: Fehler bei der Anmeldung: Abbruch"_s);
        return 0;
    }

    session_retry_count = 0;
    // An answer that arrived is not yet a login: the body decides whether access was granted.
    if (backoffice::accessGranted(login.body)) {
        logger(u"Session erfolgreich verifiziert."_s);
        g_logger(u"Session erfolgreich verifiziert."_s);
        w_logger(u"Session erfolgreich verifiziert."_s);
        AddToLog(u"get_session: Session erfolgreich verifiziert."_s);
        // The next connection of the tunnel carries the new session.
        Q_EMIT sessionIdChanged(session_id);
        upgrade_stored_password();
        return 1;
    }
    for (const QString &line :
         {u"Session verifizieren fehlgeschlagen."_s, u"Bitte überprüfen Sie Ihren Benutzernamen und Ihr Passwort."_s,
          u"Abfrage gestoppt."_s}) {
        logger(line);
        g_logger(line);
        w_logger(line);
    }
    AddToLog(u"get_session: Benutzername/Passwort falsch: "_s);
    a_interface();
    // Refused access data end automatic running, since repeating the same login would not change
    // the answer. The unreachable case above leaves these settings alone.
    mytimer->setEnabled(false);
    auto_running = false;
    return 0;
}

// Returns 1 when the answer to the stored id grants access, otherwise 0. Failed requests are
// repeated by recursion, and the innermost call's result is passed back unchanged.
int TMORVEX::check_session()
{
    const QString url = backoffice::sessionCheckUrl(back_office_address(), session_id);
    AddToLog(u"check_session: Pruefe Session: "_s + url);
    HttpClient http(user_agent);
    const HttpResult answer = http.get(HttpClient::urlAsBuilt(url));
    if (answer.cancelled)
        return 0;
    if (answer.ok) {
        AddToLog(u"check_session: Pruefe Session: done"_s);
        if (!log_minimal->isChecked())
            AddToLog(u"check_session: "_s + QString::fromUtf8(answer.body));
    } else {
        AddToLog(answer.cause());
        ++session_retry_count;
        if (session_retry_count <= kSessionRetryLimit) {
            const QString attempt = answer.failedTryLine(session_retry_count);
            logger(attempt);
            AddToLog(u"check_session: "_s + attempt);
            // Served wait: the window keeps responding while the check is repeated.
            wait_ms(5000);
            if (Shutdown::requested())
                return 0;
            return check_session();
        }
        logger(u"Fehler beim Session-Check: Abbruch"_s);
        AddToLog(u"check_session: Fehler beim Session-Check: Abbruch"_s);
        // No return here: after the last failed try the code below still runs, with an empty body,
        // so a verdict is logged and a message header the server did send is still shown.
        session_retry_count = 0;
    }

    session_retry_count = 0;
    const QString serverMessage = QString::fromUtf8(answer.header("X-Error-Message"));
    if (!serverMessage.isEmpty()) {
        logger(u"Server meldet: "_s + serverMessage);
        g_logger(u"Server meldet: "_s + serverMessage);
        w_logger(u"Server meldet: "_s + serverMessage);
        AddToLog(u"check_session: Server meldet: "_s + serverMessage);
        Mbox(serverMessage);
    }
    AddToLog(u"Ergebniss von Session wird gematcht"_s);
    const bool valid = backoffice::accessGranted(answer.body);
    const QString verdict = valid ? u"Session gültig."_s : u"Session ungültig."_s;
    logger(verdict);
    g_logger(verdict);
    w_logger(verdict);
    AddToLog(u"check_session: "_s + verdict);
    return valid ? 1 : 0;
}
