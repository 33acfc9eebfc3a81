// Splitting of command strings and list answers.
#include "server/delimited_text.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Checks three text parsers against tables of input and expected output. A slot ending in _data
// fills the table, then Qt Test runs the slot of the same name without that ending once per row,
// so the column names and types must match what QFETCH asks for. The tables also fix how the
// parsers differ: splitDelimited keeps empty parts, while splitListBody and parseCommandString
// drop empty entries.
class TestDelimitedText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void split_data();
    void split();
    void listBody_data();
    void listBody();
    void commands_data();
    void commands();
};

void TestDelimitedText::split_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("parts");
    QTest::newRow("plain") << u"a|b|c"_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("blank separates") << u"a b|c"_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("blanks around parts dropped") << u"  a |\tb  "_s << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("two delimiters give an empty part") << u"a||b"_s << QStringList{u"a"_s, QString(), u"b"_s};
    QTest::newRow("delimiter at the end gives an empty last part") << u"a|"_s << QStringList{u"a"_s, QString()};
    // A blank after the last bar changes the result: "a|" ends in an empty part, but "a| " yields
    // only "a". Trimming the text before splitting would turn this case into the one above.
    QTest::newRow("delimiter then blanks at the end") << u"a| "_s << QStringList{u"a"_s};
    QTest::newRow("quoted part keeps blanks and delimiters") << u"\"a b|c\"|d"_s << QStringList{u"a b|c"_s, u"d"_s};
    QTest::newRow("doubled quote inside quotes") << u"\"say \"\"hi\"\"\""_s << QStringList{u"say \"hi\""_s};
    QTest::newRow("quote inside a part is ordinary") << u"ab\"c|d"_s << QStringList{u"ab\"c"_s, u"d"_s};
    // The closing quote ends its part without needing a bar, so "ab" and cd come apart and the
    // text gives three parts.
    QTest::newRow("text after a closing quote is a new part")
        << u"\"ab\"cd|e"_s << QStringList{u"ab"_s, u"cd"_s, u"e"_s};
    QTest::newRow("unterminated quote runs to the end") << u"\"abc|d"_s << QStringList{u"abc|d"_s};
    QTest::newRow("control characters separate") << u"a\r\nb"_s << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("empty") << QString() << QStringList{};
    // One bar has a part on either side, both empty here, whereas an empty text has no parts at
    // all.
    QTest::newRow("only delimiter") << u"|"_s << QStringList{QString(), QString()};
}

void TestDelimitedText::split()
{
    QFETCH(QString, text);
    QFETCH(QStringList, parts);
    QCOMPARE(splitDelimited(text, u'|'), parts);
}

void TestDelimitedText::listBody_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("two names and a trailing bar") << u"123|124|"_s << QStringList{u"123"_s, u"124"_s};
    QTest::newRow("blank instead of bar") << u"123 124"_s << QStringList{u"123"_s, u"124"_s};
    QTest::newRow("empty names skipped") << u"||5||"_s << QStringList{u"5"_s};
    QTest::newRow("line breaks") << u"1\r\n2\n"_s << QStringList{u"1"_s, u"2"_s};
    QTest::newRow("empty body") << QString() << QStringList{};
}

void TestDelimitedText::listBody()
{
    QFETCH(QString, body);
    QFETCH(QStringList, names);
    QCOMPARE(splitListBody(body), names);
}

void TestDelimitedText::commands_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("keyValues");
    QTest::newRow("two items") << u"RG=123|LAB=123"_s << QStringList{u"RG"_s, u"123"_s, u"LAB"_s, u"123"_s};
    // The blank already separates items, so the 3 becomes an item without = and is dropped like
    // the RG in the next row.
    QTest::newRow("value with blank ends at the blank") << u"RG=12 3"_s << QStringList{u"RG"_s, u"12"_s};
    QTest::newRow("item without = skipped") << u"RG|GUT=7"_s << QStringList{u"GUT"_s, u"7"_s};
    QTest::newRow("further parts ignored") << u"RG=1=2"_s << QStringList{u"RG"_s, u"1"_s};
    QTest::newRow("empty value kept") << u"RG="_s << QStringList{u"RG"_s, QString()};
    // The quotes are undone twice. Splitting into items strips the outer pair and halves the
    // doubled ones, leaving HC="a b"; splitting at = then reads "a b" as one quoted value.
    QTest::newRow("quoted at both levels keeps a blank") << u"\"HC=\"\"a b\"\"\""_s << QStringList{u"HC"_s, u"a b"_s};
    QTest::newRow("empty items skipped") << u"||RG=1||"_s << QStringList{u"RG"_s, u"1"_s};
}

void TestDelimitedText::commands()
{
    QFETCH(QString, text);
    QFETCH(QStringList, keyValues);
    QStringList flat;
    // Flattening adds two entries per item, even for an empty value, so keys and values stay
    // aligned and one comparison covers count, order and content.
    for (const CommandItem &item : parseCommandString(text))
        flat << item.key << item.value;
    QCOMPARE(flat, keyValues);
}

// The GUI-less main creates only a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestDelimitedText)
#include "tst_delimited_text.moc"
