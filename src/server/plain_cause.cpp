/*
 * Turns a failed request into one German sentence for the user. plainCause chooses by errorClass,
 * passing HTTP failures on by status number and socket failures by error text. Specific cases are
 * tested before general ones, and what matches none falls back to a general sentence or the
 * request's own errorText.
 */
#include "server/plain_cause.h"

#include "server/http_client.h"

using namespace Qt::StringLiterals;

namespace {

QString statusCause(int status)
{
    const QString code = u" (HTTP "_s + QString::number(status) + u')';
    if (status == 401 || status == 403)
        return u"Zugang verweigert: Benutzername und Passwort prüfen"_s + code;
    if (status == 404)
        return u"Der Server kennt diese Anfrage nicht: Instanzname oder Serveradresse prüfen"_s + code;
    if (status == 408 || status == 429 || status == 503)
        return u"Der Server ist gerade überlastet oder in Wartung"_s + code;
    // 503 has already returned above, so this takes 500 or 502, for example.
    if (status >= 500)
        return u"Fehler im Server der Warenwirtschaft"_s + code;
    // Left over are codes below 500, such as 400, or 302 since redirects are not followed.
    return u"Der Server hat die Anfrage abgelehnt"_s + code;
}

QString socketCause(const QString &text)
{
    // The host name varies, so only both ends are compared; the texts below must match exactly,
    // case included, or they reach the last return.
    if (text.startsWith(u"Host "_s) && text.endsWith(u" not found"_s))
        return u"Instanzname oder Serveradresse prüfen: Rechner nicht gefunden"_s;
    if (text == u"Connection refused")
        return u"Server nicht erreichbar: Verbindung abgelehnt"_s;
    if (text == u"Network unreachable")
        return u"Kein Netzwerk: Netzwerkkabel oder WLAN prüfen"_s;
    if (text == u"Socket operation timed out")
        return u"Server nicht erreichbar: keine Antwort auf den Verbindungsaufbau"_s;
    if (text == u"Connection closed")
        return u"Der Server hat die Verbindung ohne Antwort getrennt"_s;
    return u"Verbindung zum Server gestört ("_s + text + u')';
}

} // namespace

QString plainCause(const HttpResult &answer)
{
    // Tested before the class: a cancelled request carries Aborted, which would otherwise fall
    // through to the last return.
    if (answer.ok || answer.cancelled)
        return {};
    const QString &kind = answer.errorClass;
    if (kind == u"HttpStatusError")
        return statusCause(answer.httpStatus);
    if (kind == u"IdleTimeout" || kind == u"LowSpeed")
        return u"Der Server antwortet nicht mehr (Zeitüberschreitung)"_s;
    if (kind == u"IncompleteBody")
        return u"Die Antwort des Servers kam nicht vollständig an"_s;
    if (kind == u"TlsError")
        return u"Sichere Verbindung abgelehnt: Zertifikat des Servers ungültig oder nicht vertrauenswürdig"_s;
    if (kind == u"ProxyError")
        return u"Proxy-Server gestört ("_s + answer.errorText + u')';
    if (kind == u"UrlError")
        return u"Ungültige Serveradresse: Instanzname oder Serveradresse prüfen"_s;
    if (kind == u"FileError")
        return u"Datei kann nicht gespeichert werden: Platz und Rechte des Programmordners prüfen"_s;
    if (kind == u"SocketError")
        return socketCause(answer.errorText);
    // LibraryError, for one, has no sentence above and shows its own text.
    return answer.errorText;
}
