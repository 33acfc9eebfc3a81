#include "base/int_conversion.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestIntConversion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void strToInt_data();
    void strToInt();
    void conversionErrorMessage_data();
    void conversionErrorMessage();
    void profileBool_data();
    void profileBool();
};

void TestIntConversion::strToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");

    QTest::newRow("decimal") << u"42"_s << true << 42;
    QTest::newRow("zero") << u"0"_s << true << 0;
    QTest::newRow("leading zeros") << u"0080"_s << true << 80;
    QTest::newRow("leading blanks") << u"   7"_s << true << 7;
    QTest::newRow("plus sign") << u"+15"_s << true << 15;
    QTest::newRow("minus sign") << u"-15"_s << true << -15;
    QTest::newRow("dollar hex") << u"$1F"_s << true << 31;
    QTest::newRow("0x hex lower case digits") << u"0x1f"_s << true << 31;
    QTest::newRow("0X hex") << u"0X10"_s << true << 16;
    QTest::newRow("negative hex") << u"-$10"_s << true << -16;
    QTest::newRow("hex uses all 32 bits") << u"$FFFFFFFF"_s << true << -1;
    QTest::newRow("largest int") << u"2147483647"_s << true << 2147483647;
    QTest::newRow("smallest int") << u"-2147483648"_s << true << (-2147483647 - 1);

    QTest::newRow("above largest int") << u"2147483648"_s << false << 0;
    QTest::newRow("below smallest int") << u"-2147483649"_s << false << 0;
    QTest::newRow("hex wider than 32 bits") << u"$100000000"_s << false << 0;
    QTest::newRow("empty") << QString() << false << 0;
    QTest::newRow("blanks only") << u"   "_s << false << 0;
    QTest::newRow("sign only") << u"-"_s << false << 0;
    QTest::newRow("dollar only") << u"$"_s << false << 0;
    QTest::newRow("0x only") << u"0x"_s << false << 0;
    QTest::newRow("trailing blank") << u"5 "_s << false << 0;
    QTest::newRow("trailing letters") << u"12abc"_s << false << 0;
    QTest::newRow("blank after sign") << u"- 5"_s << false << 0;
    QTest::newRow("tab before digits") << u"\t5"_s << false << 0;
    QTest::newRow("decimal fraction") << u"1,5"_s << false << 0;
    QTest::newRow("thousands separator") << u"1.000"_s << false << 0;
    QTest::newRow("hex digits without prefix") << u"1F"_s << false << 0;
    QTest::newRow("word true") << u"true"_s << false << 0;
    QTest::newRow("non-latin digits") << u"\u0663"_s << false << 0;
}

void TestIntConversion::strToInt()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);

    const std::optional<int> result = ::strToInt(text);
    QCOMPARE(result.has_value(), valid);
    if (valid)
        QCOMPARE(*result, value);
}

void TestIntConversion::conversionErrorMessage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    QTest::newRow("word") << u"abc"_s << u"'abc' ist kein gültiger Integerwert"_s;
    QTest::newRow("empty field") << QString() << u"'' ist kein gültiger Integerwert"_s;
}

void TestIntConversion::conversionErrorMessage()
{
    QFETCH(QString, text);
    QFETCH(QString, message);

    QCOMPARE(::conversionErrorMessage(text), message);
}

void TestIntConversion::profileBool_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("def");
    QTest::addColumn<bool>("expected");

    QTest::newRow("one is on") << u"1"_s << false << true;
    QTest::newRow("zero is off") << u"0"_s << true << false;
    QTest::newRow("two is on") << u"2"_s << false << true;
    QTest::newRow("0x1 is on") << u"0x1"_s << false << true;
    QTest::newRow("negative is on") << u"-1"_s << false << true;
    QTest::newRow("hex zero is off") << u"$0"_s << true << false;
    QTest::newRow("word true gives default off") << u"true"_s << false << false;
    QTest::newRow("word true gives default on") << u"true"_s << true << true;
    QTest::newRow("empty gives default on") << QString() << true << true;
    QTest::newRow("empty gives default off") << QString() << false << false;
    QTest::newRow("trailing text gives default") << u"1x"_s << false << false;
}

void TestIntConversion::profileBool()
{
    QFETCH(QString, stored);
    QFETCH(bool, def);
    QFETCH(bool, expected);

    QCOMPARE(::profileBool(stored, def), expected);
}

QTEST_GUILESS_MAIN(TestIntConversion)
#include "tst_int_conversion.moc"
