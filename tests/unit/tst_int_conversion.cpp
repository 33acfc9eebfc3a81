#include "base/int_conversion.h"

#include <QTest>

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

    QTest::newRow("decimal") << QStringLiteral("42") << true << 42;
    QTest::newRow("zero") << QStringLiteral("0") << true << 0;
    QTest::newRow("leading zeros") << QStringLiteral("0080") << true << 80;
    QTest::newRow("leading blanks") << QStringLiteral("   7") << true << 7;
    QTest::newRow("plus sign") << QStringLiteral("+15") << true << 15;
    QTest::newRow("minus sign") << QStringLiteral("-15") << true << -15;
    QTest::newRow("dollar hex") << QStringLiteral("$1F") << true << 31;
    QTest::newRow("0x hex lower case digits") << QStringLiteral("0x1f") << true << 31;
    QTest::newRow("0X hex") << QStringLiteral("0X10") << true << 16;
    QTest::newRow("negative hex") << QStringLiteral("-$10") << true << -16;
    QTest::newRow("hex uses all 32 bits") << QStringLiteral("$FFFFFFFF") << true << -1;
    QTest::newRow("largest int") << QStringLiteral("2147483647") << true << 2147483647;
    QTest::newRow("smallest int") << QStringLiteral("-2147483648") << true << (-2147483647 - 1);

    QTest::newRow("above largest int") << QStringLiteral("2147483648") << false << 0;
    QTest::newRow("below smallest int") << QStringLiteral("-2147483649") << false << 0;
    QTest::newRow("hex wider than 32 bits") << QStringLiteral("$100000000") << false << 0;
    QTest::newRow("empty") << QString() << false << 0;
    QTest::newRow("blanks only") << QStringLiteral("   ") << false << 0;
    QTest::newRow("sign only") << QStringLiteral("-") << false << 0;
    QTest::newRow("dollar only") << QStringLiteral("$") << false << 0;
    QTest::newRow("0x only") << QStringLiteral("0x") << false << 0;
    QTest::newRow("trailing blank") << QStringLiteral("5 ") << false << 0;
    QTest::newRow("trailing letters") << QStringLiteral("12abc") << false << 0;
    QTest::newRow("blank after sign") << QStringLiteral("- 5") << false << 0;
    QTest::newRow("tab before digits") << QStringLiteral("\t5") << false << 0;
    QTest::newRow("decimal fraction") << QStringLiteral("1,5") << false << 0;
    QTest::newRow("thousands separator") << QStringLiteral("1.000") << false << 0;
    QTest::newRow("hex digits without prefix") << QStringLiteral("1F") << false << 0;
    QTest::newRow("word true") << QStringLiteral("true") << false << 0;
    QTest::newRow("non-latin digits") << QStringLiteral("\u0663") << false << 0;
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

    QTest::newRow("word") << QStringLiteral("abc") << QStringLiteral("'abc' ist kein gültiger Integerwert");
    QTest::newRow("empty field") << QString() << QStringLiteral("'' ist kein gültiger Integerwert");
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

    QTest::newRow("one is on") << QStringLiteral("1") << false << true;
    QTest::newRow("zero is off") << QStringLiteral("0") << true << false;
    QTest::newRow("two is on") << QStringLiteral("2") << false << true;
    QTest::newRow("0x1 is on") << QStringLiteral("0x1") << false << true;
    QTest::newRow("negative is on") << QStringLiteral("-1") << false << true;
    QTest::newRow("hex zero is off") << QStringLiteral("$0") << true << false;
    QTest::newRow("word true gives default off") << QStringLiteral("true") << false << false;
    QTest::newRow("word true gives default on") << QStringLiteral("true") << true << true;
    QTest::newRow("empty gives default on") << QString() << true << true;
    QTest::newRow("empty gives default off") << QString() << false << false;
    QTest::newRow("trailing text gives default") << QStringLiteral("1x") << false << false;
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
