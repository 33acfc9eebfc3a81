/*
 * Tests typed access data in steps: the fields, the help centre, the back office's session page,
 * then the login. Findings collect in one list that becomes the result text, and a failed step
 * ends the test, except for the help centre. A cancelled request returns an empty result instead.
 */
#include "server/connection_test.h"

#include "app/version_check.h"
#include "server/back_office.h"
#include "server/http_client.h"
#include "server/plain_cause.h"

#include <QStringList>

using namespace Qt::StringLiterals;

ConnectionTestResult testConnection(const ConnectionTestInput &input)
{
    QStringList lines;
    const QString instance = input.instance.trimmed();
    // The literal "Instanzname" counts as not filled in, and no request goes out.
    if (instance.isEmpty() || instance == u"Instanzname" || input.server.trimmed().isEmpty())
        return {false, u"Instanzname und Serveradresse eintragen."_s};

    HttpClient http(input.userAgent);
    const HttpResult helpCentre = http.get(helpcentre::versionFileUrl());
    if (helpCentre.cancelled)
        return {};
    // Failure here does not return, since the back office may still answer.
    lines << (helpCentre.ok ? u"Helpcenter erreichbar."_s
                            : u"Helpcenter nicht erreichbar: "_s + plainCause(helpCentre)
                      + u" (Internetzugang oder Proxy prüfen)"_s);

    const QString address = backoffice::address(input.ssl, instance, input.server.trimmed());
    const HttpResult page = http.get(HttpClient::urlAsBuilt(backoffice::sessionPageUrl(address)));
    if (page.cancelled)
        return {};
    if (!page.ok) {
        lines << address + u": "_s + plainCause(page);
        return {false, lines.join(u'\n')};
    }
    lines << address + u" antwortet."_s;
    // The page request above carried no credentials; the login URL would contain the password.
    if (!input.ssl) {
        lines << u"SSL ist aus: die Anmeldung wird nicht getestet, weil das Passwort dabei unverschlüsselt gesendet "
                 "würde. SSL einschalten."_s;
        return {false, lines.join(u'\n')};
    }
    // The login needs the id from the page just fetched, so that request must come first.
    const backoffice::ExtractedSession session = backoffice::extractSessionId(page.body, page.header("X-Session"));
    const HttpResult login
        = http.get(HttpClient::urlAsBuilt(backoffice::loginUrl(address, session.id, input.user, input.password)));
    if (login.cancelled)
        return {};
    if (!login.ok) {
        lines << u"Anmeldung nicht möglich: "_s + plainCause(login);
        return {false, lines.join(u'\n')};
    }
    // A 2xx status does not prove acceptance; the body decides.
    if (!backoffice::accessGranted(login.body)) {
        lines << u"Zugangsdaten abgelehnt: Benutzername und Passwort prüfen."_s;
        return {false, lines.join(u'\n')};
    }
    lines << u"Anmeldung als "_s + input.user + u" erfolgreich: die Verbindung funktioniert."_s;
    return {true, lines.join(u'\n')};
}
