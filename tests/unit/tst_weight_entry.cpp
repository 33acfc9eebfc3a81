// The weight request's answer and options.
#include "scanning/weight_entry.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestWeightEntry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answer_data();
    void answer();
    void options();
};

void TestWeightEntry::answer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("gls");
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("glsLabel");

    QTest::newRow("order number") << QByteArray("4711") << QByteArray() << QByteArray() << true << u"4711"_s << false;
    QTest::newRow("order number with line end")
        << QByteArray("4711\r\n") << QByteArray() << QByteArray() << true << u"4711"_s << false;
    QTest::newRow("false") << QByteArray("false") << QByteArray() << QByteArray() << false << u"false"_s << false;
    QTest::newRow("false anywhere") << QByteArray("Fehler: false;") << QByteArray() << QByteArray() << false
                                    << u"Fehler: false;"_s << false;
    QTest::newRow("False is an order") << QByteArray("False") << QByteArray() << QByteArray() << true << u"False"_s
                                       << false;
    QTest::newRow("empty body names no order")
        << QByteArray(" \r\n") << QByteArray() << QByteArray() << false << QString() << false;
    QTest::newRow("GLS") << QByteArray("4712") << QByteArray() << QByteArray("x") << true << u"4712"_s << true;
    QTest::newRow("message beside the order")
        << QByteArray("4713") << QByteArray("Hinweis") << QByteArray() << true << u"4713"_s << false;
}

void TestWeightEntry::answer()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, gls);
    QFETCH(bool, recorded);
    QFETCH(QString, order);
    QFETCH(bool, glsLabel);
    const WeightAnswer answer = readWeightAnswer(body, message, gls);
    QCOMPARE(answer.recorded, recorded);
    QCOMPARE(answer.order, order);
    QCOMPARE(answer.serverMessage, QString::fromUtf8(message));
    QCOMPARE(answer.glsLabel, glsLabel);
}

void TestWeightEntry::options()
{
    QCOMPARE(weightOrDefault(QString()), u"1"_s);
    QCOMPARE(weightOrDefault(u" 2,5"_s), u" 2,5"_s);
    QCOMPARE(scannerWeightOption(false, false), QString());
    QCOMPARE(scannerWeightOption(true, false), u"&warenpost=1"_s);
    QCOMPARE(scannerWeightOption(false, true), u"&warenpost=1"_s);
    QCOMPARE(scannerWeightOption(true, true), u"&warenpost=1"_s);
    QCOMPARE(scaleWeightOption(false, false), QString());
    QCOMPARE(scaleWeightOption(true, false), u"&another=1"_s);
    QCOMPARE(scaleWeightOption(true, true), u"&warenpost=1"_s);
    QCOMPARE(scaleWeightOption(false, true), u"&warenpost=1"_s);
}

QTEST_GUILESS_MAIN(TestWeightEntry)
#include "tst_weight_entry.moc"
