// Load, save and reset of the settings file through the main window.
#include "window_fixture.h"

#include "app/settings_file.h"
#include "app/stored_password.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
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
    void resetRestoresStoredValues();
    void resetStopsAtBrokenRequests();
    void delayChoiceFollowsBox();

private:
    std::unique_ptr<testsupport::StandInBackOffice> m_office;
};

void TestSettingsWindow::initTestCase()
{
    m_office = std::make_unique<testsupport::StandInBackOffice>();
    QVERIFY(m_office->isRunning());
    m_office->installAsApplicationProxy();
}

void TestSettingsWindow::loadIntoControls()
{
    WindowFixture f;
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
    QVERIFY(f.control<QRadioButton>("radio_sek")->isChecked());
    QVERIFY(!f.control<QRadioButton>("radio_min")->isChecked());
    QCOMPARE(w->max_requests, 12);
    QCOMPARE(f.control<QLineEdit>("Edit4")->text(), u"12"_s);
    QCOMPARE(w->tunnel_port, 8080);
    QCOMPARE(f.control<QLineEdit>("Edit1")->text(), u"-dFoo"_s);
    QCOMPARE(f.control<QLineEdit>("move_x")->text(), u"5"_s);
    QCOMPARE(f.control<QLineEdit>("Edit3")->text(), u"C:\\Hermes"_s);
    QCOMPARE(f.control<QComboBox>("combobox_druckverzoegerung")->currentText(), u"3"_s);
    QVERIFY(!f.control<QComboBox>("combobox_druckverzoegerung")->isHidden());
    QCOMPARE(f.control<QComboBox>("combobox_filter_operator")->currentText(), u"nur mit"_s);
    QVERIFY(f.control<QCheckBox>("check_datev_download")->isChecked());
    QVERIFY(f.control<QCheckBox>("CheckBox2")->isChecked());
    // The default password counts as the older form.
    QCOMPARE(f.control<QLineEdit>("edit_passwort")->text(), u"trowssaP"_s);
    QCOMPARE(f.control<QLineEdit>("edit_passwort")->echoMode(), QLineEdit::Password);
    QCOMPARE(f.logFileLines().filter(u"WebsocketPort: "_s), QStringList{u"WebsocketPort: 8080"_s});
}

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

void TestSettingsWindow::serverEntry_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("host");
    QTest::newRow("second domain") << QByteArray("morvex.net") << u"morvex.net"_s << u"acme.morvex.net"_s;
    QTest::newRow("alternate domain stays in use") << QByteArray("morvex-alt.de") << u"morvex-alt.de"_s
                                                   << u"acme.morvex-alt.de"_s;
    QTest::newRow("unknown shows the first") << QByteArray("example.org") << u"morvex.de"_s << u"acme.morvex.de"_s;
}

void TestSettingsWindow::serverEntry()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, shown);
    QFETCH(QString, host);
    m_office->clearRequests();
    WindowFixture f;
    f.writeIni("[Config]\r\nSingleInstance=0\r\n[Zugangsdaten]\r\nBenutzername=user\r\nPasswort=terces\r\n"
               "Instanzname=acme\r\nSSL=1\r\nServer="
               + stored + "\r\n");
    TMORVEX *w = f.start();
    QCOMPARE(f.control<QComboBox>("combobox_server")->currentText(), shown);
    QCOMPARE(m_office->requests(u"session_page"_s).value(0).host, host);
    // The user agent carries the stored text, whatever the list shows.
    QVERIFY(w->user_agent.endsWith(u" for acme."_s + QString::fromLatin1(stored)));
}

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
    QVERIFY(!f.iniBytes().contains("Geh3get"));
    QCOMPARE(f.paneLines("log").last(), u"Einstellungen gespeichert"_s);
    // The next start reads the protected form back.
    f.destroyWindow();
    f.start();
    QCOMPARE(f.control<QLineEdit>("edit_passwort")->text(), u"Geh3get!"_s);
}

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
    f.writeIni("[Config]\r\nSingleInstance=0\r\n[Einstellungen]\r\nSleep=1234\r\nGhostScriptParams=-dKeep\r\n");
    f.start();
    f.control<QLineEdit>("edit_user")->setText(u"Packtisch ä"_s);
    f.control<QLineEdit>("Edit4")->setText(u"7"_s);
    f.control<QRadioButton>("radio_sek")->setChecked(true);
    f.control<QCheckBox>("check_gls_print")->setChecked(true);
    f.control<QComboBox>("ComboBox4")->setEditText(u"9600"_s);
    f.control<QPushButton>("Button1")->click();
    QCOMPARE(f.window()->max_requests, 7);
    const IniFile ini(f.folder() + u"/MORVEX.ini"_s);
    QCOMPARE(ini.readString(u"Zugangsdaten"_s, u"Benutzername"_s, QString()), u"Packtisch ä"_s);
    QCOMPARE(ini.readString(u"Einstellungen"_s, u"Requests"_s, QString()), u"7"_s);
    QCOMPARE(ini.readString(u"Einstellungen"_s, u"Zeit"_s, QString()), u"1"_s);
    QCOMPARE(ini.readString(u"Einstellungen"_s, u"SSL"_s, QString()), u"0"_s);
    QCOMPARE(ini.readString(u"Drucker"_s, u"GLSDrucken"_s, QString()), u"1"_s);
    QCOMPARE(ini.readString(u"Einstellungen"_s, u"Baudrate"_s, QString()), u"9600"_s);
    // Keys that save does not own keep their values.
    QCOMPARE(ini.readString(u"Einstellungen"_s, u"Sleep"_s, QString()), u"1234"_s);
    QCOMPARE(ini.readString(u"Einstellungen"_s, u"GhostScriptParams"_s, QString()), u"-dKeep"_s);
    // The existing "Config" section takes the write of "CONFIG".
    QCOMPARE(f.iniBytes().count("SingleInstance="), 1);
    QVERIFY(f.logFileLines().contains(u"Einstellung Baudrate.. Write: 9600"_s));
}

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
    f.writeIni("[Config]\r\nSingleInstance=0\r\n[Einstellungen]\r\nAutostart=1\r\n");
    f.start();
    f.control<QLineEdit>("edit_user")->setText(u"neu"_s);
    f.control<QCheckBox>("check_autostart")->setChecked(false);
    f.control<QLineEdit>(field.constData())->setText(field == "Edit4" ? QString() : u"x1"_s);
    f.control<QPushButton>("button_save")->click();
    QCOMPARE(f.messages.size(), 1);
    QVERIFY(f.messages.first().endsWith(u"' ist kein gültiger Integerwert"_s));
    const IniFile ini(f.folder() + u"/MORVEX.ini"_s);
    QCOMPARE(ini.readString(u"Zugangsdaten"_s, u"Benutzername"_s, QString()) == u"neu"_s, userWritten);
    // "Autostart" comes after the shifts: never written by a stopped save.
    QCOMPARE(ini.readString(u"Einstellungen"_s, u"Autostart"_s, QString()), u"1"_s);
    QVERIFY(!f.paneLines("log").contains(u"Einstellungen gespeichert"_s));
}

void TestSettingsWindow::saveToUnwritableFile()
{
    WindowFixture f;
    f.start();
    // A folder in the place of the settings file cannot be replaced by a file.
    QVERIFY(QDir(f.folder()).mkdir(u"MORVEX.ini"_s));
    f.control<QPushButton>("button_save")->click();
    QCOMPARE(f.messages.size(), 1);
    const QString path = QDir::toNativeSeparators(f.folder() + u"/MORVEX.ini"_s);
    QCOMPARE(f.messages.first(), u"In "_s + path + u" kann nicht geschrieben werden"_s);
    QVERIFY(!f.paneLines("log").contains(u"Einstellungen gespeichert"_s));
}

void TestSettingsWindow::resetRestoresStoredValues()
{
    WindowFixture f;
    f.writeIni("[Config]\r\nSingleInstance=0\r\n[Zugangsdaten]\r\nBenutzername=lager\r\n"
               "[Einstellungen]\r\nSchluesselwoerter=alt\r\nZeit=1\r\n");
    f.start();
    f.control<QLineEdit>("edit_user")->setText(u"getippt"_s);
    f.control<QLineEdit>("bill_keyword")->setText(u"neu getippt"_s);
    f.control<QRadioButton>("radio_min")->setChecked(true);
    f.control<QPushButton>("Button2")->click();
    QCOMPARE(f.control<QLineEdit>("edit_user")->text(), u"lager"_s);
    QCOMPARE(f.control<QLineEdit>("bill_keyword")->text(), u"neu getippt"_s);
    QVERIFY(f.control<QRadioButton>("radio_sek")->isChecked());
    QVERIFY(f.messages.isEmpty());
}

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
    for (bool on : {true, false}) {
        box->setChecked(on);
        for (const char *name : {"combobox_druckverzoegerung", "druckverzoegerung_label", "druckverzoegerung_label2"})
            QCOMPARE(!f.control<QWidget>(name)->isHidden(), on);
    }
}

QTEST_MAIN(TestSettingsWindow)
#include "tst_settings_window.moc"
