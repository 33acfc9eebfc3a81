#include "app/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString nativeAbsolute(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

} // namespace

class TestSettingsFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void readString_data();
    void readString();
    void readBool_data();
    void readBool();
    void longValuesAreTruncated_data();
    void longValuesAreTruncated();

    void saveLayout_data();
    void saveLayout();
    void typedWrites();
    void umlautsRoundTrip();
    void valuesSurviveUnchanged_data();
    void valuesSurviveUnchanged();

    void saveToUnwritablePlaceFails_data();
    void saveToUnwritablePlaceFails();
    void saveIntoReadOnlyFolderKeepsOldFile();
    void failingWriteKeepsOldFile();
    void rewriteOneValue_data();
    void rewriteOneValue();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestSettingsFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("MORVEX.ini"));
}

void TestSettingsFile::readString_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    const QByteArray config = QByteArrayLiteral("[Config]\r\nSingleInstance=0\r\n");
    QTest::newRow("same spelling") << true << config << QStringLiteral("Config") << QStringLiteral("SingleInstance")
                                   << QStringLiteral("0");
    QTest::newRow("section asked in capitals")
        << true << config << QStringLiteral("CONFIG") << QStringLiteral("SingleInstance") << QStringLiteral("0");
    QTest::newRow("section stored in capitals")
        << true << QByteArrayLiteral("[CONFIG]\r\nSingleInstance=0\r\n") << QStringLiteral("Config")
        << QStringLiteral("SingleInstance") << QStringLiteral("0");
    QTest::newRow("key asked in lower case")
        << true << config << QStringLiteral("Config") << QStringLiteral("singleinstance") << QStringLiteral("0");
    QTest::newRow("missing key gives default")
        << true << config << QStringLiteral("Config") << QStringLiteral("Autostart") << QStringLiteral("default");
    QTest::newRow("missing section gives default")
        << true << config << QStringLiteral("DATEV") << QStringLiteral("SingleInstance") << QStringLiteral("default");
    QTest::newRow("missing file gives default") << false << QByteArray() << QStringLiteral("Config")
                                                << QStringLiteral("SingleInstance") << QStringLiteral("default");
    QTest::newRow("empty value is not the default")
        << true << QByteArrayLiteral("[A]\r\nk=\r\n") << QStringLiteral("A") << QStringLiteral("k") << QString();
    QTest::newRow("quoted value loses its quotes")
        << true << QByteArrayLiteral("[A]\r\nk=\"abc\"\r\n") << QStringLiteral("A") << QStringLiteral("k")
        << QStringLiteral("abc");
    QTest::newRow("quotes keep inner blanks") << true << QByteArrayLiteral("[A]\r\nk=\" a b \"\r\n")
                                              << QStringLiteral("A") << QStringLiteral("k") << QStringLiteral(" a b ");
    QTest::newRow("blanks around key and value dropped")
        << true << QByteArrayLiteral("[A]\r\n k  =  a b  \r\n") << QStringLiteral("A") << QStringLiteral("k")
        << QStringLiteral("a b");
    QTest::newRow("no comment or escape inside a value")
        << true << QByteArrayLiteral("[A]\r\nk=a;b\\c=d #e\r\n") << QStringLiteral("A") << QStringLiteral("k")
        << QStringLiteral("a;b\\c=d #e");
    QTest::newRow("LF line ends") << true << QByteArrayLiteral("[A]\nk=v\n[B]\nk=w\n") << QStringLiteral("B")
                                  << QStringLiteral("k") << QStringLiteral("w");
    QTest::newRow("8-bit umlauts") << true
                                   << QByteArray(QByteArrayLiteral("[Zugangsdaten]\r\nBenutzername=")
                                          + QStringLiteral("Jürgen Weiß").toLocal8Bit())
                                   << QStringLiteral("Zugangsdaten") << QStringLiteral("Benutzername")
                                   << QStringLiteral("Jürgen Weiß");
}

void TestSettingsFile::readString()
{
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    if (fileExists)
        QVERIFY(writeBytes(m_path, content));
    const IniFile ini(m_path);
    QCOMPARE(ini.readString(section, key, QStringLiteral("default")), expected);
}

void TestSettingsFile::readBool_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("def");
    QTest::addColumn<bool>("expected");

    const auto stored = [](const char *value) -> QByteArray {
        return QByteArrayLiteral("[Einstellungen]\r\nAutostart=") + QByteArray(value) + QByteArrayLiteral("\r\n");
    };
    QTest::newRow("1 is on") << stored("1") << false << true;
    QTest::newRow("0 is off") << stored("0") << true << false;
    QTest::newRow("2 is on") << stored("2") << false << true;
    QTest::newRow("0x1 is on") << stored("0x1") << false << true;
    QTest::newRow("true gives default off") << stored("true") << false << false;
    QTest::newRow("true gives default on") << stored("true") << true << true;
    QTest::newRow("empty gives default on") << stored("") << true << true;
    QTest::newRow("empty gives default off") << stored("") << false << false;
    QTest::newRow("missing gives default on") << QByteArrayLiteral("[Einstellungen]\r\nSuffix=0\r\n") << true << true;
    QTest::newRow("missing gives default off")
        << QByteArrayLiteral("[Einstellungen]\r\nSuffix=1\r\n") << false << false;
    QTest::newRow("section and key in other case")
        << QByteArrayLiteral("[EINSTELLUNGEN]\r\nautostart=0\r\n") << true << false;
}

void TestSettingsFile::readBool()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, def);
    QFETCH(bool, expected);

    QVERIFY(writeBytes(m_path, content));
    const IniFile ini(m_path);
    QCOMPARE(ini.readBool(QStringLiteral("Einstellungen"), QStringLiteral("Autostart"), def), expected);
}

void TestSettingsFile::longValuesAreTruncated_data()
{
    QTest::addColumn<int>("storedLength");
    QTest::addColumn<int>("readLength");

    QTest::newRow("shorter than the limit") << 2046 << 2046;
    QTest::newRow("exactly the limit") << 2047 << 2047;
    QTest::newRow("one above the limit") << 2048 << 2047;
    QTest::newRow("far above the limit") << 5000 << 2047;
}

void TestSettingsFile::longValuesAreTruncated()
{
    QFETCH(int, storedLength);
    QFETCH(int, readLength);

    QByteArray value;
    for (int i = 0; i < storedLength; ++i)
        value.append(static_cast<char>('a' + i % 26));
    QVERIFY(writeBytes(
        m_path, QByteArrayLiteral("[Einstellungen]\r\nSchluesselwoerter=") + value + QByteArrayLiteral("\r\n")));

    const IniFile ini(m_path);
    const QString read
        = ini.readString(QStringLiteral("Einstellungen"), QStringLiteral("Schluesselwoerter"), QString());
    QCOMPARE(read, QString::fromLatin1(value.left(readLength)));
}

void TestSettingsFile::saveLayout_data()
{
    QTest::addColumn<QByteArray>("initial");
    // Triples of section, key, value, written in this order.
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("new file in write order")
        << QByteArray()
        << QStringList { QStringLiteral("A"), QStringLiteral("k1"), QStringLiteral("v1"), QStringLiteral("A"),
               QStringLiteral("k2"), QStringLiteral("v2"), QStringLiteral("B"), QStringLiteral("k3"),
               QStringLiteral("v3"), QStringLiteral("A"), QStringLiteral("k4"), QStringLiteral("v4") }
        << QByteArrayLiteral("[A]\r\nk1=v1\r\nk2=v2\r\nk4=v4\r\n\r\n\r\n[B]\r\nk3=v3\r\n");
    QTest::newRow("section in capitals joins the existing one")
        << QByteArrayLiteral("[Config]\r\nSingleInstance=1\r\n")
        << QStringList { QStringLiteral("CONFIG"), QStringLiteral("SingleInstance"), QStringLiteral("0") }
        << QByteArrayLiteral("[Config]\r\nSingleInstance=0\r\n");
    QTest::newRow("key in other case keeps its spelling")
        << QByteArrayLiteral("[Config]\r\nSingleInstance=1\r\n")
        << QStringList { QStringLiteral("config"), QStringLiteral("SINGLEINSTANCE"), QStringLiteral("0") }
        << QByteArrayLiteral("[Config]\r\nSingleInstance=0\r\n");
    QTest::newRow("existing keys keep their place")
        << QByteArrayLiteral("[Drucker]\r\nX=1\r\nY=2\r\n\r\n[DATEV]\r\nactive=0\r\n")
        << QStringList { QStringLiteral("Datev"), QStringLiteral("active"), QStringLiteral("1"),
               QStringLiteral("drucker"), QStringLiteral("Z"), QStringLiteral("3"), QStringLiteral("Drucker"),
               QStringLiteral("x"), QStringLiteral("7") }
        << QByteArrayLiteral("[Drucker]\r\nX=7\r\nY=2\r\nZ=3\r\n\r\n\r\n[DATEV]\r\nactive=1\r\n");
    QTest::newRow("LF file is rewritten with CR LF")
        << QByteArrayLiteral("[A]\nk=v\n") << QStringList() << QByteArrayLiteral("[A]\r\nk=v\r\n");
    QTest::newRow("blanks around the equals sign are not written back")
        << QByteArrayLiteral("[A]\r\nk = v\r\n") << QStringList() << QByteArrayLiteral("[A]\r\nk=v\r\n");
}

void TestSettingsFile::saveLayout()
{
    QFETCH(QByteArray, initial);
    QFETCH(QStringList, writes);
    QFETCH(QByteArray, expected);

    if (!initial.isEmpty())
        QVERIFY(writeBytes(m_path, initial));
    IniFile ini(m_path);
    QCOMPARE(writes.size() % 3, 0);
    for (qsizetype i = 0; i < writes.size(); i += 3)
        ini.writeString(writes.at(i), writes.at(i + 1), writes.at(i + 2));

    QString error;
    QVERIFY(ini.save(&error));
    QCOMPARE(readBytes(m_path), expected);
}

void TestSettingsFile::rewriteOneValue_data()
{
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<QByteArray>("expected"); // empty: the key is missing, the file stays
    const QByteArray layout = "; Kommentar\r\n[Config]\nPasswort=nicht hier\n\n[ZUGANGSDATEN]\r\nBenutzername=a\r\n";
    QTest::newRow("only the value changes")
        << layout + "Passwort=terces\r\nSSL=1\r\n"
        << layout + "Passwort=NEU\r\nSSL=1\r\n";
    QTest::newRow("key in other case, blanks around it")
        << QByteArray("[Zugangsdaten]\npasswort = terces\nX=1") << QByteArray("[Zugangsdaten]\npasswort =NEU\nX=1");
    QTest::newRow("last line without line end")
        << QByteArray("[Zugangsdaten]\r\nPasswort=terces") << QByteArray("[Zugangsdaten]\r\nPasswort=NEU");
    QTest::newRow("key only in another section") << QByteArray("[Config]\r\nPasswort=x\r\n") << QByteArray();
}

void TestSettingsFile::rewriteOneValue()
{
    QFETCH(QByteArray, initial);
    QFETCH(QByteArray, expected);
    QVERIFY(writeBytes(m_path, initial));
    QString error;
    QCOMPARE(rewriteIniValue(m_path, QStringLiteral("Zugangsdaten"), QStringLiteral("Passwort"), QStringLiteral("NEU"),
                             &error),
             !expected.isEmpty());
    QCOMPARE(readBytes(m_path), expected.isEmpty() ? initial : expected);
    QCOMPARE(error.isEmpty(), !expected.isEmpty());
}

void TestSettingsFile::typedWrites()
{
    IniFile ini(m_path);
    ini.writeInteger(QStringLiteral("Einstellungen"), QStringLiteral("echtzeit_port"), 8080);
    ini.writeInteger(QStringLiteral("Einstellungen"), QStringLiteral("move_x"), -5);
    ini.writeBool(QStringLiteral("Einstellungen"), QStringLiteral("Autostart"), true);
    ini.writeBool(QStringLiteral("Einstellungen"), QStringLiteral("Suffix"), false);
    QVERIFY(ini.save());

    QCOMPARE(readBytes(m_path),
        QByteArrayLiteral("[Einstellungen]\r\nechtzeit_port=8080\r\nmove_x=-5\r\nAutostart=1\r\nSuffix=0\r\n"));
}

void TestSettingsFile::umlautsRoundTrip()
{
    const QString user = QStringLiteral("Jürgen Größe");
    const QString folder = QStringLiteral("C:\\Büro\\Übergabe");
    {
        IniFile ini(m_path);
        ini.writeString(QStringLiteral("Zugangsdaten"), QStringLiteral("Benutzername"), user);
        ini.writeString(QStringLiteral("HermesClient"), QStringLiteral("HermesPfad"), folder);
        QVERIFY(ini.save());
    }

    // On disk: the 8-bit code page, no byte-order mark, CR LF.
    const QByteArray expected = QByteArrayLiteral("[Zugangsdaten]\r\nBenutzername=") + user.toLocal8Bit()
        + QByteArrayLiteral("\r\n\r\n\r\n[HermesClient]\r\nHermesPfad=") + folder.toLocal8Bit()
        + QByteArrayLiteral("\r\n");
    QCOMPARE(readBytes(m_path), expected);

    const IniFile reread(m_path);
    QCOMPARE(reread.readString(QStringLiteral("Zugangsdaten"), QStringLiteral("Benutzername"), QString()), user);
    QCOMPARE(reread.readString(QStringLiteral("HermesClient"), QStringLiteral("HermesPfad"), QString()), folder);
}

void TestSettingsFile::valuesSurviveUnchanged_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("semicolon") << QStringLiteral("a;b") << QByteArrayLiteral("k=a;b");
    QTest::newRow("backslashes") << QStringLiteral("C:\\Programme\\Morvex\\")
                                 << QByteArrayLiteral("k=C:\\Programme\\Morvex\\");
    QTest::newRow("equals sign") << QStringLiteral("x=y") << QByteArrayLiteral("k=x=y");
    QTest::newRow("hash and percent") << QStringLiteral("#1 %TEMP%") << QByteArrayLiteral("k=#1 %TEMP%");
    QTest::newRow("comma list") << QStringLiteral("DE,AT, CH") << QByteArrayLiteral("k=DE,AT, CH");
    QTest::newRow("leading blank is quoted") << QStringLiteral(" a") << QByteArrayLiteral("k=\" a\"");
    QTest::newRow("trailing blank is quoted") << QStringLiteral("a ") << QByteArrayLiteral("k=\"a \"");
    QTest::newRow("empty") << QString() << QByteArrayLiteral("k=");
}

void TestSettingsFile::valuesSurviveUnchanged()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, line);

    {
        IniFile ini(m_path);
        ini.writeString(QStringLiteral("A"), QStringLiteral("k"), value);
        QVERIFY(ini.save());
    }
    QCOMPARE(readBytes(m_path), QByteArrayLiteral("[A]\r\n") + line + QByteArrayLiteral("\r\n"));

    const IniFile reread(m_path);
    QCOMPARE(reread.readString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("missing")), value);
}

void TestSettingsFile::saveToUnwritablePlaceFails_data()
{
    QTest::addColumn<QString>("relativePath");

    // Both hold for every user, root included, unlike folder permissions.
    QTest::newRow("parent is a regular file") << QStringLiteral("blocker/MORVEX.ini");
    QTest::newRow("parent folder missing") << QStringLiteral("missing/MORVEX.ini");
}

void TestSettingsFile::saveToUnwritablePlaceFails()
{
    QFETCH(QString, relativePath);

    QVERIFY(writeBytes(m_dir->filePath(QStringLiteral("blocker")), QByteArrayLiteral("not a folder")));
    const QString path = m_dir->filePath(relativePath);

    IniFile ini(path);
    ini.writeString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v"));
    QString error;
    QVERIFY(!ini.save(&error));
    QCOMPARE(error, nativeAbsolute(path));
    QVERIFY(!QFileInfo::exists(path));
}

void TestSettingsFile::saveIntoReadOnlyFolderKeepsOldFile()
{
#ifdef Q_OS_UNIX
    const QByteArray old = QByteArrayLiteral("[Zugangsdaten]\r\nBenutzername=alt\r\n");
    QVERIFY(writeBytes(m_path, old));
    const QString folder = m_dir->path();
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    const bool permissionsBind = ::access(QFile::encodeName(folder).constData(), W_OK) != 0;
    if (!permissionsBind) {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QSKIP("Folder permissions do not bind this user (root); failingWriteKeepsOldFile covers the kept file.");
    }

    IniFile ini(m_path);
    ini.writeString(QStringLiteral("Zugangsdaten"), QStringLiteral("Benutzername"), QStringLiteral("neu"));
    QString error;
    const bool saved = ini.save(&error);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QVERIFY(!saved);
    QCOMPARE(error, nativeAbsolute(m_path));
    QCOMPARE(readBytes(m_path), old);
#else
    QSKIP("Folder permissions are tested on Unix.");
#endif
}

void TestSettingsFile::failingWriteKeepsOldFile()
{
#ifdef Q_OS_UNIX
    const QByteArray old = QByteArrayLiteral("[Zugangsdaten]\r\nBenutzername=alt\r\nInstanzname=lager\r\n");
    QVERIFY(writeBytes(m_path, old));

    IniFile ini(m_path);
    ini.writeString(QStringLiteral("Zugangsdaten"), QStringLiteral("Benutzername"), QStringLiteral("ein neuer Name"));

    // A file size limit makes the write of the new file fail halfway, as a full disk would;
    // unlike permissions it binds root as well.
    rlimit previous {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit tiny = previous;
    tiny.rlim_cur = 16;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    QString error;
    const bool saved = ini.save(&error);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!saved);
    QCOMPARE(error, nativeAbsolute(m_path));
    QCOMPARE(readBytes(m_path), old);
    // No half-written temporary file is left beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("MORVEX.ini") });
#else
    QSKIP("The file size limit is a Unix facility.");
#endif
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settings_file.moc"
