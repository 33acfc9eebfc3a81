// Readings of the serial scale: the weight in a text, the stable series, whole lines, the baud list.
#include "scanning/scale_reading.h"
#include "services/serial_settings.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Each test function runs once per row of its _data partner and makes its own helper object, so no
// count or text fragment passes from one row to the next.
class TestScaleReading : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reading_data();
    void reading();
    void stability_data();
    void stability();
    void lines_data();
    void lines();
    void baudList_data();
    void baudList();
};

void TestScaleReading::reading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reading");
    QTest::newRow("comma") << u"1,25"_s << u"1.25"_s;
    QTest::newRow("full stop") << u"1.30"_s << u"1.30"_s;
    QTest::newRow("scale frame") << u"ST,GS,+  2.500kg"_s << u"2.500"_s;
    // The sign is dropped and the comma becomes a full stop, but the leading zeros stay: the
    // result is text, not a converted number.
    QTest::newRow("digits as received, no sign") << u"-001,50 kg"_s << u"001.50"_s;
    QTest::newRow("first number") << u"N 1.5 T 0.2"_s << u"1.5"_s;
    // Counted from 1, positions 5 to 9 hold blank, 1, blank, 2, blank, which leaves "12". A digit
    // without a decimal part is not taken as the number, or the result would be "1".
    QTest::newRow("fallback: positions 5 to 9 without blanks") << u"abcd 1 2 xyz"_s << u"12"_s;
    QTest::newRow("fallback of a short text") << u"OK"_s << QString();
}

void TestScaleReading::reading()
{
    QFETCH(QString, text);
    QFETCH(QString, reading);
    QCOMPARE(scaleReading(text), reading);
}

void TestScaleReading::stability_data()
{
    QTest::addColumn<QStringList>("readings");
    QTest::addColumn<QList<int>>("takenAt"); // positions from 1 of the readings that complete a series
    const auto times = [](const QString &reading, int n) { return QStringList(n, reading); };
    QTest::newRow("four equal") << times(u"1.25"_s, 4) << QList<int>{4};
    // Reading 3 is the first 1.30 and only resets the count; readings 4 to 7 are the four that
    // complete the series.
    QTest::newRow("a differing reading resets and is not counted")
        << times(u"1.25"_s, 2) + times(u"1.30"_s, 5) << QList<int>{7};
    QTest::newRow("0.00 never counts") << times(u"0.00"_s, 8) << QList<int>{};
    QTest::newRow("nor does another zero") << times(u"0.000"_s, 8) << QList<int>{};
    QTest::newRow("nor a reading without digits") << times(u"xyz"_s, 8) + times(QString(), 8) << QList<int>{};
    // Zeros leave nothing to differ from, so the first 1.25 at position 3 counts already and the
    // series is complete at 6, not 7.
    QTest::newRow("zero before the weight") << times(u"0.00"_s, 2) + times(u"1.25"_s, 4) << QList<int>{6};
    QTest::newRow("series starts anew after a weight") << times(u"1.25"_s, 8) << QList<int>{4, 8};
    // 1.250 is the same weight but another text, so it resets at position 2; positions 3 to 6 then
    // make the four.
    QTest::newRow("same text only") << QStringList{u"1.25"_s, u"1.250"_s, u"1.25"_s, u"1.25"_s, u"1.25"_s, u"1.25"_s}
                                    << QList<int>{6};
}

void TestScaleReading::stability()
{
    QFETCH(QStringList, readings);
    QFETCH(QList<int>, takenAt);
    // One object takes all readings of the row, because the count is kept between the calls of
    // add.
    ScaleStability stability;
    QList<int> taken;
    for (int i = 0; i < readings.size(); ++i) {
        if (stability.add(readings.at(i)))
            taken << i + 1;
    }
    QCOMPARE(taken, takenAt);
}

void TestScaleReading::lines_data()
{
    QTest::addColumn<QStringList>("arrivals");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("no line ends: each arrival as it stands")
        << QStringList{u"1,25"_s, u"1,2"_s, u"5"_s} << QStringList{u"1,25"_s, u"1,2"_s, u"5"_s};
    QTest::newRow("whole lines") << QStringList{u"1,25\r\n1,30\r\n"_s} << QStringList{u"1,25"_s, u"1,30"_s};
    // Until a line end has been seen, a piece is passed on at once, so the first "2.5" comes out
    // unfinished and again as part of the whole line. After the first CR LF pieces are held back,
    // and the second frame gives one text only.
    QTest::newRow("a reading in two pieces")
        << QStringList{u"ST,GS,+  2.5"_s, u"00kg\r\n"_s, u"ST,GS,+  2.5"_s, u"00kg\r\n"_s}
        << QStringList{u"ST,GS,+  2.5"_s, u"ST,GS,+  2.500kg"_s, u"ST,GS,+  2.500kg"_s};
    // "1," is kept after the first line, grows to "1,2" without any output, and comes out as
    // "1,25" with the LF.
    QTest::newRow("LF only, cut anywhere")
        << QStringList{u"1,25\n1,"_s, u"2"_s, u"5\n"_s} << QStringList{u"1,25"_s, u"1,25"_s};
    QTest::newRow("blank lines give nothing") << QStringList{u"\r\n\r\n1,25\r\n\n"_s} << QStringList{u"1,25"_s};
}

void TestScaleReading::lines()
{
    QFETCH(QStringList, arrivals);
    QFETCH(QStringList, texts);
    // The reader must be the same for all arrivals, as it keeps the open line and whether a line
    // end was seen.
    ScaleLineReader reader;
    QStringList read;
    for (const QString &arrival : arrivals)
        read += reader.texts(arrival);
    QCOMPARE(read, texts);
}

void TestScaleReading::baudList_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("rate");
    // Position -1, with no list entry chosen, gives 2400, and so does position 0.
    QTest::newRow("typed over") << -1 << 2400;
    QTest::newRow("101") << 0 << 2400;
    QTest::newRow("300") << 1 << 300;
    QTest::newRow("2400") << 4 << 2400;
    QTest::newRow("9600") << 6 << 9600;
    QTest::newRow("14400") << 7 << 14400;
    QTest::newRow("19200") << 8 << 19200;
}

void TestScaleReading::baudList()
{
    QFETCH(int, position);
    QFETCH(int, rate);
    QCOMPARE(baudForListPosition(position), rate);
}

QTEST_GUILESS_MAIN(TestScaleReading)
#include "tst_scale_reading.moc"
