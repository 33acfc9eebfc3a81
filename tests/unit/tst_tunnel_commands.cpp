// The tunnel's commands, timer rules, configuration reply, file numbers and the realtime page's locked barcodes.
#include "services/settings_file.h"
#include "tunnel/realtime_weights.h"
#include "tunnel/tunnel_commands.h"
#include "tunnel/tunnel_timing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using tunnel::CommandKind;

Q_DECLARE_METATYPE(tunnel::CommandKind)

class TestTunnelCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void backOff_data();
    void backOff();
    void tickCountWraps();
    void portAndUrl();
    void configReply();
    void logNames_data();
    void logNames();
    void documentNumbers();
    void documentAddresses_data();
    void documentAddresses();
    void lockedBarcodes();
    void weightMessage();
};

void TestTunnelCommands::parse_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<CommandKind>("kind");
    QTest::addColumn<QString>("argument");

    QTest::newRow("config") << u"get_config"_s << CommandKind::Config << QString();
    QTest::newRow("config with a blank after it") << u"get_config "_s << CommandKind::None << QString();
    QTest::newRow("config in other case") << u"GET_CONFIG"_s << CommandKind::None << QString();
    QTest::newRow("http") << u"get_http https://acme.morvex.de/x.pdf"_s << CommandKind::LabelDocument
                          << u"https://acme.morvex.de/x.pdf"_s;
    QTest::newRow("http: any separator is skipped")
        << u"get_httpXhttps://a/b"_s << CommandKind::LabelDocument << u"https://a/b"_s;
    QTest::newRow("http without argument") << u"get_http"_s << CommandKind::LabelDocument << QString();
    QTest::newRow("wne") << u"get_wne http://a/ls.pdf"_s << CommandKind::DeliveryNote << u"http://a/ls.pdf"_s;
    QTest::newRow("label") << u"get_label 100234"_s << CommandKind::LabelOrder << u"100234"_s;
    QTest::newRow("fehler keeps blanks") << u"get_fehler Drucker  leer "_s << CommandKind::ServerError
                                         << u"Drucker  leer "_s;
    QTest::newRow("logfile by name") << u"get_logfile 01122026"_s << CommandKind::LogFile << u"01122026"_s;
    QTest::newRow("logfile of today") << u"get_logfile"_s << CommandKind::LogFile << QString();
    QTest::newRow("logfile with blank only") << u"get_logfile "_s << CommandKind::LogFile << QString();
    QTest::newRow("unknown") << u"set_gewicht 1 2"_s << CommandKind::None << QString();
    QTest::newRow("keyword cut short") << u"get_htt"_s << CommandKind::None << QString();
    QTest::newRow("empty") << QString() << CommandKind::None << QString();
}

void TestTunnelCommands::parse()
{
    QFETCH(QString, message);
    QFETCH(CommandKind, kind);
    QFETCH(QString, argument);
    const tunnel::Command command = tunnel::parseCommand(message);
    QCOMPARE(command.kind, kind);
    if (kind != CommandKind::None && kind != CommandKind::Config)
        QCOMPARE(command.argument, argument);
}

void TestTunnelCommands::backOff_data()
{
    QTest::addColumn<int>("tick");
    QTest::addColumn<int>("retry");
    QTest::addColumn<bool>("attempt");
    QTest::addColumn<bool>("sessionCheck");

    QTest::newRow("connected") << 7 << 0 << true << false;
    QTest::newRow("after a drop") << 7 << 1 << true << false;
    QTest::newRow("fourth drop") << 7 << 4 << true << false;
    QTest::newRow("fifth drop: back-off") << 7 << 5 << false << false;
    QTest::newRow("count 15: session check") << 7 << 15 << false << true;
    QTest::newRow("count 29") << 7 << 29 << false << false;
    QTest::newRow("count 30: attempt") << 7 << 30 << true << false;
    QTest::newRow("count 31") << 7 << 31 << false << false;
    QTest::newRow("count 60: attempt") << 7 << 60 << true << false;
    QTest::newRow("count 150: attempt and check") << 7 << 150 << true << true;
    QTest::newRow("count 300") << 7 << 300 << true << true;
    QTest::newRow("tick 450") << 450 << 0 << true << true;
    QTest::newRow("tick 1800") << 1800 << 0 << true << true;
    QTest::newRow("tick 900 in the back-off") << 900 << 7 << false << true;
}

void TestTunnelCommands::backOff()
{
    QFETCH(int, tick);
    QFETCH(int, retry);
    QFETCH(bool, attempt);
    QFETCH(bool, sessionCheck);
    QCOMPARE(tunnel::attemptAllowed(retry), attempt);
    QCOMPARE(tunnel::sessionCheckDue(tick, retry), sessionCheck);
}

void TestTunnelCommands::tickCountWraps()
{
    // Tick 1800 checks; the next tick is 1, and the next check falls 450 ticks after tick 1800.
    int tick = 1799;
    QList<int> checks;
    for (int i = 0; i < 452; ++i) {
        ++tick;
        if (tunnel::sessionCheckDue(tick, 0))
            checks << i;
        tick = tunnel::wrappedTickCount(tick);
    }
    QCOMPARE(checks, (QList<int>{0, 450}));
    QCOMPARE(tunnel::wrappedTickCount(1801), 1);
    QCOMPARE(tunnel::wrappedTickCount(1800), 1800);
}

void TestTunnelCommands::portAndUrl()
{
    QCOMPARE(tunnel::tunnelPort(0), 8080);
    QCOMPARE(tunnel::tunnelPort(-5), 8080);
    QCOMPARE(tunnel::tunnelPort(9001), 9001);
    QCOMPARE(tunnel::tunnelUrl(true, u"acme.morvex.de"_s, 8080, tunnel::tunnelPath(u"ab12"_s)),
             u"wss://acme.morvex.de:8080/?sid=ab12"_s);
    QCOMPARE(tunnel::tunnelUrl(false, u"acme.morvex.net"_s, 81, tunnel::tunnelPath(u"x"_s)),
             u"ws://acme.morvex.net:81/?sid=x"_s);
}

void TestTunnelCommands::configReply()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"MORVEX.ini"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Zugangsdaten]\r\nBenutzername=lager1\r\nPasswort=geheim123\r\nInstanzname=acme\r\n"
               "[Drucker]\r\nRechnungenRunterladen=1\r\nLabelDrucken=1\r\nEtikettenDrucken=1\r\n"
               "[Datev]\r\nactive=1\r\n");
    file.close();
    const QString reply = tunnel::configReply(IniFile(path), {u"Laser"_s, u"Zebra"_s, u"Etiketten 1"_s, u"GLS"_s});
    QVERIFY(!reply.contains(u"geheim123"_s));
    QStringList lines = reply.split(u"\r\n"_s);
    QCOMPARE(lines.takeLast(), QString());
    QCOMPARE(lines,
             (QStringList{u"current_config"_s,
                          u"Benutzername=lager1"_s,
                          u"Passwort=lager1"_s,
                          u"Instanzname=acme"_s,
                          u"Server=morvex.de/admin/"_s,
                          u"Rechnungsdrucker=Laser"_s,
                          u"Labeldrucker=Zebra"_s,
                          u"Ettikettendrucker=Etiketten 1"_s,
                          u"GLSLabeldrucker=GLS"_s,
                          u"RechnungenRunterladen=1"_s,
                          u"RechnungenDrucken=0"_s,
                          u"LabelRunterladen=0"_s,
                          u"LabelDrucken=1"_s,
                          u"GLSRunterladen=0"_s,
                          u"GLSDrucken=0"_s,
                          u"GutschriftenRunterladen=0"_s,
                          u"GutschriftenDrucken=0"_s,
                          u"DATEV=1"_s,
                          u"EtikettenRunterladen=0"_s,
                          u"EtikettenDrucken=1"_s}));

    const QString defaults = tunnel::configReply(IniFile(dir.filePath(u"missing.ini"_s)), {});
    QVERIFY(defaults.startsWith(u"current_config\r\nBenutzername=Benutzername\r\nPasswort=Benutzername\r\n"
                                "Instanzname=Instanzname\r\n"_s));
}

void TestTunnelCommands::logNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("a day") << u"01122026"_s << true;
    QTest::newRow("parent folder") << u"../MORVEX"_s << false;
    QTest::newRow("two dots alone") << u".."_s << false;
    QTest::newRow("backslash") << u"..\\x"_s << false;
    QTest::newRow("backslash without dots") << u"Logs\\x"_s << false;
    QTest::newRow("absolute path") << u"/etc/passwd"_s << false;
    QTest::newRow("drive") << u"C:x"_s << false;
}

void TestTunnelCommands::logNames()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QCOMPARE(tunnel::acceptableLogName(name), accepted);
}

void TestTunnelCommands::documentNumbers()
{
    QTemporaryDir dir;
    QCOMPARE(tunnel::nextFreeDocumentNumber(dir.path(), u"ettik"_s), 0);
    for (const QString &name : {u"ettik0.pdf"_s, u"ettik1.pdf"_s, u"ettik3.pdf"_s, u"ls-2.pdf"_s}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(tunnel::nextFreeDocumentNumber(dir.path(), u"ettik"_s), 2);
    QCOMPARE(tunnel::nextFreeDocumentNumber(dir.path(), u"ls-"_s), 0);
}

void TestTunnelCommands::documentAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("https") << u"https://acme.morvex.de/admin/?do=x&id=1"_s << true;
    QTest::newRow("http") << u"http://acme.morvex.de/l.pdf"_s << true;
    QTest::newRow("local file") << u"file:///etc/passwd"_s << false;
    QTest::newRow("no scheme") << u"acme.morvex.de/l.pdf"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestTunnelCommands::documentAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, accepted);
    QCOMPARE(tunnel::acceptableDocumentAddress(address), accepted);
}

void TestTunnelCommands::lockedBarcodes()
{
    QStringList locked;
    QCOMPARE(realtime::lockBarcode(locked, u"abc1"_s), realtime::Lock::Locked);
    QCOMPARE(realtime::lockBarcode(locked, u"ABC1"_s), realtime::Lock::AlreadyLocked);
    QCOMPARE(realtime::lockBarcode(locked, QString()), realtime::Lock::Locked);
    QCOMPARE(locked, (QStringList{u"abc1"_s, QString()}));

    // Full: the 100th entry makes room, the first 99 stay locked and the new barcode becomes the 100th.
    locked.clear();
    for (int i = 1; i <= 100; ++i)
        locked << u"B"_s + QString::number(i);
    QCOMPARE(realtime::lockBarcode(locked, u"NEW"_s), realtime::Lock::Locked);
    QCOMPARE(locked.size(), 100);
    QCOMPARE(locked.at(98), u"B99"_s);
    QCOMPARE(locked.at(99), u"NEW"_s);
    QCOMPARE(realtime::lockBarcode(locked, u"b1"_s), realtime::Lock::AlreadyLocked);
}

void TestTunnelCommands::weightMessage()
{
    QCOMPARE(realtime::weightMessage(u"A-1"_s, u"2,5"_s, false), u"set_gewicht A-1 2,5"_s);
    QCOMPARE(realtime::weightMessage(u" A "_s, QString(), true), u"set_gewicht  A   1"_s);
}

QTEST_GUILESS_MAIN(TestTunnelCommands)
#include "tst_tunnel_commands.moc"
