// Addressing, session extraction, masking and the version comparison.
#include "app/version_check.h"
#include "server/back_office.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Compares what the backoffice and helpcentre functions return with literals, most of them written
// out in full. Qt Test runs each private slot on its own. A slot whose name ends in _data fills a
// table first, and the slot of the same name without the suffix then runs once per row. The two
// halves are tied together only by the column names and types, so a change to addColumn needs the
// same change in QFETCH. The slots share no members, so none depends on another having run.
class TestBackOffice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addresses();
    void loginQueryIsEncoded();
    void documentUrls_data();
    void documentUrls();
    void userAgent();
    void masking_data();
    void masking();
    void maskedText_data();
    void maskedText();
    void versionMessage_data();
    void versionMessage();
};

void TestBackOffice::addresses()
{
    // The first argument picks the scheme: true gives https, false gives http.
    QCOMPARE(backoffice::address(true, u"acme"_s, u"morvex.de"_s), u"https://acme.morvex.de"_s);
    QCOMPARE(backoffice::address(false, u"acme"_s, u"morvex.net"_s), u"http://acme.morvex.net"_s);
    QCOMPARE(backoffice::sessionPageUrl(u"https://a.morvex.de"_s), u"https://a.morvex.de/admin/?mtl=api"_s);
    QCOMPARE(backoffice::sessionCheckUrl(u"https://a.morvex.de"_s, u"abc"_s), u"https://a.morvex.de/admin/?sid=abc"_s);
}

void TestBackOffice::loginQueryIsEncoded()
{
    // The password collects characters that have a meaning of their own in a query: a bare & would
    // start another parameter, # would cut the rest off as a fragment, and % would start an
    // escape.
    const QString url = backoffice::loginUrl(u"https://a.morvex.de"_s, u"s1d"_s, u"Max Mü"_s, u"p&w#d?=%+"_s);
    // Escapes are made from UTF-8 bytes, so the single letter ü becomes %C3%BC. A blank becomes
    // %20, and a plus sign must become %2B, because form decoders read a bare + as a blank.
    QCOMPARE(url,
             u"https://a.morvex.de/admin/?sid=s1d&do=exec_login_ses&usr_login=Max%20M%C3%BC"
             u"&usr_pwd=p%26w%23d%3F%3D%25%2B"_s);
}

// The URLs are built while the table is filled, so each row carries a finished string and the test
// slot only compares two columns.
void TestBackOffice::documentUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    const QString a = u"https://acme.morvex.de"_s;
    const QString sid = u"s1d"_s;
    // An empty third argument leaves the fc parameter out altogether instead of sending it without
    // a value.
    QTest::newRow("bill list") << backoffice::documentListUrl(a, sid, QString(), u"&kw=Tisch"_s)
                               << u"https://acme.morvex.de/admin/?sid=s1d&do=ods_send&kw=Tisch"_s;
    QTest::newRow("label list") << backoffice::documentListUrl(a, sid, u"label"_s, QString())
                                << u"https://acme.morvex.de/admin/?sid=s1d&do=ods_send&fc=label"_s;
    // The filter is appended exactly as given, blank included, so the caller has to bring the
    // leading & and any escaping.
    QTest::newRow("GLS label list with filter")
        << backoffice::documentListUrl(a, sid, u"label_gls"_s, u"&op=nur mit&opf=A"_s)
        << u"https://acme.morvex.de/admin/?sid=s1d&do=ods_send&fc=label_gls&op=nur mit&opf=A"_s;
    QTest::newRow("credit note list") << backoffice::documentListUrl(a, sid, u"gutschrift"_s, QString())
                                      << u"https://acme.morvex.de/admin/?sid=s1d&do=ods_send&fc=gutschrift"_s;
    QTest::newRow("bill") << backoffice::billUrl(a, sid, u"123e"_s)
                          << u"https://acme.morvex.de/admin/?sid=s1d&do=retour_edit&ods=123e"
                             u"&print_rechnung=Rechnung+runterladen"_s;
    // Unlike the list filter, a bill name is escaped: the & and = in "7&do=x" become %26 and %3D,
    // so it cannot add a second do parameter.
    QTest::newRow("bill name is one value") << backoffice::billUrl(a, sid, u"7&do=x"_s)
                                            << u"https://acme.morvex.de/admin/?sid=s1d&do=retour_edit&ods=7%26do%3Dx"
                                               u"&print_rechnung=Rechnung+runterladen"_s;
    QTest::newRow("label") << backoffice::labelUrl(
        a, sid, u"D1"_s) << u"https://acme.morvex.de/admin/?sid=s1d&do=send_imp&ods=D1&subdo=download&spedition=dhl"_s;
    QTest::newRow("weight") << backoffice::weightUrl(a, sid, u"1.25"_s, u"12345678"_s, QString())
                            << u"https://acme.morvex.de/admin/?sid=s1d&do=ods_mod_ex&subdo=gewicht&secdo=tool"
                               u"&gewicht=1.25&barcode=12345678"_s;
    // Weight and barcode are escaped, while the last argument is appended raw and may therefore
    // bring a parameter of its own: "2,5 kg" becomes 2%2C5%20kg, but &warenpost=1 stays as it is.
    QTest::newRow("weight and barcode are one value each")
        << backoffice::weightUrl(a, sid, u"2,5 kg"_s, u"12&do=x#"_s, u"&warenpost=1"_s)
        << u"https://acme.morvex.de/admin/?sid=s1d&do=ods_mod_ex&subdo=gewicht&secdo=tool"
           u"&gewicht=2%2C5%20kg&barcode=12%26do%3Dx%23&warenpost=1"_s;
    // The builder puts the p in front of the barcode itself and always sends gts empty here.
    QTest::newRow("voucher") << backoffice::voucherUrl(a, sid, u"12345678"_s)
                             << u"https://acme.morvex.de/admin/?sid=s1d&do=gts_download_pdf&gts=&id=p12345678"_s;
    QTest::newRow("voucher barcode is one value")
        << backoffice::voucherUrl(a, sid, u"1&gts=2"_s)
        << u"https://acme.morvex.de/admin/?sid=s1d&do=gts_download_pdf&gts=&id=p1%26gts%3D2"_s;
    // The two lists below are addressed by path alone and carry no session id.
    QTest::newRow("carrier list") << backoffice::carrierListUrl(a) << u"https://acme.morvex.de/admin/speditionen"_s;
    QTest::newRow("package type list") << backoffice::packageTypeListUrl(a)
                                       << u"https://acme.morvex.de/admin/packtyp"_s;
    // The braces fill the package by position, in the order in which the values appear in the URL
    // from gewicht to packtyp, apart from the fixed parameters.
    QTest::newRow("freight package")
        << backoffice::freightPackageUrl(
               a, sid, {u"120"_s, u"12345678"_s, 3, 1, u"4"_s, u"80"_s, u"100"_s, u"120"_s, u"Spedition A"_s, u"EUR"_s})
        << u"https://acme.morvex.de/admin/?sid=s1d&do=ods_mod_ex&subdo=gewicht&secdo=tool&spedition=1&gewicht=120"
           u"&barcode=12345678&nr=3&count=1&karton=4&breite=80&hoehe=100&tiefe=120&sped=Spedition%20A&packtyp=EUR"_s;
    // Empty fields keep their parameter with nothing after the equals sign, and a count of 0 is
    // still sent.
    QTest::newRow("freight package: empty fields, one value each")
        << backoffice::freightPackageUrl(a, sid, {u"1,5"_s, u"a&b=c"_s, 1, 0, {}, {}, {}, {}, {}, u"Gitterbox ü"_s})
        << u"https://acme.morvex.de/admin/?sid=s1d&do=ods_mod_ex&subdo=gewicht&secdo=tool&spedition=1&gewicht=1%2C5"
           u"&barcode=a%26b%3Dc&nr=1&count=0&karton=&breite=&hoehe=&tiefe=&sped=&packtyp=Gitterbox%20%C3%BC"_s;
    // The third argument holds both the do value and the name of the next parameter, up to its
    // equals sign, and goes in raw. Only the document number is escaped, so "G 5" becomes G%205.
    QTest::newRow("credit note") << backoffice::familyDocumentUrl(a, sid, u"gut_print_gutschrift&gut="_s, u"G 5"_s)
                                 << u"https://acme.morvex.de/admin/?sid=s1d&do=gut_print_gutschrift&gut=G%205"_s;
    QTest::newRow("dunning letter") << backoffice::familyDocumentUrl(a, sid, u"ods_print_mahnung&mahnung="_s, u"M1"_s)
                                    << u"https://acme.morvex.de/admin/?sid=s1d&do=ods_print_mahnung&mahnung=M1"_s;
}

void TestBackOffice::documentUrls()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(url, expected);
}

void TestBackOffice::userAgent()
{
    QCOMPARE(backoffice::userAgent(u"v1.99u14"_s, 4711, u"acme"_s, u"morvex.de"_s),
             u"morvex Tool v1.99u14(4711) for acme.morvex.de"_s);
}

void TestBackOffice::masking_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("secret");
    // Nothing around this id marks it as one, so it can be found only through the list of known
    // ids. The other rows pass an empty list and rely on the form of the text.
    QTest::newRow("known id anywhere") << u"Session erhalten. (k3y9abcdef0123)"_s << QStringList{u"k3y9abcdef0123"_s}
                                       << u"k3y9abcdef0123"_s;
    QTest::newRow("sid parameter of an unknown id")
        << u"https://a.morvex.de/admin/?sid=zz99zz99zz99&do=x"_s << QStringList{} << u"zz99zz99zz99"_s;
    QTest::newRow("session attribute of a page")
        << u"<input name=\"sid\" value=\"pa9e1d2345678\">"_s << QStringList{} << u"pa9e1d2345678"_s;
    QTest::newRow("value before name of an unknown id")
        << u"<input type=\"hidden\" value=\"va1ue1234567\" name=\"sid\">"_s << QStringList{} << u"va1ue1234567"_s;
    QTest::newRow("json member of an unknown id")
        << u"{\"sid\" : \"js0n12345678\"}"_s << QStringList{} << u"js0n12345678"_s;
    QTest::newRow("password parameter") << u"/admin/?usr_login=a&usr_pwd=Geheim1"_s << QStringList{} << u"Geheim1"_s;
}

void TestBackOffice::masking()
{
    QFETCH(QString, text);
    QFETCH(QStringList, ids);
    QFETCH(QString, secret);
    const QString masked = backoffice::maskSecrets(text, ids);
    // Only the complete secret must be gone; a remaining prefix such as zz9 passes here, and the
    // exact result is pinned down by maskedText().
    QVERIFY2(!masked.contains(secret), qPrintable(masked));
    // Without this check, a function that simply threw the text away would pass too.
    QVERIFY(masked.contains(u"***"_s));
    // Masking twice changes nothing more.
    QCOMPARE(backoffice::maskSecrets(masked, ids), masked);
}

void TestBackOffice::maskedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("masked");
    const QStringList ids{u"k3y9abcdef0123"_s};

    // Lines with a marker: exactly the secret goes, all around it stays.
    QTest::newRow("sid parameter")
        << u"download_bill: https://acme.morvex.de/admin/?sid=zz99zz99zz99&do=retour_edit&ods=10401"_s
        << u"download_bill: https://acme.morvex.de/admin/?sid=zz9***&do=retour_edit&ods=10401"_s;
    // A long id keeps its first three characters, so abcdefghij becomes abc***. The id abc would
    // be shown whole that way, so it is replaced entirely. The # ends the first value.
    QTest::newRow("two sid parameters, one short")
        << u"?sid=abcdefghij#x and ?sid=abc"_s << u"?sid=abc***#x and ?sid=***"_s;
    // The marker also counts inside a longer parameter name, so xsid= is masked like sid=.
    QTest::newRow("sid parameter at the end of a word") << u"xsid=zz99zz99zz99 ok"_s << u"xsid=zz9*** ok"_s;
    QTest::newRow("sid parameter, already masked") << u"?sid=zz9***&do=x"_s << u"?sid=zz9***&do=x"_s;
    QTest::newRow("session attribute") << u"<input name=\"sid\" value=\"pa9e1d2345678\">"_s
                                       << u"<input name=\"sid\" value=\"pa9***\">"_s;
    QTest::newRow("value before name") << u"<input type=\"hidden\" value=\"va1ue1234567\" name=\"sid\">"_s
                                       << u"<input type=\"hidden\" value=\"va1***\" name=\"sid\">"_s;
    QTest::newRow("json member") << u"{\"sid\" : \"js0n12345678\", \"ok\": true}"_s
                                 << u"{\"sid\" : \"js0***\", \"ok\": true}"_s;
    // A password keeps no leading characters, unlike a session id; the & ends it, and what follows
    // stays.
    QTest::newRow("password parameter") << u"/admin/?usr_login=a&usr_pwd=Geheim1&x=1"_s
                                        << u"/admin/?usr_login=a&usr_pwd=***&x=1"_s;
    QTest::newRow("password and sid in one line")
        << u"?sid=zz99zz99zz99&usr_pwd=Geheim1"_s << u"?sid=zz9***&usr_pwd=***"_s;
    QTest::newRow("known id without a marker")
        << u"Session erhalten. (k3y9abcdef0123)"_s << u"Session erhalten. (k3y***)"_s;
    // This id matches twice, as a known id and as a sid parameter, yet must come out masked once.
    QTest::newRow("known id in a sid parameter") << u"?sid=k3y9abcdef0123&do=x"_s << u"?sid=k3y***&do=x"_s;

    // Lines without a marker stay as they are, byte for byte.
    QTest::newRow("no marker: a stored bill") << u"download_bill: Rechnung 10401 gespeichert (2048 Byte)"_s
                                              << u"download_bill: Rechnung 10401 gespeichert (2048 Byte)"_s;
    QTest::newRow("no marker: umlauts and an address")
        << u"Lade Daten für Auftrag Nr. 5001 von https://acme.morvex.de/docs/job.pdf?x=1"_s
        << u"Lade Daten für Auftrag Nr. 5001 von https://acme.morvex.de/docs/job.pdf?x=1"_s;
    // Each of the first three words contains the letters sid, but no value follows in one of the
    // known forms.
    QTest::newRow("marker letters, no form")
        << u"Considering inside, residue: sid"_s << u"Considering inside, residue: sid"_s;
    QTest::newRow("password word, no parameter")
        << u"usr_pwd fehlt, Passwort=***"_s << u"usr_pwd fehlt, Passwort=***"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestBackOffice::maskedText()
{
    QFETCH(QString, text);
    QFETCH(QString, masked);
    // Every row gets the same known id, so the rows that expect no change also show that a filled
    // list leaves other text alone.
    QCOMPARE(backoffice::maskSecrets(text, {u"k3y9abcdef0123"_s}), masked);
}

void TestBackOffice::versionMessage_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("message");
    QTest::newRow("equal") << QByteArray("v1.99u14") << u"v1.99u14"_s << false;
    // Both sides are trimmed before they are compared: the answer loses its tab, line end and
    // control character, the label its blanks, and both become v1.99u14.
    QTest::newRow("blanks and controls trimmed") << QByteArray("\t v1.99u14\r\n\x01") << u" v1.99u14 "_s << false;
    QTest::newRow("case differs") << QByteArray("V1.99U14") << u"v1.99u14"_s << true;
    // An empty answer counts as a different version, so the message then has nothing between its
    // brackets.
    QTest::newRow("empty answer") << QByteArray() << u"v1.99u14"_s << true;
}

void TestBackOffice::versionMessage()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, label);
    QFETCH(bool, message);
    const auto text = helpcentre::newVersionMessage(answer, label);
    // QCOMPARE leaves the slot on a mismatch, so below this line text holds a value whenever
    // message is true and may be dereferenced.
    QCOMPARE(text.has_value(), message);
    if (message)
        QVERIFY(text->startsWith(u"Es wurde eine neue Version ("_s
                                 + helpcentre::trimBlanksAndControls(QString::fromLatin1(answer)) + u")"_s));
}

// The class is declared in a .cpp file, so its meta-object code has to be included below; without
// it the slots could not be found and the program would not link.
QTEST_GUILESS_MAIN(TestBackOffice)
#include "tst_back_office.moc"
