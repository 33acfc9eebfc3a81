// The pieces of document list requests: filters, address encoding, names, waits.
#include "documents/bill_filter.h"
#include "documents/document_files.h"
#include "documents/poll_interval.h"
#include "server/url_encoding.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Checks the helpers that turn user input into a document list request: building filter
// parameters, encoding addresses and values, judging document names, reading a date range list and
// working out the wait between polls. Filter parameters come out unencoded and encodeListUrl later
// escapes the whole address, so the two tables have to be read together. Most slots take their
// rows from a matching _data slot; queryValues and dateRangeList hold their few cases themselves.
// The metatype declaration lets a whole filter input serve as one table column.
Q_DECLARE_METATYPE(BillFilterInput)

class TestDocumentRequests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void billFilter_data();
    void billFilter();
    void incompleteDateRange_data();
    void incompleteDateRange();
    void encoding_data();
    void encoding();
    void names_data();
    void names();
    void doubleDocumentChain_data();
    void doubleDocumentChain();
    void queryValues();
    void dateRangeList();
    void pollWaits_data();
    void pollWaits();
};

void TestDocumentRequests::billFilter_data()
{
    QTest::addColumn<BillFilterInput>("input");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<bool>("dateRange");
    QTest::addColumn<bool>("usedOrders");

    BillFilterInput march;
    march.fromDay = u"1"_s;
    march.toDay = u"31"_s;
    // Months are counted from zero, so index 2 must come out as 03. The day is given as "1" and
    // has to be padded to 01.
    march.fromMonthIndex = march.toMonthIndex = 2;
    march.fromYear = march.toYear = u"2024"_s;
    QTest::newRow("date range") << march << u"&fromdate=2024-03-01&todate=2024-03-31"_s << true << false;

    BillFilterInput both = march;
    both.fromOrder = u"100"_s;
    both.toOrder = u"200"_s;
    // Only one of the two ranges is sent. With both filled in, the order numbers leave no trace in
    // the parameters and usedOrderNumbers stays false.
    QTest::newRow("date range wins over order numbers")
        << both << u"&fromdate=2024-03-01&todate=2024-03-31"_s << true << false;

    BillFilterInput orders;
    orders.fromOrder = u"100"_s;
    orders.toOrder = u"200"_s;
    QTest::newRow("order numbers") << orders << u"&fromods=100&toods=200"_s << false << true;

    BillFilterInput oneOrder;
    oneOrder.fromOrder = u"100"_s;
    QTest::newRow("one order number alone is ignored") << oneOrder << QString() << false << false;

    BillFilterInput all;
    all.storagePosition = u"A-1"_s;
    all.filterOperator = u"nur mit"_s;
    all.filterValues = u"x,y"_s;
    all.keywords = u"Tisch, Stuhl"_s;
    all.skipStoragePositions = true;
    all.onlyStoragePositions = true;
    // The comparison is on the whole string, so the order of the parameters counts. Blanks and
    // commas are still raw at this stage; escaping them here as well as in the address step would
    // mix two jobs.
    QTest::newRow("all filters in order")
        << all << u"&lzu_pos_filter=A-1&op=nur mit&opf=x,y&kw=Tisch, Stuhl&slp=1&olp=1"_s << false << false;

    BillFilterInput operatorOnly;
    operatorOnly.filterOperator = u"inklusive"_s;
    QTest::newRow("operator without values adds nothing") << operatorOnly << QString() << false << false;

    // Clearing one year means that no date range was asked for, which is different from a broken
    // one: the result has no parameters and is not flagged as incomplete.
    BillFilterInput oneSide = march;
    oneSide.toYear.clear();
    QTest::newRow("date on one side only is no range") << oneSide << QString() << false << false;
}

void TestDocumentRequests::billFilter()
{
    QFETCH(BillFilterInput, input);
    QFETCH(QString, parameters);
    QFETCH(bool, dateRange);
    QFETCH(bool, usedOrders);
    const BillFilter filter = buildBillFilter(input);
    // Holds for every row of this table, including those without any date, so a filter with no
    // range must not be reported as an incomplete one.
    QVERIFY(!filter.dateRangeIncomplete);
    QCOMPARE(filter.parameters, parameters);
    QCOMPARE(filter.dateRange, dateRange);
    QCOMPARE(filter.usedOrderNumbers, usedOrders);
}

// Both years are set in these cases, so a range is clearly wanted, but one day is not a positive
// number. One row breaks the end day and two break the start day.
void TestDocumentRequests::incompleteDateRange_data()
{
    QTest::addColumn<QString>("fromDay");
    QTest::addColumn<QString>("toDay");
    QTest::newRow("empty day") << QString() << u"31"_s;
    QTest::newRow("word") << u"1"_s << u"ende"_s;
    QTest::newRow("zero") << u"0"_s << u"31"_s;
}

void TestDocumentRequests::incompleteDateRange()
{
    QFETCH(QString, fromDay);
    QFETCH(QString, toDay);
    BillFilterInput input;
    input.fromDay = fromDay;
    input.toDay = toDay;
    // Index 0 is January and thus a valid month. With months and years in order, the day is the
    // only thing that can make the range incomplete.
    input.fromMonthIndex = input.toMonthIndex = 0;
    input.fromYear = input.toYear = u"2025"_s;
    input.fromOrder = input.toOrder = u"5"_s;
    const BillFilter filter = buildBillFilter(input);
    // No half-built date goes out; the order numbers are the next choice.
    QVERIFY(filter.dateRangeIncomplete);
    QVERIFY(!filter.dateRange);
    QCOMPARE(filter.parameters, u"&fromods=5&toods=5"_s);
    QVERIFY(filter.usedOrderNumbers);
}

void TestDocumentRequests::encoding_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("blank in operator") << u"https://a.morvex.de/admin/?sid=1&op=nur mit&opf=a,b"_s
                                       << u"https://a.morvex.de/admin/?sid=1&op=nur%20mit&opf=a,b"_s;
    QTest::newRow("keywords with comma and blank")
        << u"https://a.morvex.de/admin/?kw=Tisch, Stuhl"_s << u"https://a.morvex.de/admin/?kw=Tisch,%20Stuhl"_s;
    QTest::newRow("umlaut as UTF-8") << u"http://a.morvex.de/admin/?kw=Tür"_s
                                     << u"http://a.morvex.de/admin/?kw=T%C3%BCr"_s;
    // The # has to become %23, since a raw one would start the fragment and cut the rest off the
    // query sent to the server.
    QTest::newRow("special characters") << u"http://x/?a=*<>#{}|\\^[]\"`"_s
                                        << u"http://x/?a=%2A%3C%3E%23%7B%7D%7C%5C%5E%5B%5D%22%60"_s;
    // A percent sign is left alone only when two hex digits follow. %41 stays, %zz becomes %25zz,
    // and %4 becomes %254 because the text ends after one digit.
    QTest::newRow("valid escape kept, bare percent encoded")
        << u"http://x/?a=%41%zz%4"_s << u"http://x/?a=%41%25zz%254"_s;
    // The function receives a complete address, so it cannot tell a separator from the same
    // character inside a value. Values that may contain & or = need encodeQueryValue before they
    // are put into the address.
    QTest::newRow("structure characters stay") << u"http://x/?a=1&b=2+3,4:5/6?7"_s << u"http://x/?a=1&b=2+3,4:5/6?7"_s;
}

void TestDocumentRequests::encoding()
{
    QFETCH(QString, url);
    QFETCH(QString, encoded);
    QCOMPARE(encodeListUrl(url), encoded);
}

void TestDocumentRequests::names_data()
{
    // Every name runs against the rule of each system; a document name must pass both.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("posix");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<bool>("document");
    QTest::newRow("order number") << u"123"_s << true << true << true;
    QTest::newRow("double document") << u"123e"_s << true << true << true;
    QTest::newRow("label and name") << u"K77_100"_s << true << true << true;
    QTest::newRow("umlaut") << u"Müller-1"_s << true << true << true;
    // Name checks do not decode escapes, so this is plain text with percent signs. It stays that
    // way in a request because encodeQueryValue escapes the percent signs again.
    QTest::newRow("escaped path stays a name") << u"%2e%2e%2f"_s << true << true << true;
    QTest::newRow("parent folder") << u"../x"_s << false << false << false;
    QTest::newRow("dots only") << u".."_s << false << false << false;
    // Both systems accept this name; the document rule is stricter and refuses two dots in a row
    // anywhere.
    QTest::newRow("two dots inside") << u"a..b"_s << true << true << false;
    QTest::newRow("backslash") << u"a\\b"_s << true << false << false;
    QTest::newRow("slash") << u"a/b"_s << false << false << false;
    QTest::newRow("drive colon") << u"C:x"_s << true << false << false;
    QTest::newRow("control character") << u"a\u0001b"_s << true << false << false;
    // Windows forbids the characters below 32 but not 127, so only the document rule turns this
    // one down. The escape takes exactly four hex digits, which leaves the b as a letter of its
    // own.
    QTest::newRow("delete character") << u"a\u007fb"_s << true << true << false;
    QTest::newRow("wildcard") << u"a*"_s << true << false << false;
    QTest::newRow("empty") << QString() << false << false << false;
    QTest::newRow("device CON") << u"CON"_s << true << false << false;
    QTest::newRow("device prn lower case") << u"prn"_s << true << false << false;
    QTest::newRow("device AUX with extension") << u"AUX.pdf"_s << true << false << false;
    QTest::newRow("device Nul mixed case, two extensions") << u"Nul.tar.gz"_s << true << false << false;
    QTest::newRow("device COM1") << u"COM1"_s << true << false << false;
    QTest::newRow("device lpt9 with extension") << u"lpt9.txt"_s << true << false << false;
    QTest::newRow("device COM superscript") << u"COM\u00B9"_s << true << false << false;
    // The device check has to look at the part before the first dot and ignore blanks at its end,
    // otherwise "CON " would pass as an ordinary name.
    QTest::newRow("device with blank before the dot") << u"CON .pdf"_s << true << false << false;
    // Device names carry exactly one digit from 1 to 9 or a superscript one such as the ¹ above.
    // COM0 and COM10 must therefore stay usable.
    QTest::newRow("COM0 is no device") << u"COM0"_s << true << true << true;
    QTest::newRow("COM10 is no device") << u"COM10"_s << true << true << true;
    QTest::newRow("device name inside a longer name") << u"CONTRACT"_s << true << true << true;
    QTest::newRow("trailing dot") << u"123."_s << true << false << false;
    QTest::newRow("trailing blank") << u"123 "_s << true << false << false;
    QTest::newRow("longest document name") << QString(kMaxDocumentNameBytes, u'7') << true << true << true;
    // The name is too long for a document but still fits both systems, so kMaxDocumentNameBytes +
    // 1 has to stay below the 256 refused further down.
    QTest::newRow("one byte too long for a document")
        << QString(kMaxDocumentNameBytes + 1, u'7') << true << true << false;
    QTest::newRow("longest document name in two-byte letters")
        << QString(kMaxDocumentNameBytes / 2, u'ä') << true << true << true;
    // The limit counts UTF-8 bytes, and ä takes two. Half the limit plus one letter is over it for
    // an even limit and for an odd one: 10 gives 6 letters or 12 bytes, 11 gives 6 letters or 12
    // bytes.
    QTest::newRow("too long in bytes, not in letters")
        << QString(kMaxDocumentNameBytes / 2 + 1, u'ä') << true << true << false;
    QTest::newRow("too long for any file name") << QString(256, u'7') << false << false << false;
    // Only the length speaks against this name. Under the chain rule tested below it would expand
    // to 20001 names, so the length check also bounds that work.
    QTest::newRow("long name of e") << u"1"_s + QString(20000, u'e') << false << false << false;
}

void TestDocumentRequests::names()
{
    QFETCH(QString, name);
    QFETCH(bool, posix);
    QFETCH(bool, windows);
    QFETCH(bool, document);
    // The rule set is passed in instead of taken from the running system, so both sets are tested
    // on every platform.
    QCOMPARE(isValidFileName(name, FileNameRules::Posix), posix);
    QCOMPARE(isValidFileName(name, FileNameRules::Windows), windows);
    QCOMPARE(isSafeDocumentName(name), document);
}

void TestDocumentRequests::doubleDocumentChain_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("chain");
    QTest::newRow("plain") << u"123"_s << QStringList{u"123"_s};
    QTest::newRow("pair") << u"123e"_s << QStringList{u"123"_s, u"123e"_s};
    // Each e at the end stands for one more step, and the chain runs from the shortest name to the
    // full one: 123, 123e, 123ee.
    QTest::newRow("rule applies again") << u"123ee"_s << QStringList{u"123"_s, u"123e"_s, u"123ee"_s};
    QTest::newRow("e inside stays") << u"1e2"_s << QStringList{u"1e2"_s};
    // Stripping goes on until no e is left, even if nothing else remains, so the first entry can
    // be an empty name.
    QTest::newRow("only e") << u"ee"_s << QStringList{QString(), u"e"_s, u"ee"_s};
}

void TestDocumentRequests::doubleDocumentChain()
{
    QFETCH(QString, name);
    QFETCH(QStringList, chain);
    // The leading :: is needed because this slot has the same name and would hide the free
    // function inside the class.
    QCOMPARE(::doubleDocumentChain(name), chain);
}

void TestDocumentRequests::queryValues()
{
    // A name cannot add parameters or reach the server as a path.
    QCOMPARE(encodeQueryValue(u"123"_s), u"123"_s);
    // Unlike encodeListUrl, this function escapes valid escapes too: %2e becomes %252e, which a
    // server decodes back to the text %2e and not to a dot.
    QCOMPARE(encodeQueryValue(u"%2e%2e%2f"_s), u"%252e%252e%252f"_s);
    QCOMPARE(encodeQueryValue(u"1&do=x#y"_s), u"1%26do%3Dx%23y"_s);
    // The plus sign must become %2B because form decoding reads a raw + as a blank.
    QCOMPARE(encodeQueryValue(u"Müller 1+2"_s), u"M%C3%BCller%201%2B2"_s);
}

void TestDocumentRequests::dateRangeList()
{
    // The text mixes all three line endings. The line without a comma is dropped, only the first
    // comma splits, so "101,K78,x" has the label "K78,x", and "102," is kept with an empty label.
    const QList<DateRangeLine> lines = parseDateRangeList(u"100,K77\r\nohne Komma\n101,K78,x\r102,"_s);
    // A failed QCOMPARE leaves the slot, so the at() calls below are not reached with too few
    // lines.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0).name, u"100"_s);
    QCOMPARE(lines.at(0).label, u"K77"_s);
    QCOMPARE(lines.at(1).label, u"K78,x"_s);
    QCOMPARE(lines.at(2).name, u"102"_s);
    QCOMPARE(lines.at(2).label, QString());
}

void TestDocumentRequests::pollWaits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("seconds");
    QTest::addColumn<int>("ms");
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QString>("unit");
    // The number column is qint64, and a plain 15 would be an int, so the cast makes the value
    // match the column type.
    QTest::newRow("15 minutes") << u"15"_s << false << 900000 << qint64(15) << u"Minuten"_s;
    // Zero minutes is raised to one, in the wait and in the number reported, while zero seconds
    // further down stays zero.
    QTest::newRow("0 minutes waits one") << u"0"_s << false << 60000 << qint64(1) << u"Minuten"_s;
    QTest::newRow("30 seconds") << u"30"_s << true << 30000 << qint64(30) << u"Sekunden"_s;
    QTest::newRow("0 seconds") << u"0"_s << true << 0 << qint64(0) << u"Sekunden"_s;
    // 99999 minutes are 5999940000 ms, more than an int holds, so the wait is capped at
    // 2147483647. The number reported follows the cap: 2147483647 / 60000 gives 35791 whole
    // minutes.
    QTest::newRow("beyond the timer range") << u"99999"_s << false << 2147483647 << qint64(35791) << u"Minuten"_s;
}

void TestDocumentRequests::pollWaits()
{
    QFETCH(QString, text);
    QFETCH(bool, seconds);
    QFETCH(int, ms);
    QFETCH(qint64, number);
    QFETCH(QString, unit);
    const auto wait = pollWait(text, seconds);
    // The result may be empty, so this check has to come before the first access through it.
    QVERIFY(wait);
    QCOMPARE(wait->milliseconds, ms);
    QCOMPARE(wait->number, number);
    QCOMPARE(wait->unit, unit);
    // Empty text gives no wait at all, in either unit, and must not be taken for 0.
    QVERIFY(!pollWait(QString(), seconds));
}

QTEST_GUILESS_MAIN(TestDocumentRequests)
#include "tst_document_requests.moc"
