// The settings table: every operation has one row per position and one row per key, and the defaults fit their types.
#include "app/settings_table.h"

#include "base/int_conversion.h"
#include "services/settings_file.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using settings::Operation;
using settings::Setting;
using settings::Type;

class TestSettingsTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void positionsAreGapFree_data();
    void positionsAreGapFree();
    void keysAreUniquePerOperation_data();
    void keysAreUniquePerOperation();
    void rowsStandInLoadOrder();
    void rowIsComplete_data();
    void rowIsComplete();
    void checkedRowsAreSavedNumbers();
    void fromStored_data();
    void fromStored();
    void writeTarget_data();
    void writeTarget();
};

namespace {

void addOperationColumn()
{
    QTest::addColumn<int>("operation");
    QTest::newRow("load") << static_cast<int>(Operation::Load);
    QTest::newRow("save") << static_cast<int>(Operation::Save);
    QTest::newRow("reset") << static_cast<int>(Operation::Reset);
    QTest::newRow("checks before saving") << static_cast<int>(Operation::SaveCheck);
}

bool isNumberType(Type type)
{
    return type == Type::Number || type == Type::TextSavedAsNumber;
}

} // namespace

void TestSettingsTable::positionsAreGapFree_data()
{
    addOperationColumn();
}

void TestSettingsTable::positionsAreGapFree()
{
    QFETCH(int, operation);
    const auto op = static_cast<Operation>(operation);
    qsizetype taking = 0;
    for (const Setting &row : settings::table())
        taking += settings::position(row, op) > 0 ? 1 : 0;
    const std::vector<const Setting *> rows = settings::rowsOf(op);
    QCOMPARE(static_cast<qsizetype>(rows.size()), taking);
    QVERIFY(!rows.empty());
    // Sorted by position, the rows must count 1, 2, 3, ...: a gap or a position used twice breaks the count.
    for (std::size_t i = 0; i < rows.size(); ++i)
        QVERIFY2(settings::position(*rows[i], op) == static_cast<int>(i) + 1, qPrintable(settings::name(*rows[i])));
}

void TestSettingsTable::keysAreUniquePerOperation_data()
{
    addOperationColumn();
}

void TestSettingsTable::keysAreUniquePerOperation()
{
    QFETCH(int, operation);
    const auto op = static_cast<Operation>(operation);
    QSet<QString> seen;
    for (const Setting *row : settings::rowsOf(op)) {
        // The file ignores letter case in section and key names.
        const QString section = op == Operation::Save ? settings::sectionWritten(*row) : row->section.toString();
        const QString key = (section + u'/' + row->key).toLower();
        QVERIFY2(!seen.contains(key), qPrintable(key));
        seen.insert(key);
    }
}

void TestSettingsTable::rowsStandInLoadOrder()
{
    int previous = 0;
    bool loadEnded = false;
    for (const Setting &row : settings::table()) {
        if (row.load == 0) {
            loadEnded = true;
            continue;
        }
        QVERIFY2(!loadEnded && row.load > previous, qPrintable(settings::name(row)));
        previous = row.load;
    }
}

void TestSettingsTable::rowIsComplete_data()
{
    QTest::addColumn<int>("index");
    const auto rows = settings::table();
    for (std::size_t i = 0; i < rows.size(); ++i)
        QTest::newRow(qPrintable(settings::name(rows[i]))) << static_cast<int>(i);
}

void TestSettingsTable::rowIsComplete()
{
    QFETCH(int, index);
    const Setting &row = settings::table()[static_cast<std::size_t>(index)];
    QVERIFY(!row.section.isEmpty());
    QVERIFY(!row.key.isEmpty());
    QVERIFY(!row.target.isEmpty());
    QVERIFY(row.load > 0 || row.save > 0 || row.reset > 0);
    const bool read = row.load > 0 || row.reset > 0;
    // A default exists exactly for the keys that are read, and it must read as its own type.
    QCOMPARE(!row.defaultValue.isNull(), read);
    if (read && row.type != Type::Text)
        QVERIFY2(strToInt(row.defaultValue.toString()), qPrintable(row.defaultValue.toString()));
    // Save must write the section that load reads, whatever its spelling.
    if (read && row.save > 0)
        QCOMPARE(settings::sectionWritten(row).compare(row.section, Qt::CaseInsensitive), 0);
    if (!row.saveLog.isNull())
        QVERIFY(row.save > 0);
}

void TestSettingsTable::checkedRowsAreSavedNumbers()
{
    const std::vector<const Setting *> rows = settings::rowsOf(Operation::SaveCheck);
    for (const Setting *row : rows) {
        QVERIFY2(row->save > 0, qPrintable(settings::name(*row)));
        QVERIFY2(isNumberType(row->type), qPrintable(settings::name(*row)));
    }
}

void TestSettingsTable::fromStored_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("defaultValue");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<int>("number");

    const int on = static_cast<int>(Type::Switch);
    QTest::newRow("switch 1") << on << u"0"_s << u"1"_s << true << false << 0;
    QTest::newRow("switch 2 is on") << on << u"0"_s << u"2"_s << true << false << 0;
    QTest::newRow("switch 0x1 is on") << on << u"0"_s << u"0x1"_s << true << false << 0;
    QTest::newRow("switch 0 over default on") << on << u"1"_s << u"0"_s << false << false << 0;
    QTest::newRow("switch true gives default on") << on << u"1"_s << u"true"_s << true << false << 0;
    QTest::newRow("switch true gives default off") << on << u"0"_s << u"true"_s << false << false << 0;
    QTest::newRow("switch empty gives default") << on << u"1"_s << QString() << true << false << 0;
    const int number = static_cast<int>(Type::Number);
    QTest::newRow("number") << number << u"9999"_s << u"12"_s << false << true << 12;
    QTest::newRow("number in hex") << number << u"9999"_s << u"$10"_s << false << true << 16;
    QTest::newRow("number with leading blanks") << number << u"9999"_s << u"  7"_s << false << true << 7;
    QTest::newRow("number that is none") << number << u"9999"_s << u"abc"_s << false << false << 0;
    QTest::newRow("empty number is none") << number << u"9999"_s << QString() << false << false << 0;
    QTest::newRow("text saved as number stays text")
        << static_cast<int>(Type::TextSavedAsNumber) << u"0"_s << u"5"_s << false << false << 0;
    QTest::newRow("text") << static_cast<int>(Type::Text) << u"x"_s << u"12"_s << false << false << 0;
}

void TestSettingsTable::fromStored()
{
    QFETCH(int, type);
    QFETCH(QString, defaultValue);
    QFETCH(QString, stored);
    QFETCH(bool, on);
    QFETCH(bool, isNumber);
    QFETCH(int, number);
    const Setting row{u"Einstellungen", u"Probe", static_cast<Type>(type), defaultValue, u"probe", 1, 1, 1};
    const settings::Value value = settings::fromStored(row, stored);
    QCOMPARE(value.text, stored);
    QCOMPARE(value.on, on);
    QCOMPARE(value.number.has_value(), isNumber);
    if (isNumber)
        QCOMPARE(*value.number, number);
}

void TestSettingsTable::writeTarget_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("written"); // "Section/Key" as the saved file holds them
    QTest::newRow("one key") << u"edit_user"_s << QStringList{u"Zugangsdaten/Benutzername"_s};
    QTest::newRow("save spells the section otherwise")
        << u"SingleInstanceCheckBox"_s << QStringList{u"CONFIG/SingleInstance"_s};
    QTest::newRow("two keys for one control")
        << u"check_ssl"_s << QStringList{u"Zugangsdaten/SSL"_s, u"Einstellungen/SSL"_s};
    QTest::newRow("no such target") << u"gibt_es_nicht"_s << QStringList{};
}

void TestSettingsTable::writeTarget()
{
    QFETCH(QString, target);
    QFETCH(QStringList, written);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"MORVEX.ini"_s);
    {
        IniFile ini(path);
        QCOMPARE(settings::writeTarget(ini, target, u"wert"_s), !written.isEmpty());
        QString error;
        QVERIFY2(ini.save(&error), qPrintable(error));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList found;
    QString section;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString text = QString::fromLatin1(line).trimmed();
        if (text.startsWith(u'['))
            section = text.mid(1, text.size() - 2);
        else if (text.contains(u'='))
            found << section + u'/' + text.section(u'=', 0, 0) + u'=' + text.section(u'=', 1);
    }
    QStringList expected;
    for (const QString &key : written)
        expected << key + u"=wert"_s;
    QCOMPARE(found, expected);
}

QTEST_GUILESS_MAIN(TestSettingsTable)
#include "tst_settings_table.moc"
