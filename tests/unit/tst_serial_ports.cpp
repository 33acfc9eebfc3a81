// The serial port list built from the registry's serial port values.
#include "platform/serial_ports.h"

#include <QTest>

using namespace Qt::StringLiterals;

using Entries = QList<platform::SerialPortEntry>;

// The entries are passed in as a list, so the rules for picking and sorting ports are checked
// without reading a registry.
class TestSerialPorts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromRegistry_data();
    void fromRegistry();
};

void TestSerialPorts::fromRegistry_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QStringList>("ports");
    QTest::newRow("no values") << Entries{} << QStringList{};
    // COM10 comes before COM2 because the fourth character decides: 1 sorts before 2.
    QTest::newRow("sorted as text, not as numbers") << Entries{{u"\\Device\\Serial1"_s, u"COM2"_s},
                                                               {u"\\Device\\VCP0"_s, u"COM10"_s},
                                                               {u"\\Device\\Serial0"_s, u"COM1"_s}}
                                                    << QStringList{u"COM1"_s, u"COM10"_s, u"COM2"_s};
    // By character code the capital C of COM2 would come first. The spelling of the result stays
    // as it was in the data.
    QTest::newRow("sorted without regard to letter case")
        << Entries{{u"\\Device\\Serial1"_s, u"COM2"_s}, {u"\\Device\\VCP0"_s, u"com10"_s}}
        << QStringList{u"com10"_s, u"COM2"_s};
    QTest::newRow("letter case of name and data ignored, trailing blank trimmed")
        << Entries{{u"\\device\\usbser000"_s, u"com3 "_s}} << QStringList{u"com3"_s};
    QTest::newRow("trailing tab and no-break space trimmed")
        << Entries{{u"\\Device\\Serial0"_s, u"COM9\t\u00a0"_s}} << QStringList{u"COM9"_s};
    // Only trailing blanks are trimmed, so this text begins with a blank and not with COM.
    QTest::newRow("data with a leading blank left out")
        << Entries{{u"\\Device\\Serial0"_s, u" COM7"_s}, {u"\\Device\\Serial1"_s, u"COM8"_s}} << QStringList{u"COM8"_s};
    QTest::newRow("name without DEVICE left out")
        << Entries{{u"Serial0"_s, u"COM3"_s}, {u"\\Device\\Serial1"_s, u"COM4"_s}} << QStringList{u"COM4"_s};
    // Both names are acceptable, so the data alone decides; COM further inside the text, as in
    // XCOM1, is not enough.
    QTest::newRow("data not beginning with COM left out")
        << Entries{{u"\\Device\\BthModem0"_s, u"LPT1"_s}, {u"\\Device\\Serial0"_s, u"XCOM1"_s}} << QStringList{};
}

void TestSerialPorts::fromRegistry()
{
    QFETCH(Entries, entries);
    QFETCH(QStringList, ports);
    // The comparison covers the order of the ports as well as their selection.
    QCOMPARE(platform::serialPortsFromRegistry(entries), ports);
}

QTEST_GUILESS_MAIN(TestSerialPorts)
#include "tst_serial_ports.moc"
