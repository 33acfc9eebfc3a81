// The freight page's lists and series total.
#include "scanning/freight.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Checks how the freight page reads a list answer from the server and the series total typed as
// text. Both slots are driven by tables, and the declaration here lets the check result be a
// column. For the total, the outcome and the number are compared separately, because a number
// outside the range is still handed back.
Q_DECLARE_METATYPE(SeriesTotal::Check)

class TestFreight : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listItems_data();
    void listItems();
    void seriesTotal_data();
    void seriesTotal();
};

void TestFreight::listItems_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("empty body") << QByteArray() << QStringList{QString()};
    // The empty first item is put there by the function and does not come from the leading bar:
    // the next row has no such bar and starts with it too. Other empty items are dropped.
    QTest::newRow("bars around and between") << QByteArray("|A||B|") << QStringList({QString(), u"A"_s, u"B"_s});
    QTest::newRow("blanks stay part of a name")
        << QByteArray(" DB Schenker | Dachser") << QStringList({QString(), u" DB Schenker "_s, u" Dachser"_s});
    QTest::newRow("only the bar separates") << QByteArray("Euro palette,Gitterbox;Einweg\tpalette")
                                            << QStringList({QString(), u"Euro palette,Gitterbox;Einweg\tpalette"_s});
    // The body is raw bytes: C3 BC is ü in UTF-8 and 6E is n. Reading it as Latin-1 would give two
    // characters for the ü.
    QTest::newRow("UTF-8 names") << QByteArray("Halbpalette|Kleinpaket gr\xC3\xBC\x6E")
                                 << QStringList({QString(), u"Halbpalette"_s, u"Kleinpaket grün"_s});
}

void TestFreight::listItems()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, items);
    QCOMPARE(freightListItems(body), items);
}

void TestFreight::seriesTotal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<SeriesTotal::Check>("check");
    QTest::addColumn<int>("value");

    // Empty text counts as 0 and so as out of range, not as a non-number.
    QTest::newRow("empty") << QString() << SeriesTotal::Check::OutOfRange << 0;
    QTest::newRow("0") << u"0"_s << SeriesTotal::Check::OutOfRange << 0;
    QTest::newRow("1") << u"1"_s << SeriesTotal::Check::Valid << 1;
    QTest::newRow("99") << u"99"_s << SeriesTotal::Check::Valid << 99;
    // The range ends at 99, yet the value 100 is still returned, like -3 below.
    QTest::newRow("100") << u"100"_s << SeriesTotal::Check::OutOfRange << 100;
    QTest::newRow("negative") << u"-3"_s << SeriesTotal::Check::OutOfRange << -3;
    QTest::newRow("leading blanks") << u"  3"_s << SeriesTotal::Check::Valid << 3;
    QTest::newRow("not a number") << u"drei"_s << SeriesTotal::Check::NotANumber << 0;
    // The whole text has to be a number; the 3 at the start is not picked out, and the value stays
    // 0.
    QTest::newRow("trailing text") << u"3 Paletten"_s << SeriesTotal::Check::NotANumber << 0;
}

void TestFreight::seriesTotal()
{
    QFETCH(QString, text);
    QFETCH(SeriesTotal::Check, check);
    QFETCH(int, value);
    const SeriesTotal total = readSeriesTotal(text);
    QCOMPARE(total.check, check);
    QCOMPARE(total.value, value);
}

QTEST_GUILESS_MAIN(TestFreight)
#include "tst_freight.moc"
