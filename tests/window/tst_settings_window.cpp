// Load, save and reset of the settings file through the main window.
#include "window_fixture.h"

#include "app/settings_table.h"
#include "app/stored_password.h"
#include "server/back_office.h"
#include "services/settings_file.h"
#include "support/test_spooler.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestSettingsWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void loadIntoControls();
    void booleansReadAsIntegers_data();
    void booleansReadAsIntegers();
    void serverEntry_data();
    void serverEntry();
    void olderPasswordReplacedAtSave();
    void unreadablePassword();
    void saveWritesKeys();
    void saveEmptyPortStores8080();
    void saveStopsAtBrokenNumber_data();
    void saveStopsAtBrokenNumber();
    void saveToUnwritableFile();
    void brokenNumberKeepsUnitAndHermesPath_data();
    void brokenNumberKeepsUnitAndHermesPath();
    void partlyLoadedFileKeptWithoutConfirmation();
    void damagedFileKeptWithoutConfirmation();
    void resetRestoresStoredValues();
    void resetStopsAtBrokenRequests();
    void delayChoiceFollowsBox();
    void everyRowRoundTrips_data();
    void everyRowRoundTrips();
    void resetRestoresItsRowsOnly_data();
    void resetRestoresItsRowsOnly();
    void firstSaveWritesKeysInSaveOrder();

private:
    // Saved files and shown values of the table-driven tests: two window starts serve all their rows.
    struct RoundTrips
    {
        // Holds the copies that the three paths below point to. QTemporaryDir removes its folder
        // when destroyed, so the paths are good only as long as this struct lives.
        QTemporaryDir dir;
        QString saved;                     // the distinct values loaded and saved
        QString firstSave;                 // a save into a folder without a settings file
        QString afterReset;                // the distinct values reset into that window, then saved
        QMap<QString, QString> loadedOnly; // rows save does not write: what load put into their targets
        QMap<QString, QString> resetOnly;  // rows save does not write: what reset put into their targets
    };
    // Like the two run functions below, returns an empty string on success and otherwise the
    // reason. The QVERIFY macros leave with a plain return, so they cannot be used in functions
    // that return a value; the calling slot verifies the text instead.
    QString prepareRoundTrips();
    QString runLoadAndSave(RoundTrips &trips);
    QString runReset(RoundTrips &trips);

    // Set in initTestCase, which Qt Test runs before the other slots. It is shared, so requests
    // from earlier window starts stay in it until clearRequests is called.
    std::unique_ptr<testsupport::StandInBackOffice> m_office;
    // Null until both runs have succeeded; a failed run leaves it null, and the next row that
    // needs it tries again.
    std::unique_ptr<RoundTrips> m_trips;
};

namespace {

// Passed as the default when a key is read, so that an absent key can be told from one stored with
// an empty value, such as the instance name below.
const QString kMissing = u"(missing)"_s;

// The default printer first, then one installed printer for each printer key.
const QStringList kInstalledPrinters = {u"Standard"_s, u"Belege"_s, u"Versand"_s, u"GLS-Versand"_s, u"Etiketten"_s};

// A stored value for every row that differs from its default and comes back unchanged through load and save.
QString distinctValue(const settings::Setting &row, int index)
{
    // The keys have the "section/key" form that settings::name gives. A row listed here skips the
    // rule by type further down.
    static const QMap<QString, QString> chosen = {
        // The older form of "secret1": load reverses it, save stores it protected.
        {u"Zugangsdaten/Passwort"_s, u"1terces"_s},
        // No instance keeps the start-up away from the back office: no session, no automatic run.
        {u"Zugangsdaten/Instanzname"_s, u""_s},
        // An entry of the server list; any other text shows as the first entry after loading.
        {u"Zugangsdaten/Server"_s, QString::fromUtf16(backoffice::kSecondDomain)},
        // The opposite of "SSL" in the access data, which save writes here.
        {u"Einstellungen/SSL"_s, u"0"_s},
        // Stored printers are selected only when they are installed.
        {u"Drucker/Rechnungsdrucker"_s, kInstalledPrinters.at(1)},
        {u"Drucker/Labeldrucker"_s, kInstalledPrinters.at(2)},
        {u"Drucker/LabeldruckerGLS"_s, kInstalledPrinters.at(3)},
        {u"Drucker/Etikettendrucker"_s, kInstalledPrinters.at(4)},
    };
    // The iterator is tested and not the value, so the empty instance name counts as a chosen
    // value and does not fall through to the text rule.
    const auto found = chosen.find(settings::name(row));
    if (found != chosen.end())
        return *found;
    // A switch gets the opposite of its default: "1" becomes "0", anything else becomes "1".
    switch (row.type) {
    case settings::Type::Switch: return row.defaultValue == u"1" ? u"0"_s : u"1"_s;
    // The table position keeps number rows apart: row 7 gets "107" and row 8 "108", so a value
    // that lands in the wrong row shows up in the comparison.
    case settings::Type::Number:
    case settings::Type::TextSavedAsNumber: return QString::number(100 + index);
    case settings::Type::Text: break;
    }
    // Built from the key alone, so the text names the row it came from when a comparison fails.
    return u"Wert "_s + row.key;
}

// The result depends only on the table. The writer of the file and the two data functions each
// call this and get the same values without sharing any state.
QMap<QString, QString> distinctValues()
{
    QMap<QString, QString> values;
    const auto rows = settings::table();
    for (std::size_t i = 0; i < rows.size(); ++i)
        values.insert(settings::name(rows[i]), distinctValue(rows[i], static_cast<int>(i)));
    return values;
}

// What save writes for a row after the distinct values were loaded: a row that nothing reads is written from a
// target that another row fills.
QString expectedSaved(const settings::Setting &row, const QMap<QString, QString> &values)
{
    // A row that load or reset reads has filled its own target, so it is expected back with its
    // own value.
    if (row.load > 0 || row.reset > 0)
        return values.value(settings::name(row));
    // Otherwise the value comes from the first row that is loaded into the same target. The value
    // stored for this row itself has to be overwritten, which is why the "SSL" entry above is
    // chosen to differ from the one in the access data.
    for (const settings::Setting &other : settings::table()) {
        if (other.target == row.target && other.load > 0)
            return values.value(settings::name(other));
    }
    // No loaded row fills the target. storedValue gives the same text for an absent key, so the
    // comparison then expects the key not to be in the file.
    return kMissing;
}

// Makes a settings file that holds a value for every table row and nothing else, and reports
// whether it could be stored.
bool writeValues(const QString &path)
{
    // Removed before IniFile is given the path, so that no key of an earlier save is mixed in. A
    // file that does not exist yet is fine, as the result of the removal is not used.
    QFile::remove(path);
    IniFile ini(path);
    const QMap<QString, QString> values = distinctValues();
    for (const settings::Setting &row : settings::table())
        ini.writeString(row.section.toString(), row.key.toString(), values.value(settings::name(row)));
    return ini.save();
}

// Copies the bytes out of the fixture's folder, since the fixture ends with the run function while
// the rows are compared later. The folder passed in belongs to the RoundTrips object.
QString keepCopy(const WindowFixture &f, const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(f.iniBytes());
    return path;
}

// Opens the file anew on each call, so the answer is what is on disk at that moment.
QString storedValue(const QString &path, const settings::Setting &row)
{
    return IniFile(path).readString(row.section.toString(), row.key.toString(), kMissing);
}

// What a user does after a load that stopped: numbers into the fields that were left without one.
void fillNumberFields(const WindowFixture &f)
{
    // toInt reports failure for an empty field as well as for text such as "x7". A field that
    // already holds a number keeps it: "12" stays "12", an empty one becomes "80". The interval
    // field is not in the list, so a test can still check that its loaded value survives.
    for (const char *field : {"Edit4", "echtzeit_port_edit", "move_x", "move_y"}) {
        auto *edit = f.control<QLineEdit>(field);
        bool isNumber = false;
        edit->text().toInt(&isNumber);
        if (!isNumber)
            edit->setText(u"80"_s);
    }
}

} // namespace

// A failure here makes Qt Test skip all the other slots. The proxy is installed for the whole
// application, so it has to be in place before the first window starts and sends a request.
void TestSettingsWindow::initTestCase()
{
    m_office = std::make_unique<testsupport::StandInBackOffice>();
    QVERIFY(m_office->isRunning());
    m_office->installAsApplicationProxy();
}

void TestSettingsWindow::loadIntoControls()
{
    WindowFixture f;
    // Sections and keys are spelled in another case than save uses, for example "[config]" for
    // "[CONFIG]" and "BENUTZERNAME" for "Benutzername", so these checks also show that case does
    // not matter when reading.
    f.writeIni("[config]\r\nsingleinstance=0\r\n[ZUGANGSDATEN]\r\nBENUTZERNAME=Lager 3\r\n"
               "[Einstellungen]\r\nZeit=1\r\nAbfrageintervall=30\r\nRequests=12\r\necht zeit=1\r\n"
               "echtzeit_port=0\r\nGhostScriptParams=-dFoo\r\nmove_x=5\r\n[HermesClient]\r\nHermesPfad=C:\\Hermes\r\n"
               "[Drucker]\r\nDruckverzoegerungAktiv=1\r\nDruckverzoegerungDauer=3\r\nOperator=nur mit\r\n"
               "[Datev]\r\nactive=1\r\n");
    TMORVEX *w = f.start();
    QVERIFY(f.started());
    QVERIFY(!f.control<QCheckBox>("SingleInstanceCheckBox")->isChecked());
    QCOMPARE(f.control<QLineEdit>("edit_user")->text(), u"Lager 3"_s);
    QCOMPARE(f.control<QLineEdit>("edit_intervall")->text(), u"30"_s);
    // "Zeit=1" means that the interval counts in the unit of radio_sek, so 30 belongs to that
    // button and the other one must be off.
    QVERIFY(f.control<QRadioButton>("radio_sek")->isChecked());
    QVERIFY(!f.control<QRadioButton>("radio_min")->isChecked());
    QCOMPARE(w->max_requests, 12);
    QCOMPARE(f.control<QLineEdit>("Edit4")->text(), u"12"_s);
    // The file holds "echtzeit_port=0"; zero is not taken as a port but replaced by 8080. The log
    // check at the end of this test expects the replaced number too.
    QCOMPARE(w->tunnel_port, 8080);
    QCOMPARE(f.control<QLineEdit>("Edit1")->text(), u"-dFoo"_s);
    QCOMPARE(f.control<QLineEdit>("move_x")->text(), u"5"_s);
    QCOMPARE(f.control<QLineEdit>("Edit3")->text(), u"C:\\Hermes"_s);
    QCOMPARE(f.control<QComboBox>("combobox_druckverzoegerung")->currentText(), u"3"_s);
    // isHidden looks at the widget's own state. isVisible would also depend on whether the page
    // around it is shown, which is not what is tested here.
    QVERIFY(!f.control<QComboBox>("combobox_druckverzoegerung")->isHidden());
    QCOMPARE(f.control<QComboBox>("combobox_filter_operator")->currentText(), u"nur mit"_s);
    QVERIFY(f.control<QCheckBox>("check_datev_download")->isChecked());
    QVERIFY(f.control<QCheckBox>("CheckBox2")->isChecked());
    // The default password counts as the older form.
    QCOMPARE(f.control<QLineEdit>("edit_passwort")->text(), u"trowssaP"_s);
    QCOMPARE(f.control<QLineEdit>("edit_passwort")->echoMode(), QLineEdit::Password);
    // The whole filtered list is compared, so a second line about the port would fail as well.
    QCOMPARE(f.logFileLines().filter(u"WebsocketPort: "_s), QStringList{u"WebsocketPort: 8080"_s});
}

// A stored switch is read as an integer, hexadecimal included, and every number used here other
// than zero switches it on. Text that is no integer gives the default, which is off for this key.
void TestSettingsWindow::booleansReadAsIntegers_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("checked");
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("2") << QByteArray("2") << true;
    QTest::newRow("0x1") << QByteArray("0x1") << true;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("true gives the default") << QByteArray("true") << false;
    QTest::newRow("empty gives the default") << QByteArray("") << false;
}

void TestSettingsWindow::booleansReadAsIntegers()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, checked);
    WindowFixture f;
    f.writeIni("[Config]\r\nSingleInstance=0\r\n[Drucker]\r\nRechnungenDrucken=" + stored + "\r\n");
    f.start();
    QCOMPARE(f.control<QCheckBox>("check_rechnung_print")->isChecked(), checked);
}

// The host is the instance name, a dot and the server shown in the list, so each row ties together
// what is displayed and where the session request goes.
void TestSettingsWindow::serverEntry_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("host");
    QTest::newRow("second domain") << QByteArray("morvex.net") << u"morvex.net"_s << u"acme.morvex.net"_s;
    QTest::newRow("alternate domain stays in use")
        << QByteArray("morvex-alt.de") << u"morvex-alt.de"_s << u"acme.morvex-alt.de"_s;
    // The stored text is not in the list, so both the shown entry and the requested host fall back
    // to the first domain. The user agent still ends with the stored text.
    QTest::newRow("unknown shows the first") << QByteArray("example.org") << u"morvex.de"_s << u"acme.morvex.de"_s;
}

void TestSettingsWindow::serverEntry()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, shown);
    QFETCH(QString, host);
    m_office->clearRequests();
    WindowFixture f;
    // A filled instance name is needed here: with an empty one the start-up does not contact the
    // back office and there would be no request to look at.
    f.writeIni("[Config]\r\nSingleInstance=0\r\n[Zugangsdaten]\r\nBenutzername=user\r\nPasswort=terces\r\n"
               "Instanzname=acme\r\nSSL=1\r\nServer="
               + stored + "\r\n");
    TMORVEX *w = f.start();
    QCOMPARE(f.control<QComboBox>("combobox_server")->currentText(), shown);
    // value(0) gives an empty entry when no request arrived, so the test then fails in the
    // comparison and does not read past the end of the list.
    QCOMPARE(m_office->requests(u"session_page"_s).value(0).host, host);
    // The user agent carries the stored text, whatever the list shows.
    QVERIFY(w->user_agent.endsWith(u" for acme."_s + QString::fromLatin1(stored)));
}

// A password stored without the marker is the older, reversed form: "!teg3heG" is shown as
// "Geh3get!". Saving the untouched window has to replace it with the protected form, which a
// second start must be able to read.
void TestSettingsWindow::olderPasswordReplacedAtSave()
{
    WindowFixture f;
    f.writeIni("[Config]\r\nSingleInstance=0\r\n[Zugangsdaten]\r\nPasswort=!teg3heG\r\n");
    f.start();
    QCOMPARE(f.control<QLineEdit>("edit_passwort")->text(), u"Geh3get!"_s);
    f.control<QPushButton>("button_save")->click();
    const IniFile ini(f.folder() + u"/MORVEX.ini"_s);
    const QString stored = ini.readString(u"Zugangsdaten"_s, u"Passwort"_s, QString());
    QVERIFY(stored.startsWith(QString::fromUtf16(storedpassword::kMarker)));
    QVERIFY(!stored.contains(u"Geh3get!"_s) && !stored.contains(u"!teg3heG"_s));
    // Looks at the raw bytes of the whole file, so the plain password would also be found under
    // another key or in a comment.
    QVERIFY(!f.iniBytes().contains("Geh3get"));
    QCOMPARE(f.paneLines("log").last(), u"Einstellungen gespeichert"_s);
    // The next start reads the protected form back.
    f.destroyWindow();
    // The fixture keeps its folder, so this window loads the file that the first one saved.
    f.start();
    QCOMPARE(f.control<QLineEdit>("edit_passwort")->text(), u"Geh3get!"_s);
}

// A password that cannot be decrypted must not stop the start-up. The field stays empty, so
// neither the protected text nor a part of it is shown, and the log file gets exactly one line
// about it.
void TestSettingsWindow::unreadablePassword()
{
    WindowFixture f;
    // A protected value from another account: the right marker, but not decryptable here.
    f.writeIni("[Config]\r\nSingleInstance=0\r\n[Zugangsdaten]\r\nPasswort="
               + QString::fromUtf16(storedpassword::kMarker).toLatin1()
               + "AYvtJ7vUJ3dD9zQFv0dCZm1mYmlnZ2VyYmxvYmZvcnRlc3Rpbmc=\r\n");
    f.start();
    QVERIFY(f.started());
    QCOMPARE(f.control<QLineEdit>("edit_passwort")->text(), QString());
    const QStringList lines = f.logFileLines().filter(u"Passwort kann nicht entschlüsselt werden"_s);
    QCOMPARE(lines.size(), 1);
}

void TestSettingsWindow::saveWritesKeys()
{
    WindowFixture f;
    // Neither "Sleep" nor "GhostScriptParams" is written by save; they are stored here to check
    // that a save leaves them in the file.
    f.writeIni("[Config]\r\nSingleInstance=0\r\n[Einstellungen]\r\nSleep=1234\r\nGhostScriptParams=-dKeep\r\n");
    f.start();
    // The umlaut checks that text outside ASCII is the same after it was written and read back.
    f.control<QLineEdit>("edit_user")->setText(u"Packtisch ä"_s);
    f.control<QLineEdit>("Edit4")->setText(u"7"_s);
    f.control<QRadioButton>("radio_sek")->setChecked(true);
    f.control<QCheckBox>("check_gls_print")->setChecked(true);
    // Sets free text, so the baud rate need not be an entry of the list.
    f.control<QComboBox>("ComboBox4")->setEditText(u"9600"_s);
    // This button saves as well; the other tests click button_save.
    f.control<QPushButton>("Button1")->click();
    // Save also puts the new number to use in the running window, not only in the file.
    QCOMPARE(f.window()->max_requests, 7);
    const IniFile ini(f.folder() + u"/MORVEX.ini"_s);
    QCOMPARE(ini.readString(u"Zugangsdaten"_s, u"Benutzername"_s, QString()), u"Packtisch ä"_s);
    QCOMPARE(ini.readString(u"Einstellungen"_s, u"Requests"_s, QString()), u"7"_s);
    QCOMPARE(ini.readString(u"Einstellungen"_s, u"Zeit"_s, QString()), u"1"_s);
    // A new settings file starts with "SSL" on, and save writes it in both places.
    QCOMPARE(ini.readString(u"Zugangsdaten"_s, u"SSL"_s, QString()), u"1"_s);
    QCOMPARE(ini.readString(u"Einstellungen"_s, u"SSL"_s, QString()), u"1"_s);
    QCOMPARE(ini.readString(u"Drucker"_s, u"GLSDrucken"_s, QString()), u"1"_s);
    QCOMPARE(ini.readString(u"Einstellungen"_s, u"Baudrate"_s, QString()), u"9600"_s);
    // Keys that save does not own keep their values.
    QCOMPARE(ini.readString(u"Einstellungen"_s, u"Sleep"_s, QString()), u"1234"_s);
    QCOMPARE(ini.readString(u"Einstellungen"_s, u"GhostScriptParams"_s, QString()), u"-dKeep"_s);
    // The existing "Config" section takes the write of "CONFIG".
    QCOMPARE(f.iniBytes().count("SingleInstance="), 1);
    QVERIFY(f.logFileLines().contains(u"Einstellung Baudrate.. Write: 9600"_s));
}

// An empty port field is the exception among the number fields: save fills in 8080, shows it and
// stores it. Text such as "x1" in the same field stops the save, and so does an empty "Edit4"; see
// the rows below.
void TestSettingsWindow::saveEmptyPortStores8080()
{
    WindowFixture f;
    f.writeIni("[Config]\r\nSingleInstance=0\r\n");
    f.start();
    f.control<QLineEdit>("echtzeit_port_edit")->clear();
    f.control<QPushButton>("button_save")->click();
    QCOMPARE(f.control<QLineEdit>("echtzeit_port_edit")->text(), u"8080"_s);
    const IniFile ini(f.folder() + u"/MORVEX.ini"_s);
    QCOMPARE(ini.readString(u"Einstellungen"_s, u"echtzeit_port"_s, QString()), u"8080"_s);
}

// userWritten tells how far the save got. The first three fields are checked before anything is
// written, while "move_x" is converted after the user name has been stored.
void TestSettingsWindow::saveStopsAtBrokenNumber_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<bool>("userWritten");
    QTest::newRow("Edit4 empty: nothing written") << QByteArray("Edit4") << false;
    QTest::newRow("interval: nothing written") << QByteArray("edit_intervall") << false;
    QTest::newRow("port: nothing written") << QByteArray("echtzeit_port_edit") << false;
    QTest::newRow("move_x: earlier keys written") << QByteArray("move_x") << true;
}

void TestSettingsWindow::saveStopsAtBrokenNumber()
{
    QFETCH(QByteArray, field);
    QFETCH(bool, userWritten);
    WindowFixture f;
    // "Autostart" is stored as on and the box is switched off below, so a save that got as far as
    // this key would change the file visibly.
    f.writeIni("[Config]\r\nSingleInstance=0\r\n[Einstellungen]\r\nAutostart=1\r\n");
    f.start();
    f.control<QLineEdit>("edit_user")->setText(u"neu"_s);
    f.control<QCheckBox>("check_autostart")->setChecked(false);
    // "Edit4" is tested empty, the others with text that is no number.
    f.control<QLineEdit>(field.constData())->setText(field == "Edit4" ? QString() : u"x1"_s);
    f.control<QPushButton>("button_save")->click();
    QCOMPARE(f.messages.size(), 1);
    // Only the end is compared, because the quoted value differs: it is empty for "Edit4" and "x1"
    // for the others.
    QVERIFY(f.messages.first().endsWith(u"' ist kein gültiger Integerwert"_s));
    const IniFile ini(f.folder() + u"/MORVEX.ini"_s);
    QCOMPARE(ini.readString(u"Zugangsdaten"_s, u"Benutzername"_s, QString()) == u"neu"_s, userWritten);
    // "Autostart" comes after the shifts: never written by a stopped save.
    QCOMPARE(ini.readString(u"Einstellungen"_s, u"Autostart"_s, QString()), u"1"_s);
    QVERIFY(!f.paneLines("log").contains(u"Einstellungen gespeichert"_s));
}

// A save that cannot write its file has to say so with the path, and must not report success in
// the log pane.
void TestSettingsWindow::saveToUnwritableFile()
{
    WindowFixture f;
    // Started without a settings file on purpose. Creating the folder of that name would fail if a
    // file were already there.
    f.start();
    // A folder in the place of the settings file cannot be replaced by a file.
    QVERIFY(QDir(f.folder()).mkdir(u"MORVEX.ini"_s));
    f.control<QPushButton>("button_save")->click();
    QCOMPARE(f.messages.size(), 1);
    // The message shows the path with the separators of the platform, so the expected text has to
    // be converted in the same way.
    const QString path = QDir::toNativeSeparators(f.folder() + u"/MORVEX.ini"_s);
    QCOMPARE(f.messages.first(), u"In "_s + path + u" kann nicht geschrieben werden"_s);
    QVERIFY(!f.paneLines("log").contains(u"Einstellungen gespeichert"_s));
}

// Each row breaks the load at a different number, since the unit and the Hermes path must survive
// wherever it stops.
void TestSettingsWindow::brokenNumberKeepsUnitAndHermesPath_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("Sleep") << QByteArray("Sleep");
    QTest::newRow("Requests") << QByteArray("Requests");
    QTest::newRow("echtzeit_port") << QByteArray("echtzeit_port");
}

// If a stopped load lost the unit, the next save would store the interval of 30 in the wrong one.
// The test therefore checks the controls after the load and then the file after a confirmed save.
void TestSettingsWindow::brokenNumberKeepsUnitAndHermesPath()
{
    QFETCH(QByteArray, key);
    WindowFixture f;
    f.writeIni("[Config]\r\nSingleInstance=0\r\n[Einstellungen]\r\nAbfrageintervall=30\r\nZeit=1\r\n" + key
               + "=x7\r\n[HermesClient]\r\nHermesPfad=C:\\Hermes\r\n");
    f.start();
    // The message box holds just the broken value; section and key are found only in the log file.
    QCOMPARE(f.messages, QStringList{u"'x7' ist kein gültiger Integerwert"_s});
    // The log file says which value it was.
    QVERIFY(f.logFileLines().contains(u"Einstellungen: [Einstellungen] "_s + QString::fromLatin1(key)
                                      + u": 'x7' ist kein gültiger Integerwert"_s));
    QVERIFY(f.control<QRadioButton>("radio_sek")->isChecked());
    QVERIFY(!f.control<QRadioButton>("radio_min")->isChecked());
    QCOMPARE(f.control<QLineEdit>("Edit3")->text(), u"C:\\Hermes"_s);
    // The user puts numbers into the fields the stopped load left without one, then saves and confirms.
    fillNumberFields(f);
    // After a load that stopped, save asks before it replaces the file. This makes the fixture
    // answer yes.
    f.confirmQuestions = true;
    f.control<QPushButton>("button_save")->click();
    // The first message is the load error, the second is the question; a third would mean that the
    // save had failed.
    QCOMPARE(f.messages.size(), 2);
    const IniFile ini(f.folder() + u"/MORVEX.ini"_s);
    QCOMPARE(ini.readString(u"Einstellungen"_s, u"Zeit"_s, kMissing), u"1"_s);
    QCOMPARE(ini.readString(u"Einstellungen"_s, u"Abfrageintervall"_s, kMissing), u"30"_s);
    QCOMPARE(ini.readString(u"HermesClient"_s, u"HermesPfad"_s, kMissing), u"C:\\Hermes"_s);
}

// After a stopped load the window does not show everything the file holds, so saving could
// overwrite values the user never saw. The save has to ask, name the keys concerned and leave the
// file alone when it is not confirmed.
void TestSettingsWindow::partlyLoadedFileKeptWithoutConfirmation()
{
    WindowFixture f;
    // The load stops at "Requests". "Autostart" is read before it, while "scale" and
    // "Lagerpositionen" come after it and are never reached.
    f.writeIni("[Config]\r\nSingleInstance=0\r\n[Einstellungen]\r\nAutostart=1\r\nRequests=x7\r\nscale=90\r\n"
               "Lagerpositionen=1\r\n");
    f.start();
    QCOMPARE(f.messages, QStringList{u"'x7' ist kein gültiger Integerwert"_s});
    // Needed because a field without a number stops a save by itself, as saveStopsAtBrokenNumber
    // shows with an empty "Edit4".
    fillNumberFields(f);
    // Kept as raw bytes, so that the refused save is checked for any change in the file and not
    // only for changed values.
    const QByteArray stored = f.iniBytes();
    f.control<QPushButton>("button_save")->click();
    QCOMPARE(f.messages.size(), 2);
    const QString question = f.messages.last();
    for (const QString &key :
         {u"Einstellungen/Requests"_s, u"Einstellungen/scale"_s, u"Einstellungen/Lagerpositionen"_s})
        QVERIFY2(question.contains(key), qPrintable(question));
    // Loaded before the stop: not named.
    QVERIFY2(!question.contains(u"Autostart"_s), qPrintable(question));
    QCOMPARE(f.iniBytes(), stored);
    QVERIFY(!f.paneLines("log").contains(u"Einstellungen gespeichert"_s));
    // Confirmed: the window's values are saved, and the file is whole again, so the next save does not ask.
    f.confirmQuestions = true;
    f.control<QPushButton>("button_save")->click();
    QCOMPARE(f.messages.size(), 3);
    QCOMPARE(f.paneLines("log").last(), u"Einstellungen gespeichert"_s);
    // 80 is what fillNumberFields put into the empty field; the broken "x7" is gone from the file.
    QCOMPARE(IniFile(f.folder() + u"/MORVEX.ini"_s).readString(u"Einstellungen"_s, u"Requests"_s, kMissing), u"80"_s);
    f.control<QPushButton>("button_save")->click();
    QCOMPARE(f.messages.size(), 3);
}

// The byte 0xFC before "rgen" does not form valid UTF-8, and the zero byte is added as a separate
// QByteArray because a string literal would end at it. Unlike a broken number, such damage does
// not stop the load; it is brought up only when a save would replace the file.
void TestSettingsWindow::damagedFileKeptWithoutConfirmation()
{
    WindowFixture f;
    // A user name in bytes that are no text, and an operator with a zero byte in it; the keys after
    // them are read.
    f.writeIni(QByteArray("[Config]\r\nSingleInstance=0\r\n[Zugangsdaten]\r\nBenutzername=J\xfcrgen\r\n"
                          "[Einstellungen]\r\nAutostart=1\r\n[Drucker]\r\nOperator=nur")
               + QByteArray(1, '\0') + " mit\r\nFilterwert=7\r\n[DATEV]\r\nlast_date=01.12.2026\r\n");
    f.start();
    // The start stays quiet, so the count of messages below begins with the question of the save.
    QVERIFY(f.messages.isEmpty());
    QCOMPARE(f.control<QLineEdit>("edit_filter_wert")->text(), u"7"_s);
    const QByteArray stored = f.iniBytes();
    f.control<QPushButton>("button_save")->click();
    QCOMPARE(f.messages.size(), 1);
    const QString question = f.messages.last();
    for (const QString &key : {u"Zugangsdaten/Benutzername"_s, u"Drucker/Operator"_s})
        QVERIFY2(question.contains(key), qPrintable(question));
    // These keys stand before, between and after the damaged lines and were read in full, so the
    // question must not name them.
    for (const QString &key : {u"Autostart"_s, u"Filterwert"_s, u"last_date"_s})
        QVERIFY2(!question.contains(key), qPrintable(question));
    QCOMPARE(f.iniBytes(), stored);
    QVERIFY(!f.paneLines("log").contains(u"Einstellungen gespeichert"_s));
    f.confirmQuestions = true;
    f.control<QPushButton>("button_save")->click();
    QCOMPARE(f.paneLines("log").last(), u"Einstellungen gespeichert"_s);
    QVERIFY(!f.iniBytes().contains('\0'));
    // What the reader took after the damage is still there.
    const IniFile saved(f.folder() + u"/MORVEX.ini"_s);
    // Save does not write "last_date", so it can only be here because it was read after the damage
    // and carried over.
    QCOMPARE(saved.readString(u"DATEV"_s, u"last_date"_s, kMissing), u"01.12.2026"_s);
    QCOMPARE(saved.readString(u"Drucker"_s, u"Filterwert"_s, kMissing), u"7"_s);
}

// Reset takes the user name and the unit from the file again. The keywords are not among its rows,
// so the typed text stays although the file holds "alt".
void TestSettingsWindow::resetRestoresStoredValues()
{
    WindowFixture f;
    f.writeIni("[Config]\r\nSingleInstance=0\r\n[Zugangsdaten]\r\nBenutzername=lager\r\n"
               "[Einstellungen]\r\nSchluesselwoerter=alt\r\nZeit=1\r\n");
    f.start();
    f.control<QLineEdit>("edit_user")->setText(u"getippt"_s);
    f.control<QLineEdit>("bill_keyword")->setText(u"neu getippt"_s);
    f.control<QRadioButton>("radio_min")->setChecked(true);
    // Resets just like button_reset, which the other tests use.
    f.control<QPushButton>("Button2")->click();
    QCOMPARE(f.control<QLineEdit>("edit_user")->text(), u"lager"_s);
    QCOMPARE(f.control<QLineEdit>("bill_keyword")->text(), u"neu getippt"_s);
    QVERIFY(f.control<QRadioButton>("radio_sek")->isChecked());
    QVERIFY(f.messages.isEmpty());
}

// The file is replaced only after the start, so the load meets no broken number and the message
// must come from reset, which reads the file again. The user name comes before the stop and is
// taken; the print switch comes after it and stays off.
void TestSettingsWindow::resetStopsAtBrokenRequests()
{
    WindowFixture f;
    f.writeIni("[Config]\r\nSingleInstance=0\r\n");
    f.start();
    f.writeIni("[Config]\r\nSingleInstance=0\r\n[Zugangsdaten]\r\nBenutzername=vorher\r\n"
               "[Einstellungen]\r\nRequests=abc\r\n[Drucker]\r\nRechnungenDrucken=1\r\n");
    f.control<QPushButton>("button_reset")->click();
    QCOMPARE(f.messages, QStringList{u"'abc' ist kein gültiger Integerwert"_s});
    QCOMPARE(f.control<QLineEdit>("edit_user")->text(), u"vorher"_s);
    QVERIFY(!f.control<QCheckBox>("check_rechnung_print")->isChecked());
}

void TestSettingsWindow::delayChoiceFollowsBox()
{
    WindowFixture f;
    f.writeIni("[Config]\r\nSingleInstance=0\r\n");
    f.start();
    f.control<QWidget>("Druckeinstellungen")->show();
    auto *box = f.control<QCheckBox>("check_druckverzoegerung");
    // A check box signals only a change of its state. Going on and then off makes sure that the
    // second step is a real change, however the box started.
    for (bool on : {true, false}) {
        box->setChecked(on);
        for (const char *name : {"combobox_druckverzoegerung", "druckverzoegerung_label", "druckverzoegerung_label2"})
            QCOMPARE(!f.control<QWidget>(name)->isHidden(), on);
    }
}

// First of the two window runs: loads the distinct values and saves them again without a reset.
// The copy of the saved file and the loaded-only values are all that the rows look at later.
QString TestSettingsWindow::runLoadAndSave(RoundTrips &trips)
{
    WindowFixture f;
    if (!writeValues(f.folder() + u"/MORVEX.ini"_s))
        return u"the settings file could not be written"_s;
    TMORVEX *w = f.start();
    if (!f.started())
        return u"the window did not start"_s;
    for (const settings::Setting &row : settings::table()) {
        // Rows that save writes are judged by the saved file. The others would look right there
        // even if load had ignored them, so what load put into their targets is recorded here.
        if (row.save > 0)
            continue;
        // Changed after loading, so that a save writing the key would show.
        if (auto *edit = w->findChild<QLineEdit *>(row.target.toString())) {
            trips.loadedOnly.insert(settings::name(row), edit->text());
            edit->setText(u"geändert"_s);
        } else if (row.target == u"sleep_ms") {
            // This target is a member of the window and not a control, so findChild cannot find
            // it.
            trips.loadedOnly.insert(settings::name(row), QString::number(w->sleep_ms));
            w->sleep_ms = 1;
        }
    }
    f.control<QPushButton>("button_save")->click();
    // The file was loaded completely, so the save has no reason to ask; any message, question or
    // error, ends the run with its text.
    if (!f.messages.isEmpty())
        return u"message boxes: "_s + f.messages.join(u" | "_s);
    if (f.paneLines("log").last() != u"Einstellungen gespeichert"_s)
        return u"the save did not finish"_s;
    trips.saved = keepCopy(f, trips.dir, u"saved.ini"_s);
    return {};
}

// Second run: starts without a settings file, saves once as a baseline, puts the distinct values
// into the folder behind the window's back, resets and saves again. Rows that reset takes then
// differ from the baseline, the others do not.
QString TestSettingsWindow::runReset(RoundTrips &trips)
{
    WindowFixture f;
    TMORVEX *w = f.start();
    if (!f.started())
        return u"the window did not start"_s;
    f.control<QPushButton>("button_save")->click();
    // Must be copied before writeValues removes the file. It serves as the baseline for reset and
    // as the sample for the order of the keys.
    trips.firstSave = keepCopy(f, trips.dir, u"first.ini"_s);
    if (!writeValues(f.folder() + u"/MORVEX.ini"_s))
        return u"the settings file could not be written"_s;
    f.control<QPushButton>("button_reset")->click();
    for (const settings::Setting &row : settings::table()) {
        // Only rows that reset reads and save does not write are recorded; the saved file could
        // not show what reset did with them.
        if (row.reset == 0 || row.save > 0)
            continue;
        if (auto *edit = w->findChild<QLineEdit *>(row.target.toString()))
            trips.resetOnly.insert(settings::name(row), edit->text());
    }
    f.control<QPushButton>("button_save")->click();
    // The fixture collects messages from the start on, so this covers the first save, the reset
    // and the second save.
    if (!f.messages.isEmpty())
        return u"message boxes: "_s + f.messages.join(u" | "_s);
    trips.afterReset = keepCopy(f, trips.dir, u"reset.ini"_s);
    return {};
}

QString TestSettingsWindow::prepareRoundTrips()
{
    // Whichever row comes first does the work and the rest reuse it, so rows can also be run one
    // by one.
    if (m_trips)
        return {};
    // Has to exist before the windows start, because a stored printer is selected only when it is
    // installed. It is gone after the two runs, which is fine as the rows read only the kept
    // copies.
    testsupport::TestSpooler spooler(kInstalledPrinters);
    if (!spooler.isReady())
        return u"no private spooler: "_s + spooler.errorString();
    auto trips = std::make_unique<RoundTrips>();
    QString error = runLoadAndSave(*trips);
    if (error.isEmpty())
        error = runReset(*trips);
    // Kept only when both runs succeeded, so no row compares against half-filled results.
    if (error.isEmpty())
        m_trips = std::move(trips);
    return error;
}

void TestSettingsWindow::everyRowRoundTrips_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    const QMap<QString, QString> values = distinctValues();
    const auto rows = settings::table();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QString name = settings::name(rows[i]);
        // A key save does not write stays as the file held it.
        const QString expected = rows[i].save > 0 ? expectedSaved(rows[i], values) : values.value(name);
        // The index is stored and not the row itself, so the test can look the row up in the table
        // again.
        QTest::newRow(qPrintable(name)) << static_cast<int>(i) << values.value(name) << expected;
    }
}

void TestSettingsWindow::everyRowRoundTrips()
{
    QFETCH(int, index);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    const QString error = prepareRoundTrips();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const settings::Setting &row = settings::table()[static_cast<std::size_t>(index)];
    const QString saved = storedValue(m_trips->saved, row);
    // The protected text cannot be compared directly. It is read back and compared with the plain
    // password: "1terces" was stored, so "secret1" is expected.
    if (row.key == u"Passwort") {
        QVERIFY(saved.startsWith(QString::fromUtf16(storedpassword::kMarker)));
        QCOMPARE(storedpassword::read(saved).password, storedpassword::reverse(expected));
    } else {
        QCOMPARE(saved, expected);
    }
    // For a row that save does not write, the check above shows only that the file kept the value;
    // this one shows that load also brought it into the window.
    if (row.save == 0) {
        // Tells a row whose target runLoadAndSave did not find from one that was loaded with the
        // wrong value.
        QVERIFY2(m_trips->loadedOnly.contains(settings::name(row)), "no target to look at");
        QCOMPARE(m_trips->loadedOnly.value(settings::name(row)), stored);
    }
}

// Covers both directions: rows that reset must take from the file and rows that it must leave
// alone.
void TestSettingsWindow::resetRestoresItsRowsOnly_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("fromFile"); // what the row shows when it takes the file's values
    const QMap<QString, QString> values = distinctValues();
    const auto rows = settings::table();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QString name = settings::name(rows[i]);
        const QString fromFile = rows[i].save > 0 ? expectedSaved(rows[i], values) : values.value(name);
        // A row that neither reset reads nor save writes leaves no trace in this run, so it is
        // left out.
        if (rows[i].reset > 0 || rows[i].save > 0)
            QTest::newRow(qPrintable(name)) << static_cast<int>(i) << fromFile;
    }
}

void TestSettingsWindow::resetRestoresItsRowsOnly()
{
    QFETCH(int, index);
    QFETCH(QString, fromFile);
    const QString error = prepareRoundTrips();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const settings::Setting &row = settings::table()[static_cast<std::size_t>(index)];
    const QString name = settings::name(row);
    // Not written by save, so the row can be here only because reset reads it. Its value was
    // recorded straight from the control.
    if (row.save == 0) {
        QVERIFY2(m_trips->resetOnly.contains(name), "no target to look at");
        QCOMPARE(m_trips->resetOnly.value(name), fromFile);
        return;
    }
    const QString saved = storedValue(m_trips->afterReset, row);
    if (row.reset == 0) {
        // Reset leaves the row as the window showed it before.
        QCOMPARE(saved, storedValue(m_trips->firstSave, row));
        // Shows that the check before it means something: if the baseline were equal to the file's
        // value, a reset that wrongly took the row would go unnoticed.
        QVERIFY(saved != fromFile);
    } else if (row.key == u"Passwort") {
        QCOMPARE(storedpassword::read(saved).password, storedpassword::reverse(fromFile));
    } else {
        QCOMPARE(saved, fromFile);
    }
}

// Uses the save into an empty folder, where the order in the file is that of the writes. In an
// existing file the sections already there take the writes, so the order would depend on that
// file.
void TestSettingsWindow::firstSaveWritesKeysInSaveOrder()
{
    const QString error = prepareRoundTrips();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QFile file(m_trips->firstSave);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList keys;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Trimming removes the carriage return that stays after splitting at the line feed. Blank
        // lines then match neither case below and are skipped.
        const QByteArray text = line.trimmed();
        if (text.startsWith('['))
            keys << QString::fromLatin1(text);
        else if (text.contains('='))
            keys << QString::fromLatin1(text.left(text.indexOf('=')));
    }
    // Section headers and keys are compared as one list, so a key in the wrong section fails as
    // well. "SSL" is in it twice because save writes it to two sections. Keys that are only read,
    // such as "Sleep", must not appear, and a newly saved row needs an entry at its place.
    const QStringList expected = {u"[Zugangsdaten]"_s,
                                  u"Benutzername"_s,
                                  u"Passwort"_s,
                                  u"Instanzname"_s,
                                  u"Server"_s,
                                  u"SSL"_s,
                                  u"[Einstellungen]"_s,
                                  u"Baudrate"_s,
                                  u"Schluesselwoerter"_s,
                                  u"Abfrageintervall"_s,
                                  u"move_x"_s,
                                  u"move_y"_s,
                                  u"scale"_s,
                                  u"Zeit"_s,
                                  u"SSL"_s,
                                  u"Autostart"_s,
                                  u"Suffix"_s,
                                  u"Gewicht"_s,
                                  u"Comport"_s,
                                  u"Requests"_s,
                                  u"Lagerpositionen"_s,
                                  u"NurLagerpositionen"_s,
                                  u"echtzeit_port"_s,
                                  u"minimal_log"_s,
                                  u"[Drucker]"_s,
                                  u"Rechnungsdrucker"_s,
                                  u"RechnungenRunterladen"_s,
                                  u"RechnungenDrucken"_s,
                                  u"Labeldrucker"_s,
                                  u"LabelRunterladen"_s,
                                  u"LabelDrucken"_s,
                                  u"GLSRunterladen"_s,
                                  u"GLSDrucken"_s,
                                  u"LabeldruckerGLS"_s,
                                  u"GutschriftenRunterladen"_s,
                                  u"GutschriftenDrucken"_s,
                                  u"MahnungenDrucken"_s,
                                  u"AdobeDrucken"_s,
                                  u"AdobeDruckenRechnung"_s,
                                  u"EtikettenRunterladen"_s,
                                  u"EtikettenAdobeDrucken"_s,
                                  u"Etikettendrucker"_s,
                                  u"Operator"_s,
                                  u"Filterwert"_s,
                                  u"DruckverzoegerungAktiv"_s,
                                  u"DruckverzoegerungDauer"_s,
                                  u"[HermesClient]"_s,
                                  u"HermesPfad"_s,
                                  u"[DATEV]"_s,
                                  u"active"_s,
                                  u"[CONFIG]"_s,
                                  u"SingleInstance"_s,
                                  u"CloseToTray"_s};
    QCOMPARE(keys, expected);
}

// The class with Q_OBJECT is defined in this source file, so the code generated by moc is included
// at the end, where the class is already known.
QTEST_MAIN(TestSettingsWindow)
#include "tst_settings_window.moc"
