/*
 * Checks that plainCause() turns each kind of failed request into the expected German sentence,
 * working on hand-built HttpResult values so that no request is sent. causeOfAFailure_data() fills
 * a table, and QTest runs causeOfAFailure() once per row, fetching the columns by name. Each row's
 * result is then reused to show that success or cancellation yields an empty cause, even with the
 * failure fields still filled in.
 */
#include "server/http_client.h"
#include "server/plain_cause.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The cause beneath an alert, in the words a packer can act on, for each way a request fails.
class TestPlainCause : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void causeOfAFailure_data();
    void causeOfAFailure();
};

void TestPlainCause::causeOfAFailure_data()
{
    // The values streamed into a row fill these columns by position and must have these types.
    QTest::addColumn<QString>("errorClass");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("cause");

    // An empty error text: rows that use it get their sentence from the error class and status
    // alone.
    const QString none;
    QTest::newRow("wrong password") << u"HttpStatusError"_s << 401 << none
                                    << u"Zugang verweigert: Benutzername und Passwort prüfen (HTTP 401)"_s;
    QTest::newRow("unknown instance")
        << u"HttpStatusError"_s << 404 << none
        << u"Der Server kennt diese Anfrage nicht: Instanzname oder Serveradresse prüfen (HTTP 404)"_s;
    QTest::newRow("maintenance") << u"HttpStatusError"_s << 503 << none
                                 << u"Der Server ist gerade überlastet oder in Wartung (HTTP 503)"_s;
    QTest::newRow("server fault") << u"HttpStatusError"_s << 500 << none
                                  << u"Fehler im Server der Warenwirtschaft (HTTP 500)"_s;
    // 400 has no sentence of its own and gets the general refusal, unlike 401 and 404 above; the
    // number still appears in brackets.
    QTest::newRow("other refusal") << u"HttpStatusError"_s << 400 << none
                                   << u"Der Server hat die Anfrage abgelehnt (HTTP 400)"_s;
    // The SocketError rows share class and status 0, so only the wording of errorText tells them
    // apart.
    QTest::newRow("unknown host") << u"SocketError"_s << 0 << u"Host acme.morvex.de not found"_s
                                  << u"Instanzname oder Serveradresse prüfen: Rechner nicht gefunden"_s;
    QTest::newRow("refused") << u"SocketError"_s << 0 << u"Connection refused"_s
                             << u"Server nicht erreichbar: Verbindung abgelehnt"_s;
    QTest::newRow("no network") << u"SocketError"_s << 0 << u"Network unreachable"_s
                                << u"Kein Netzwerk: Netzwerkkabel oder WLAN prüfen"_s;
    // Unrecognised socket text is quoted in brackets, so the detail is not lost.
    QTest::newRow("other socket failure") << u"SocketError"_s << 0 << u"Connection reset by peer"_s
                                          << u"Verbindung zum Server gestört (Connection reset by peer)"_s;
    QTest::newRow("silent server") << u"IdleTimeout"_s << 0 << none
                                   << u"Der Server antwortet nicht mehr (Zeitüberschreitung)"_s;
    // Status 200 came with the headers, yet the request failed: the error class decides, and no
    // HTTP number is shown.
    QTest::newRow("cut body") << u"IncompleteBody"_s << 200 << none
                              << u"Die Antwort des Servers kam nicht vollständig an"_s;
    // The handshake detail "x" does not reach the sentence.
    QTest::newRow("untrusted certificate")
        << u"TlsError"_s << 0 << u"SSL handshake failed: x"_s
        << u"Sichere Verbindung abgelehnt: Zertifikat des Servers ungültig oder nicht vertrauenswürdig"_s;
    QTest::newRow("full disk") << u"FileError"_s << 200 << none
                               << u"Datei kann nicht gespeichert werden: Platz und Rechte des Programmordners prüfen"_s;
    // Not a connection at all: the loader's own words, whatever they are.
    QTest::newRow("library missing")
        << u"LibraryError"_s << 0
        << u"Bibliothek für Anfragen kann nicht geladen werden: libcurl.so.4: Cannot load library"_s
        << u"Bibliothek für Anfragen kann nicht geladen werden: libcurl.so.4: Cannot load library"_s;
}

void TestPlainCause::causeOfAFailure()
{
    QFETCH(QString, errorClass);
    QFETCH(int, status);
    QFETCH(QString, errorText);
    QFETCH(QString, cause);
    // The first comparison relies on ok and cancelled being false by default.
    HttpResult result;
    result.errorClass = errorClass;
    result.httpStatus = status;
    result.errorText = errorText;
    QCOMPARE(plainCause(result), cause);
    // A success and a request cut short by closing the program have no cause to show.
    result.ok = true;
    QCOMPARE(plainCause(result), QString());
    // Reset so that the next check rests on cancelled alone.
    result.ok = false;
    result.cancelled = true;
    QCOMPARE(plainCause(result), QString());
}

QTEST_GUILESS_MAIN(TestPlainCause)
#include "tst_plain_cause.moc"
