/*
 * Checks an INI reader and writer on real files, byte for byte where the layout matters. init
 * gives each test and data row an empty folder and a path in it; the tests put raw bytes there,
 * let IniFile or rewriteIniValue work on them, and read the bytes back without going through the
 * tested code. Values are also read through a second IniFile, so that they must come from the
 * disk. The failure tests make saving impossible and expect the old file to be unchanged.
 */
#include "services/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// Opens without the Text flag, so CR LF and zero bytes reach the disk as given on every platform.
// The file is closed on return, and a reader made afterwards finds all of it.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, so a comparison with expected content fails rather
// than stopping the test.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds the form in which save reports a failure: the absolute path with the platform's
// separators.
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
    void damagedBytesNameTheirKeys_data();
    void damagedBytesNameTheirKeys();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestSettingsFile::init()
{
    // The assignment destroys the previous QTemporaryDir, which deletes its folder and whatever
    // the last row left in it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Only the path is set; the file does not exist until a test or a save creates it.
    m_path = m_dir->filePath(u"MORVEX.ini"_s);
}

void TestSettingsFile::readString_data()
{
    // Keeps a missing file apart from an existing one without content.
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    const QByteArray config = QByteArrayLiteral("[Config]\r\nSingleInstance=0\r\n");
    QTest::newRow("same spelling") << true << config << u"Config"_s << u"SingleInstance"_s << u"0"_s;
    QTest::newRow("section asked in capitals") << true << config << u"CONFIG"_s << u"SingleInstance"_s << u"0"_s;
    QTest::newRow("section stored in capitals") << true << QByteArrayLiteral("[CONFIG]\r\nSingleInstance=0\r\n")
                                                << u"Config"_s << u"SingleInstance"_s << u"0"_s;
    QTest::newRow("key asked in lower case") << true << config << u"Config"_s << u"singleinstance"_s << u"0"_s;
    QTest::newRow("missing key gives default") << true << config << u"Config"_s << u"Autostart"_s << u"default"_s;
    QTest::newRow("missing section gives default")
        << true << config << u"DATEV"_s << u"SingleInstance"_s << u"default"_s;
    QTest::newRow("missing file gives default")
        << false << QByteArray() << u"Config"_s << u"SingleInstance"_s << u"default"_s;
    // The test asks with "default" as fallback, so an empty result shows that the key was found.
    QTest::newRow("empty value is not the default")
        << true << QByteArrayLiteral("[A]\r\nk=\r\n") << u"A"_s << u"k"_s << QString();
    QTest::newRow("quoted value loses its quotes")
        << true << QByteArrayLiteral("[A]\r\nk=\"abc\"\r\n") << u"A"_s << u"k"_s << u"abc"_s;
    QTest::newRow("quotes keep inner blanks")
        << true << QByteArrayLiteral("[A]\r\nk=\" a b \"\r\n") << u"A"_s << u"k"_s << u" a b "_s;
    QTest::newRow("blanks around key and value dropped")
        << true << QByteArrayLiteral("[A]\r\n k  =  a b  \r\n") << u"A"_s << u"k"_s << u"a b"_s;
    // The value starts after the first equals sign and runs to the line end; the second equals
    // sign, semicolon, backslash and hash are plain text.
    QTest::newRow("no comment or escape inside a value")
        << true << QByteArrayLiteral("[A]\r\nk=a;b\\c=d #e\r\n") << u"A"_s << u"k"_s << u"a;b\\c=d #e"_s;
    // The same key stands in both sections, so "w" shows that the search stays within the section
    // asked for.
    QTest::newRow("LF line ends") << true << QByteArrayLiteral("[A]\nk=v\n[B]\nk=w\n") << u"B"_s << u"k"_s << u"w"_s;
    // toLocal8Bit writes the umlauts in the system's 8-bit encoding, so the bytes in the file fit
    // the machine the test runs on.
    QTest::newRow("8-bit umlauts") << true
                                   << QByteArray(QByteArrayLiteral("[Zugangsdaten]\r\nBenutzername=")
                                                 + u"Jürgen Weiß"_s.toLocal8Bit())
                                   << u"Zugangsdaten"_s << u"Benutzername"_s << u"Jürgen Weiß"_s;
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
    QCOMPARE(ini.readString(section, key, u"default"_s), expected);
}

void TestSettingsFile::readBool_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("def");
    QTest::addColumn<bool>("expected");

    // The stated return type makes the sum a QByteArray even where QStringBuilder lets + return an
    // expression that refers to temporaries.
    const auto stored = [](const char *value) -> QByteArray {
        return QByteArrayLiteral("[Einstellungen]\r\nAutostart=") + QByteArray(value) + QByteArrayLiteral("\r\n");
    };
    // In the rows for on and off the default is the opposite of the expected result, so a value
    // that is not found cannot pass unnoticed.
    QTest::newRow("1 is on") << stored("1") << false << true;
    QTest::newRow("0 is off") << stored("0") << true << false;
    QTest::newRow("2 is on") << stored("2") << false << true;
    QTest::newRow("0x1 is on") << stored("0x1") << false << true;
    // This row and the next store the same word with opposite defaults: text that is not a number
    // is ignored and the default decides.
    QTest::newRow("true gives default off") << stored("true") << false << false;
    QTest::newRow("true gives default on") << stored("true") << true << true;
    QTest::newRow("empty gives default on") << stored("") << true << true;
    QTest::newRow("empty gives default off") << stored("") << false << false;
    QTest::newRow("missing gives default on") << QByteArrayLiteral("[Einstellungen]\r\nSuffix=0\r\n") << true << true;
    QTest::newRow("missing gives default off")
        << QByteArrayLiteral("[Einstellungen]\r\nSuffix=1\r\n") << false << false;
    // The default is true and the stored 0 gives false, which shows that the key was matched
    // despite its spelling.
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
    QCOMPARE(ini.readBool(u"Einstellungen"_s, u"Autostart"_s, def), expected);
}

void TestSettingsFile::longValuesAreTruncated_data()
{
    QTest::addColumn<int>("storedLength");
    QTest::addColumn<int>("readLength");

    QTest::newRow("shorter than the limit") << 2046 << 2046;
    // 2047 characters is the longest value that is read whole; the rows on both sides of it fix
    // the limit exactly.
    QTest::newRow("exactly the limit") << 2047 << 2047;
    QTest::newRow("one above the limit") << 2048 << 2047;
    QTest::newRow("far above the limit") << 5000 << 2047;
}

void TestSettingsFile::longValuesAreTruncated()
{
    QFETCH(int, storedLength);
    QFETCH(int, readLength);

    QByteArray value;
    // The running alphabet shows which end was cut: of 2048 characters the first 2047 begin with
    // "a", the last 2047 with "b".
    for (int i = 0; i < storedLength; ++i)
        value.append(static_cast<char>('a' + i % 26));
    QVERIFY(writeBytes(m_path,
                       QByteArrayLiteral("[Einstellungen]\r\nSchluesselwoerter=") + value + QByteArrayLiteral("\r\n")));

    const IniFile ini(m_path);
    const QString read = ini.readString(u"Einstellungen"_s, u"Schluesselwoerter"_s, QString());
    QCOMPARE(read, QString::fromLatin1(value.left(readLength)));
}

void TestSettingsFile::saveLayout_data()
{
    QTest::addColumn<QByteArray>("initial");
    // Triples of section, key, value, written in this order.
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QByteArray>("expected");

    // k4 is written after section B was begun but still goes to the end of section A. Two blank
    // lines separate the sections.
    QTest::newRow("new file in write order")
        << QByteArray() << QStringList{u"A"_s, u"k1"_s, u"v1"_s, u"A"_s, u"k2"_s, u"v2"_s,
                                       u"B"_s, u"k3"_s, u"v3"_s, u"A"_s, u"k4"_s, u"v4"_s}
        << QByteArrayLiteral("[A]\r\nk1=v1\r\nk2=v2\r\nk4=v4\r\n\r\n\r\n[B]\r\nk3=v3\r\n");
    QTest::newRow("section in capitals joins the existing one")
        << QByteArrayLiteral("[Config]\r\nSingleInstance=1\r\n")
        << QStringList{u"CONFIG"_s, u"SingleInstance"_s, u"0"_s}
        << QByteArrayLiteral("[Config]\r\nSingleInstance=0\r\n");
    // The stored spelling wins for section and key; the names used in the write serve only to find
    // them.
    QTest::newRow("key in other case keeps its spelling") << QByteArrayLiteral("[Config]\r\nSingleInstance=1\r\n")
                                                          << QStringList{u"config"_s, u"SINGLEINSTANCE"_s, u"0"_s}
                                                          << QByteArrayLiteral("[Config]\r\nSingleInstance=0\r\n");
    // Datev finds [DATEV], x overwrites X in its old place, and the new key Z goes behind Y. The
    // single blank line between the sections becomes two on saving.
    QTest::newRow("existing keys keep their place")
        << QByteArrayLiteral("[Drucker]\r\nX=1\r\nY=2\r\n\r\n[DATEV]\r\nactive=0\r\n")
        << QStringList{u"Datev"_s, u"active"_s, u"1"_s, u"drucker"_s, u"Z"_s, u"3"_s, u"Drucker"_s, u"x"_s, u"7"_s}
        << QByteArrayLiteral("[Drucker]\r\nX=7\r\nY=2\r\nZ=3\r\n\r\n\r\n[DATEV]\r\nactive=1\r\n");
    // No writes are made here: saving alone brings the line ends into the standard form.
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

    // An empty start means that there is no file at all, not a file of zero length.
    if (!initial.isEmpty())
        QVERIFY(writeBytes(m_path, initial));
    IniFile ini(m_path);
    // Each write uses three entries; an incomplete triple ends the test here, before at() would
    // run past the list.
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
    // Mixed line ends, a comment, a key of the same name in another section and a section name in
    // capitals: all this has to come through byte for byte, unlike with IniFile::save, which puts
    // the line ends into one form.
    const QByteArray layout = "; Kommentar\r\n[Config]\nPasswort=nicht hier\n\n[ZUGANGSDATEN]\r\nBenutzername=a\r\n";
    QTest::newRow("only the value changes") << layout + "Passwort=terces\r\nSSL=1\r\n"
                                            << layout + "Passwort=NEU\r\nSSL=1\r\n";
    // Everything up to and including the equals sign stays, with its blank before it; the blank
    // behind it goes with the old value. The last line still gets no line end.
    QTest::newRow("key in other case, blanks around it")
        << QByteArray("[Zugangsdaten]\npasswort = terces\nX=1") << QByteArray("[Zugangsdaten]\npasswort =NEU\nX=1");
    QTest::newRow("last line without line end")
        << QByteArray("[Zugangsdaten]\r\nPasswort=terces") << QByteArray("[Zugangsdaten]\r\nPasswort=NEU");
    // The key exists, but not in the section asked for, so the call must fail and leave the file
    // alone.
    QTest::newRow("key only in another section") << QByteArray("[Config]\r\nPasswort=x\r\n") << QByteArray();
}

void TestSettingsFile::rewriteOneValue()
{
    QFETCH(QByteArray, initial);
    QFETCH(QByteArray, expected);
    QVERIFY(writeBytes(m_path, initial));
    QString error;
    // The empty expected content stands for failure. Return value, file and error text must agree:
    // true with the new bytes and no error, or false with the old bytes and an error.
    QCOMPARE(rewriteIniValue(m_path, u"Zugangsdaten"_s, u"Passwort"_s, u"NEU"_s, &error), !expected.isEmpty());
    QCOMPARE(readBytes(m_path), expected.isEmpty() ? initial : expected);
    QCOMPARE(error.isEmpty(), !expected.isEmpty());
}

void TestSettingsFile::typedWrites()
{
    IniFile ini(m_path);
    // There is no file yet, so the keys appear in the order of these calls. Numbers are written in
    // decimal with their sign, booleans as 1 or 0.
    ini.writeInteger(u"Einstellungen"_s, u"echtzeit_port"_s, 8080);
    ini.writeInteger(u"Einstellungen"_s, u"move_x"_s, -5);
    ini.writeBool(u"Einstellungen"_s, u"Autostart"_s, true);
    ini.writeBool(u"Einstellungen"_s, u"Suffix"_s, false);
    // The error pointer may be left out.
    QVERIFY(ini.save());

    QCOMPARE(readBytes(m_path),
             QByteArrayLiteral("[Einstellungen]\r\nechtzeit_port=8080\r\nmove_x=-5\r\nAutostart=1\r\nSuffix=0\r\n"));
}

void TestSettingsFile::umlautsRoundTrip()
{
    const QString user = u"Jürgen Größe"_s;
    const QString folder = u"C:\\Büro\\Übergabe"_s;
    {
        // This object ends with the block, so the values read further down cannot come from its
        // memory.
        IniFile ini(m_path);
        ini.writeString(u"Zugangsdaten"_s, u"Benutzername"_s, user);
        ini.writeString(u"HermesClient"_s, u"HermesPfad"_s, folder);
        QVERIFY(ini.save());
    }

    // On disk: the 8-bit code page, no byte-order mark, CR LF.
    const QByteArray expected = QByteArrayLiteral("[Zugangsdaten]\r\nBenutzername=") + user.toLocal8Bit()
        + QByteArrayLiteral("\r\n\r\n\r\n[HermesClient]\r\nHermesPfad=") + folder.toLocal8Bit()
        + QByteArrayLiteral("\r\n");
    QCOMPARE(readBytes(m_path), expected);

    const IniFile reread(m_path);
    QCOMPARE(reread.readString(u"Zugangsdaten"_s, u"Benutzername"_s, QString()), user);
    QCOMPARE(reread.readString(u"HermesClient"_s, u"HermesPfad"_s, QString()), folder);
}

void TestSettingsFile::valuesSurviveUnchanged_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("semicolon") << u"a;b"_s << QByteArrayLiteral("k=a;b");
    // The doubled backslashes exist only in the C++ source; the file holds single ones, and the
    // one at the end does not join the next line.
    QTest::newRow("backslashes") << u"C:\\Programme\\Morvex\\"_s << QByteArrayLiteral("k=C:\\Programme\\Morvex\\");
    QTest::newRow("equals sign") << u"x=y"_s << QByteArrayLiteral("k=x=y");
    QTest::newRow("hash and percent") << u"#1 %TEMP%"_s << QByteArrayLiteral("k=#1 %TEMP%");
    QTest::newRow("comma list") << u"DE,AT, CH"_s << QByteArrayLiteral("k=DE,AT, CH");
    // Blanks at the ends of a value are dropped on reading, so such a value is written in quotes.
    // The blank inside the comma list above needs none.
    QTest::newRow("leading blank is quoted") << u" a"_s << QByteArrayLiteral("k=\" a\"");
    QTest::newRow("trailing blank is quoted") << u"a "_s << QByteArrayLiteral("k=\"a \"");
    QTest::newRow("empty") << QString() << QByteArrayLiteral("k=");
}

void TestSettingsFile::valuesSurviveUnchanged()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, line);

    {
        IniFile ini(m_path);
        ini.writeString(u"A"_s, u"k"_s, value);
        QVERIFY(ini.save());
    }
    QCOMPARE(readBytes(m_path), QByteArrayLiteral("[A]\r\n") + line + QByteArrayLiteral("\r\n"));

    const IniFile reread(m_path);
    // The fallback "missing" differs from every value in the table, so the empty row passes only
    // if the key is really found.
    QCOMPARE(reread.readString(u"A"_s, u"k"_s, u"missing"_s), value);
}

void TestSettingsFile::saveToUnwritablePlaceFails_data()
{
    QTest::addColumn<QString>("relativePath");

    // Both hold for every user, root included, unlike folder permissions.
    QTest::newRow("parent is a regular file") << u"blocker/MORVEX.ini"_s;
    QTest::newRow("parent folder missing") << u"missing/MORVEX.ini"_s;
}

void TestSettingsFile::saveToUnwritablePlaceFails()
{
    QFETCH(QString, relativePath);

    // Written for both rows, though only the first path leads through it: a file cannot serve as a
    // folder.
    QVERIFY(writeBytes(m_dir->filePath(u"blocker"_s), QByteArrayLiteral("not a folder")));
    const QString path = m_dir->filePath(relativePath);

    IniFile ini(path);
    ini.writeString(u"A"_s, u"k"_s, u"v"_s);
    QString error;
    QVERIFY(!ini.save(&error));
    // The error text is the path of the settings file and nothing more; callers have to add any
    // wording themselves.
    QCOMPARE(error, nativeAbsolute(path));
    QVERIFY(!QFileInfo::exists(path));
}

void TestSettingsFile::saveIntoReadOnlyFolderKeepsOldFile()
{
#ifdef Q_OS_UNIX
    const QByteArray old = QByteArrayLiteral("[Zugangsdaten]\r\nBenutzername=alt\r\n");
    QVERIFY(writeBytes(m_path, old));
    const QString folder = m_dir->path();
    // Without the write right no file can be created or replaced in the folder, while those in it
    // can still be read.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    // access asks the system whether this user may write. Root may despite the mode, and then the
    // save would succeed and prove nothing.
    const bool permissionsBind = ::access(QFile::encodeName(folder).constData(), W_OK) != 0;
    if (!permissionsBind) {
        // The write right has to come back on this way out too, or the temporary folder could not
        // be cleared.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QSKIP("Folder permissions do not bind this user (root); failingWriteKeepsOldFile covers the kept file.");
    }

    IniFile ini(m_path);
    ini.writeString(u"Zugangsdaten"_s, u"Benutzername"_s, u"neu"_s);
    QString error;
    // The result is kept for later because a failing QVERIFY returns at once and would leave the
    // folder read-only.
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
    // Longer than the 16 bytes allowed below, as is the changed content, so the save cannot fit
    // under the limit.
    const QByteArray old = QByteArrayLiteral("[Zugangsdaten]\r\nBenutzername=alt\r\nInstanzname=lager\r\n");
    QVERIFY(writeBytes(m_path, old));

    IniFile ini(m_path);
    ini.writeString(u"Zugangsdaten"_s, u"Benutzername"_s, u"ein neuer Name"_s);

    // A file size limit makes the write of the new file fail halfway, as a full disk would;
    // unlike permissions it binds root as well.
    rlimit previous{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit tiny = previous;
    // Only the soft limit is lowered. The hard limit stays, since a process without special rights
    // could not raise it again.
    tiny.rlim_cur = 16;
    // By default SIGXFSZ ends the process. With the signal ignored, the write that crosses the
    // limit returns an error which save can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    QString error;
    // Nothing is checked until limit and signal handler are restored; the limit holds for the
    // whole process and would also hit later writes to files, test logs included.
    const bool saved = ini.save(&error);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!saved);
    QCOMPARE(error, nativeAbsolute(m_path));
    QCOMPARE(readBytes(m_path), old);
    // No half-written temporary file is left beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"MORVEX.ini"_s});
#else
    QSKIP("The file size limit is a Unix facility.");
#endif
}

void TestSettingsFile::damagedBytesNameTheirKeys_data()
{
    QTest::addColumn<QByteArray>("content");
    // Keys are named as "Section/key", in the order of the file. This column is for keys hit by
    // zero bytes, the next for values whose bytes cannot be decoded.
    QTest::addColumn<QStringList>("lost");
    QTest::addColumn<QStringList>("undecodable");
    QTest::addColumn<QStringList>("read"); // "Section/key=value" the reader still takes

    // Built by length, because a zero byte in a string literal would end the text when it is
    // appended.
    const QByteArray zero(1, '\0');
    // Every row begins with this intact part, which the check below reads to see that damage
    // further down leaves it alone.
    const QByteArray head = QByteArrayLiteral("[A]\r\na=1\r\n");
    QTest::newRow("whole file") << QByteArray(head + "b=2\r\n[B]\r\nc=3\r\n") << QStringList() << QStringList()
                                << QStringList{u"A/b=2"_s, u"B/c=3"_s};
    // No key is on the damaged line, so nothing is reported and the following section reads as
    // usual.
    QTest::newRow("zero byte on a line of its own")
        << QByteArray(head + "b=2\r\n" + zero + "\r\n[B]\r\nc=3\r\nd=4\r\n") << QStringList() << QStringList()
        << QStringList{u"A/b=2"_s, u"B/c=3"_s, u"B/d=4"_s};
    // Only b is given up; c on the next line still belongs to section A.
    QTest::newRow("zero byte inside a value") << QByteArray(head + "b=2" + zero + "9\r\nc=3\r\n")
                                              << QStringList{u"A/b"_s} << QStringList() << QStringList{u"A/c=3"_s};
    // The line of c is intact, but its section line is not, so c counts as lost, and B is named
    // without the zero byte. Reading recovers at the next section line.
    QTest::newRow("zero byte in a section line") << QByteArray(head + "[B" + zero + "]\r\nc=3\r\n[C]\r\nd=4\r\n")
                                                 << QStringList{u"B/c"_s} << QStringList() << QStringList{u"C/d=4"_s};
    // The byte FC would be an umlaut in Latin-1, but in UTF-8 it is invalid, as are FF and FE. The
    // key d in the same section is still read.
    QTest::newRow("bytes that are no text")
        << QByteArray(head + "b=J\xfcrgen\r\n[B]\r\nc=\xff\xfe\r\nd=fine\r\n") << QStringList()
        << QStringList{u"A/b"_s, u"B/c"_s} << QStringList{u"B/d=fine"_s};
    // The line has an equals sign and undecodable bytes, but the leading semicolon keeps it from
    // being taken for a key.
    QTest::newRow("comment lines do not count")
        << QByteArray(head + ";\xff=\xff\r\n") << QStringList() << QStringList() << QStringList();
}

void TestSettingsFile::damagedBytesNameTheirKeys()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, lost);
    QFETCH(QStringList, undecodable);
    QFETCH(QStringList, read);

    QVERIFY(writeBytes(m_path, content));
    IniFile ini(m_path);
    QCOMPARE(ini.damage().lost, lost);
    QCOMPARE(ini.damage().undecodable, undecodable);
    // Used twice, on the damaged file and on the saved one, so both must give the same values. A
    // failing QCOMPARE leaves only the lambda, but the test is still marked as failed.
    const auto check = [&read](const IniFile &file) {
        QCOMPARE(file.readString(u"A"_s, u"a"_s, u"default"_s), u"1"_s);
        for (const QString &entry : read) {
            const qsizetype slash = entry.indexOf(u'/');
            const qsizetype equals = entry.indexOf(u'=');
            // For "B/c=3" the slash is at 1 and the equals sign at 3: section "B", then 3 - 1 - 1
            // = 1 character for the key "c", and the rest "3" as the value.
            QCOMPARE(file.readString(entry.left(slash), entry.mid(slash + 1, equals - slash - 1), u"default"_s),
                     entry.mid(equals + 1));
        }
    };
    check(ini);
    // A key under a damaged section line is not taken for a key of the section before it.
    QCOMPARE(ini.readString(u"A"_s, u"c"_s, u"default"_s),
             qstrcmp(QTest::currentDataTag(), "zero byte inside a value") == 0 ? u"3"_s : u"default"_s);
    // A save keeps everything the reader took; the zero bytes are gone from the file.
    ini.writeString(u"A"_s, u"a"_s, u"1"_s);
    QVERIFY(ini.save());
    QVERIFY(!readBytes(m_path).contains('\0'));
    // A new object reads the saved file, so the values are those that reached the disk.
    check(IniFile(m_path));
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settings_file.moc"
