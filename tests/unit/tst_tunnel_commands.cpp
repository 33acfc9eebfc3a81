// The tunnel's commands, timer rules, configuration reply, file numbers and the realtime page's locked barcodes.
#include "services/settings_file.h"
#include "tunnel/realtime_weights.h"
#include "tunnel/tunnel_commands.h"
#include "tunnel/tunnel_timing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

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
    void pushedNumbers_data();
    void pushedNumbers();
    void listedNumbers();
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

void TestTunnelCommands::pushedNumbers_data()
{
    // Steps, in order: "push" takes a number and stores its document, "push fails" takes one and stores nothing,
    // "file N" and "dir N" stand for someone else making ettikN.pdf, "delete N" for someone deleting it, "name X"
    // for a file of another name, "link N" for a link to nothing, "list" for the listing at the tunnel's connection,
    // "forget" for the folder made anew (it is emptied first). Before the first step the folder is listed when
    // "listed" is set, else the first push lists it.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QList<int>>("numbers"); // what the pushes take, in order
    // Whether every push takes what the rule (nextFreeDocumentNumber) says at that moment.
    QTest::addColumn<bool>("asTheRule");

    const auto steps = [](const char *text) { return QString::fromLatin1(text).split(u','); };
    QTest::newRow("empty folder") << steps("push,push,push") << true << QList<int>{0, 1, 2} << true;
    QTest::newRow("gaps filled lowest first") << steps("file 0,file 1,file 3,file 7,list,push,push,push,push,push")
                                              << true << QList<int>{2, 4, 5, 6, 8} << true;
    QTest::newRow("first push lists") << steps("file 0,file 2,push,push,push") << false << QList<int>{1, 3, 4} << true;
    QTest::newRow("failed download keeps its number")
        << steps("file 0,list,push fails,push fails,push,push") << true << QList<int>{1, 1, 1, 2} << true;
    QTest::newRow("files made by someone else between pushes")
        << steps("push,file 1,file 2,push,dir 4,push,push") << true << QList<int>{0, 3, 5, 6} << true;
    QTest::newRow("someone else takes the number of a failed download")
        << steps("push fails,file 0,push") << true << QList<int>{0, 1} << true;
    QTest::newRow("files made after the listing")
        << steps("list,file 0,file 1,file 2,push,push") << true << QList<int>{3, 4} << true;
    QTest::newRow("names the rule does not build")
        << steps("name ettik00.pdf,name ettik01.pdf,name ettik1.PDF,name ettik2.pdf.part,name xettik3.pdf,"
                 "name ettik-4.pdf,name ettik65536.pdf,name ls-0.pdf,name ettik+5.pdf,list,push,push,push,push,push,"
                 "push")
        << true << QList<int>{0, 1, 2, 3, 4, 5} << true;
    QTest::newRow("a link to nothing is free, as for the rule")
        << steps("file 0,link 1,list,push,push") << true << QList<int>{1, 2} << true;
    QTest::newRow("folder made anew") << steps("push,push,forget,push") << true << QList<int>{0, 1, 0} << true;
    // A file deleted while the folder stays frees its number only for the next listing.
    QTest::newRow("deleted file, used again after the next listing")
        << steps("push,push,push,delete 1,push,list,push,push") << true << QList<int>{0, 1, 2, 3, 1, 4} << false;
}

void TestTunnelCommands::pushedNumbers()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, listed);
    QFETCH(QList<int>, numbers);
    QFETCH(bool, asTheRule);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path();
    const auto path = [&folder](int n) -> QString { return folder + u"/ettik"_s + QString::number(n) + u".pdf"_s; };
    const auto make = [](const QString &file) {
        QFile made(file);
        return made.open(QIODevice::WriteOnly) && made.write("x") == 1;
    };
    tunnel::DocumentNumbers documents;
    if (listed)
        documents.learn(folder, u"ettik"_s, tunnel::DocumentNumbers::list(folder, u"ettik"_s));
    QList<int> taken;
    for (const QString &step : steps) {
        const QString what = step.section(u' ', 0, 0);
        const QString argument = step.section(u' ', 1);
        if (step.startsWith(u"push")) {
            const int rule = tunnel::nextFreeDocumentNumber(folder, u"ettik"_s);
            const int number = documents.next(folder, u"ettik"_s);
            if (asTheRule)
                QCOMPARE(number, rule);
            // Never a number whose file is there.
            QVERIFY2(number >= 0 && !QFileInfo::exists(path(number)), qPrintable(step));
            taken << number;
            if (step == u"push")
                QVERIFY(make(path(number)));
        } else if (what == u"file") {
            QVERIFY(make(path(argument.toInt())));
        } else if (what == u"dir") {
            QVERIFY(QDir().mkpath(path(argument.toInt())));
        } else if (what == u"delete") {
            QVERIFY(QFile::remove(path(argument.toInt())));
        } else if (what == u"name") {
            QVERIFY(make(folder + u'/' + argument));
        } else if (what == u"link") {
            QVERIFY(QFile::link(folder + u"/nowhere"_s, path(argument.toInt())));
        } else if (what == u"list") {
            documents.learn(folder, u"ettik"_s, tunnel::DocumentNumbers::list(folder, u"ettik"_s));
        } else if (what == u"forget") {
            QVERIFY(QDir(folder).removeRecursively() && QDir().mkpath(folder));
            documents.forget(folder);
        } else {
            QFAIL(qPrintable(u"unknown step "_s + step));
        }
    }
    QCOMPARE(taken, numbers);
}

void TestTunnelCommands::listedNumbers()
{
    // What one listing shows is what the rule asks of each number; 200 files that the listing did not show are
    // found too, and the pushes go on after them without overwriting any.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path();
    const auto make = [&folder](const QString &name) {
        QFile made(folder + u'/' + name);
        return made.open(QIODevice::WriteOnly) && made.write("x") == 1;
    };
    for (const QString &name : {u"ettik0.pdf"_s, u"ettik2.pdf"_s, u"ettik02.pdf"_s, u"ettik3.PDF"_s, u"ls-1.pdf"_s})
        QVERIFY(make(name));
    QVERIFY(QDir().mkpath(folder + u"/ettik5.pdf"_s));
    QVERIFY(QFile::link(folder + u"/nowhere"_s, folder + u"/ettik6.pdf"_s));
    const tunnel::DocumentNumbers::Taken taken = tunnel::DocumentNumbers::list(folder, u"ettik"_s);
    QCOMPARE(taken.size(), size_t(65536));
    for (int n = 0; n < 20; ++n) {
        const bool exists = QFileInfo::exists(folder + u"/ettik"_s + QString::number(n) + u".pdf"_s);
        QVERIFY2(taken.at(static_cast<size_t>(n)) == exists, qPrintable(QString::number(n)));
    }
    QCOMPARE(std::count(taken.begin(), taken.end(), true), 3);
    QCOMPARE(tunnel::DocumentNumbers::list(folder, u"ls-"_s).at(1), true);

    tunnel::DocumentNumbers documents;
    documents.learn(folder, u"ettik"_s, taken);
    for (int n = 7; n < 207; ++n)
        QVERIFY(make(u"ettik"_s + QString::number(n) + u".pdf"_s));
    QCOMPARE(documents.next(folder, u"ettik"_s), 1);
    QVERIFY(make(u"ettik1.pdf"_s));
    QCOMPARE(documents.next(folder, u"ettik"_s), 3);
    QVERIFY(make(u"ettik3.pdf"_s));
    QCOMPARE(documents.next(folder, u"ettik"_s), 4);
    QVERIFY(make(u"ettik4.pdf"_s));
    QCOMPARE(documents.next(folder, u"ettik"_s), 6);
    QVERIFY(QFile::remove(folder + u"/ettik6.pdf"_s) && make(u"ettik6.pdf"_s));
    QCOMPARE(documents.next(folder, u"ettik"_s), 207);
    QCOMPARE(documents.next(folder, u"ettik"_s), tunnel::nextFreeDocumentNumber(folder, u"ettik"_s));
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
