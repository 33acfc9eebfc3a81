// Load, save and reset of the settings file "MORVEX.ini".
#include "app/tmorvex.h"

#include "app/dialogs.h"
#include "base/int_conversion.h"
#include "base/program_folder.h"
#include "app/settings_file.h"
#include "app/stored_password.h"
#include "server/back_office.h"

#include <QCoreApplication>
#include <QDir>

using namespace Qt::StringLiterals;

namespace {

const QString kConfig = u"Config"_s;
const QString kAccess = u"Zugangsdaten"_s;
const QString kSettings = u"Einstellungen"_s;
const QString kPrinters = u"Drucker"_s;
const QString kHermes = u"HermesClient"_s;
const QString kDatev = u"DATEV"_s;

QString settingsPath()
{
    return ProgramFolder::filePath(u"MORVEX.ini"_s);
}

void readCheck(const IniFile &ini, const QString &section, const QString &key, QCheckBox *box)
{
    box->setChecked(ini.readBool(section, key, false));
}

void selectText(QComboBox *list, const QString &text)
{
    if (list->isEditable())
        list->setEditText(text);
    else
        list->setCurrentIndex(list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

} // namespace

QString TMORVEX::reverse(const QString &text)
{
    return storedpassword::reverse(text);
}

void TMORVEX::setupSettings()
{
    connect(button_save, &QPushButton::clicked, this, &TMORVEX::button_saveClick);
    connect(Button1, &QPushButton::clicked, this, &TMORVEX::button_saveClick);
    connect(button_reset, &QPushButton::clicked, this, &TMORVEX::button_resetClick);
    connect(Button2, &QPushButton::clicked, this, &TMORVEX::button_resetClick);
    connect(check_druckverzoegerung, &QCheckBox::toggled, this, &TMORVEX::check_druckverzoegerungEnter);
    // The two DATEV boxes always show the same state.
    connect(check_datev_download, &QCheckBox::toggled, CheckBox2, &QCheckBox::setChecked);
    connect(CheckBox2, &QCheckBox::toggled, check_datev_download, &QCheckBox::setChecked);
    check_druckverzoegerungEnter();
}

void TMORVEX::check_druckverzoegerungEnter()
{
    const bool on = check_druckverzoegerung->isChecked();
    combobox_druckverzoegerung->setVisible(on);
    druckverzoegerung_label->setVisible(on);
    druckverzoegerung_label2->setVisible(on);
}

void TMORVEX::show_conversion_error(const QString &text)
{
    dialogs::showError(conversionErrorMessage(text));
}

QString TMORVEX::read_password(const IniFile &ini)
{
    const storedpassword::Read stored = storedpassword::read(ini.readString(kAccess, u"Passwort"_s, u"Passwort"_s));
    m_passwordInOlderForm = stored.olderForm;
    if (!stored.error.isEmpty())
        AddToLog(u"Einstellungen: Das gespeicherte Passwort kann nicht entschlüsselt werden ("_s + stored.error
                 + u"). Bitte Passwort neu eingeben und speichern."_s);
    return stored.password;
}

void TMORVEX::set_datev_active(bool on)
{
    check_datev_download->setChecked(on);
    CheckBox2->setChecked(on);
}

bool TMORVEX::load_settings()
{
    const IniFile ini(settingsPath());
    SingleInstanceCheckBox->setChecked(ini.readBool(kConfig, u"SingleInstance"_s, true));
    edit_user->setText(ini.readString(kAccess, u"Benutzername"_s, u"Benutzername"_s));
    edit_passwort->setText(read_password(ini));
    edit_instanz->setText(ini.readString(kAccess, u"Instanzname"_s, u"Instanzname"_s));
    m_storedServer = ini.readString(kAccess, u"Server"_s, QString::fromUtf16(backoffice::kFirstDomain));
    check_ssl->setChecked(ini.readBool(kAccess, u"SSL"_s, false));
    user_agent = backoffice::userAgent(label_version->text(), QCoreApplication::applicationPid(),
                                       edit_instanz->text(), m_storedServer);
    Edit1->setText(ini.readString(kSettings, u"GhostScriptParams"_s, QString()));
    edit_intervall->setText(ini.readString(kSettings, u"Abfrageintervall"_s, u"15"_s));
    const bool seconds = ini.readBool(kSettings, u"Zeit"_s, false);
    check_autostart->setChecked(ini.readBool(kSettings, u"Autostart"_s, false));
    edit_gewicht->setText(ini.readString(kSettings, u"Gewicht"_s, u"1"_s));
    const QString comport = ini.readString(kSettings, u"Comport"_s, u"COM1"_s);
    edit_waage_comport->setText(comport);
    ComboBox3->setEditText(comport);
    ComboBox4->setEditText(ini.readString(kSettings, u"Baudrate"_s, u"2400"_s));
    bill_keyword->setText(ini.readString(kSettings, u"Schluesselwoerter"_s, QString()));
    readCheck(ini, kPrinters, u"EtikettenAdobeDrucken"_s, check_ett_adobe);
    readCheck(ini, kSettings, u"Suffix"_s, suffix_checkbox);
    m_storedPrinters[0] = ini.readString(kPrinters, u"Rechnungsdrucker"_s, u"Rechnungsdrucker"_s);
    hermes_path = ini.readString(kHermes, u"HermesPfad"_s, u"Hermespfad"_s);
    selectText(combobox_filter_operator, ini.readString(kPrinters, u"Operator"_s, QString()));
    edit_filter_wert->setText(ini.readString(kPrinters, u"Filterwert"_s, QString()));
    readCheck(ini, kPrinters, u"RechnungenRunterladen"_s, check_rechnung_download);
    readCheck(ini, kPrinters, u"RechnungenDrucken"_s, check_rechnung_print);
    m_storedPrinters[1] = ini.readString(kPrinters, u"Labeldrucker"_s, u"Labeldrucker"_s);
    readCheck(ini, kPrinters, u"LabelRunterladen"_s, check_label_download);
    readCheck(ini, kPrinters, u"LabelDrucken"_s, check_label_print);
    readCheck(ini, kPrinters, u"GLSRunterladen"_s, check_gls_download);
    readCheck(ini, kPrinters, u"GLSDrucken"_s, check_gls_print);
    m_storedPrinters[2] = ini.readString(kPrinters, u"LabeldruckerGLS"_s, u"LabeldruckerGLS"_s);
    readCheck(ini, kPrinters, u"GutschriftenDrucken"_s, check_gutschriften_print);
    readCheck(ini, kPrinters, u"GutschriftenRunterladen"_s, check_gutschriften_download);
    readCheck(ini, kPrinters, u"MahnungenDrucken"_s, check_mahnungen_print);
    readCheck(ini, kPrinters, u"AdobeDrucken"_s, check_label_adobe);
    readCheck(ini, kPrinters, u"AdobeDruckenRechnung"_s, check_bill_adobe);
    readCheck(ini, kPrinters, u"EtikettenRunterladen"_s, check_etiketten_download);
    m_storedPrinters[3] = ini.readString(kPrinters, u"Etikettendrucker"_s, u"Etikettendrucker"_s);

    const QString sleepText = ini.readString(kSettings, u"Sleep"_s, u"3000"_s);
    const auto sleep = strToInt(sleepText);
    if (!sleep) {
        show_conversion_error(sleepText);
        return false;
    }
    sleep_ms = *sleep;
    const QString requestsText = ini.readString(kSettings, u"Requests"_s, u"9999"_s);
    const auto requests = strToInt(requestsText);
    if (!requests) {
        show_conversion_error(requestsText);
        return false;
    }
    max_requests = *requests;
    Edit4->setText(QString::number(max_requests));
    move_x->setText(ini.readString(kSettings, u"move_x"_s, u"0"_s));
    move_y->setText(ini.readString(kSettings, u"move_y"_s, u"0"_s));
    scale->setText(ini.readString(kSettings, u"scale"_s, u"0"_s));
    readCheck(ini, kSettings, u"minimal_log"_s, log_minimal);
    echtzeit_port_edit->setText(ini.readString(kSettings, u"echtzeit_port"_s, u"8080"_s));
    const auto port = strToInt(echtzeit_port_edit->text());
    if (!port) {
        show_conversion_error(echtzeit_port_edit->text());
        return false;
    }
    tunnel_port = *port < 1 ? 8080 : *port;
    readCheck(ini, kSettings, u"Lagerpositionen"_s, check_skip_lagerpos);
    readCheck(ini, kSettings, u"NurLagerpositionen"_s, check_only_lagerpos);
    readCheck(ini, kPrinters, u"DruckverzoegerungAktiv"_s, check_druckverzoegerung);
    check_druckverzoegerungEnter();
    combobox_druckverzoegerung->setEditText(ini.readString(kPrinters, u"DruckverzoegerungDauer"_s, QString()));
    set_datev_active(ini.readBool(kDatev, u"active"_s, false));

    radio_sek->setChecked(seconds);
    radio_min->setChecked(!seconds);
    Edit3->setText(hermes_path);
    return true;
}

bool TMORVEX::write_password(IniFile &ini)
{
    QString error;
    const auto value = storedpassword::protect(edit_passwort->text(), &error);
    if (!value) {
        dialogs::showError(u"Das Passwort kann nicht geschützt gespeichert werden: "_s + error);
        return false;
    }
    ini.writeString(kAccess, u"Passwort"_s, *value);
    return true;
}

void TMORVEX::upgrade_stored_password()
{
    // Known from the last reading of the file; a file without the older form is not read again.
    if (!m_passwordInOlderForm)
        return;
    const IniFile ini(settingsPath());
    const QString missing(QChar(1));
    const QString value = ini.readString(kAccess, u"Passwort"_s, missing);
    const storedpassword::Read stored = storedpassword::read(value);
    if (value == missing || !stored.olderForm) {
        m_passwordInOlderForm = false;
        return;
    }
    // Only the password that was stored and has just been accepted; a typed, unsaved one stays
    // out of the file until the user saves.
    if (stored.password != edit_passwort->text())
        return;
    QString error;
    const auto protectedValue = storedpassword::protect(stored.password, &error);
    // Only this one value changes: the rest of the file is the user's and stays byte for byte.
    if (protectedValue && rewriteIniValue(settingsPath(), kAccess, u"Passwort"_s, *protectedValue, &error)) {
        m_passwordInOlderForm = false;
        AddToLog(u"get_session: Gespeichertes Passwort wurde in die geschützte Form umgeschrieben."_s);
        return;
    }
    AddToLog(u"get_session: Gespeichertes Passwort konnte nicht geschützt werden: "_s + error);
}

void TMORVEX::button_saveClick()
{
    IniFile ini(settingsPath());
    const auto saveFailed = [&ini] {
        QString error;
        if (ini.save(&error))
            return false;
        dialogs::showError(u"In "_s + error + u" kann nicht geschrieben werden"_s);
        return true;
    };

    int port = 8080;
    if (echtzeit_port_edit->text().isEmpty()) {
        echtzeit_port_edit->setText(u"8080"_s);
    } else if (const auto value = strToInt(echtzeit_port_edit->text())) {
        port = *value;
    } else {
        show_conversion_error(echtzeit_port_edit->text());
        return;
    }
    const auto requests = strToInt(Edit4->text());
    if (!requests) {
        show_conversion_error(Edit4->text());
        return;
    }
    max_requests = *requests;
    const auto pollInterval = strToInt(edit_intervall->text());
    if (!pollInterval) {
        show_conversion_error(edit_intervall->text());
        return;
    }

    ini.writeString(kAccess, u"Benutzername"_s, edit_user->text());
    if (!write_password(ini))
        return;
    ini.writeString(kAccess, u"Instanzname"_s, edit_instanz->text());
    ini.writeString(kAccess, u"Server"_s, combobox_server->currentText());
    ini.writeBool(kAccess, u"SSL"_s, check_ssl->isChecked());
    AddToLog(u"Einstellung Baudrate.. Write: "_s + ComboBox4->currentText());
    ini.writeString(kSettings, u"Baudrate"_s, ComboBox4->currentText());
    ini.writeString(kSettings, u"Schluesselwoerter"_s, bill_keyword->text());
    ini.writeInteger(kSettings, u"Abfrageintervall"_s, *pollInterval);
    for (QLineEdit *shift : {move_x, move_y}) {
        const auto value = strToInt(shift->text());
        if (!value) {
            // What was written before the faulty field stays written, as it always has.
            if (!saveFailed())
                show_conversion_error(shift->text());
            return;
        }
        ini.writeInteger(kSettings, shift->objectName(), *value);
    }
    ini.writeString(kSettings, u"scale"_s, scale->text());
    ini.writeBool(kSettings, u"Zeit"_s, !radio_min->isChecked() && radio_sek->isChecked());
    ini.writeBool(kSettings, u"SSL"_s, check_ssl->isChecked());
    ini.writeBool(kSettings, u"Autostart"_s, check_autostart->isChecked());
    ini.writeBool(kSettings, u"Suffix"_s, suffix_checkbox->isChecked());
    ini.writeString(kSettings, u"Gewicht"_s, edit_gewicht->text());
    ini.writeString(kSettings, u"Comport"_s, edit_waage_comport->text());
    ini.writeInteger(kSettings, u"Requests"_s, max_requests);
    ini.writeBool(kSettings, u"Lagerpositionen"_s, check_skip_lagerpos->isChecked());
    ini.writeBool(kSettings, u"NurLagerpositionen"_s, check_only_lagerpos->isChecked());
    ini.writeInteger(kSettings, u"echtzeit_port"_s, port);
    ini.writeBool(kSettings, u"minimal_log"_s, log_minimal->isChecked());
    ini.writeString(kPrinters, u"Rechnungsdrucker"_s, combobox_rechnungsdrucker->currentText());
    ini.writeBool(kPrinters, u"RechnungenRunterladen"_s, check_rechnung_download->isChecked());
    ini.writeBool(kPrinters, u"RechnungenDrucken"_s, check_rechnung_print->isChecked());
    ini.writeString(kPrinters, u"Labeldrucker"_s, combobox_labeldrucker->currentText());
    ini.writeBool(kPrinters, u"LabelRunterladen"_s, check_label_download->isChecked());
    ini.writeBool(kPrinters, u"LabelDrucken"_s, check_label_print->isChecked());
    ini.writeBool(kPrinters, u"GLSRunterladen"_s, check_gls_download->isChecked());
    ini.writeBool(kPrinters, u"GLSDrucken"_s, check_gls_print->isChecked());
    ini.writeString(kPrinters, u"LabeldruckerGLS"_s, combobox_labeldrucker_gls->currentText());
    ini.writeBool(kPrinters, u"GutschriftenRunterladen"_s, check_gutschriften_download->isChecked());
    ini.writeBool(kPrinters, u"GutschriftenDrucken"_s, check_gutschriften_print->isChecked());
    ini.writeBool(kPrinters, u"MahnungenDrucken"_s, check_mahnungen_print->isChecked());
    ini.writeBool(kPrinters, u"AdobeDrucken"_s, check_label_adobe->isChecked());
    ini.writeBool(kPrinters, u"AdobeDruckenRechnung"_s, check_bill_adobe->isChecked());
    ini.writeBool(kPrinters, u"EtikettenRunterladen"_s, check_etiketten_download->isChecked());
    ini.writeBool(kPrinters, u"EtikettenAdobeDrucken"_s, check_ett_adobe->isChecked());
    ini.writeString(kPrinters, u"Etikettendrucker"_s, combobox_ettikettendrucker->currentText());
    ini.writeString(kPrinters, u"Operator"_s, combobox_filter_operator->currentText());
    ini.writeString(kPrinters, u"Filterwert"_s, edit_filter_wert->text());
    ini.writeBool(kPrinters, u"DruckverzoegerungAktiv"_s, check_druckverzoegerung->isChecked());
    ini.writeString(kPrinters, u"DruckverzoegerungDauer"_s, combobox_druckverzoegerung->currentText());
    ini.writeString(kHermes, u"HermesPfad"_s, Edit3->text());
    ini.writeBool(kDatev, u"active"_s, check_datev_download->isChecked());
    ini.writeBool(u"CONFIG"_s, u"SingleInstance"_s, SingleInstanceCheckBox->isChecked());
    tunnel_port = port;
    if (saveFailed())
        return;
    logger(u"Einstellungen gespeichert"_s);
}

void TMORVEX::button_resetClick()
{
    const IniFile ini(settingsPath());
    edit_user->setText(ini.readString(kAccess, u"Benutzername"_s, u"Benutzername"_s));
    edit_passwort->setText(read_password(ini));
    edit_instanz->setText(ini.readString(kAccess, u"Instanzname"_s, u"Instanzname"_s));
    const QString server = ini.readString(kAccess, u"Server"_s, QString::fromUtf16(backoffice::kFirstDomain));
    edit_intervall->setText(ini.readString(kSettings, u"Abfrageintervall"_s, u"15"_s));
    Edit1->setText(ini.readString(kSettings, u"GhostScriptParams"_s, QString()));
    const bool seconds = ini.readBool(kSettings, u"Zeit"_s, false);
    check_autostart->setChecked(ini.readBool(kSettings, u"Autostart"_s, false));
    edit_gewicht->setText(ini.readString(kSettings, u"Gewicht"_s, u"1"_s));
    const QString comport = ini.readString(kSettings, u"Comport"_s, u"COM1"_s);
    edit_waage_comport->setText(comport);
    ComboBox3->setEditText(comport);
    radio_sek->setChecked(seconds);
    radio_min->setChecked(!seconds);
    const QString requestsText = ini.readString(kSettings, u"Requests"_s, u"9999"_s);
    const auto requests = strToInt(requestsText);
    if (!requests) {
        show_conversion_error(requestsText);
        return;
    }
    max_requests = *requests;
    Edit4->setText(QString::number(max_requests));
    m_storedPrinters[0] = ini.readString(kPrinters, u"Rechnungsdrucker"_s, u"Rechnungsdrucker"_s);
    readCheck(ini, kPrinters, u"RechnungenRunterladen"_s, check_rechnung_download);
    readCheck(ini, kPrinters, u"RechnungenDrucken"_s, check_rechnung_print);
    m_storedPrinters[1] = ini.readString(kPrinters, u"Labeldrucker"_s, u"Labeldrucker"_s);
    readCheck(ini, kPrinters, u"LabelRunterladen"_s, check_label_download);
    readCheck(ini, kPrinters, u"LabelDrucken"_s, check_label_print);
    readCheck(ini, kPrinters, u"GLSRunterladen"_s, check_gls_download);
    readCheck(ini, kPrinters, u"GLSDrucken"_s, check_gls_print);
    m_storedPrinters[2] = ini.readString(kPrinters, u"LabeldruckerGLS"_s, u"LabeldruckerGLS"_s);
    readCheck(ini, kPrinters, u"GutschriftenDrucken"_s, check_gutschriften_print);
    readCheck(ini, kPrinters, u"GutschriftenRunterladen"_s, check_gutschriften_download);
    readCheck(ini, kPrinters, u"MahnungenDrucken"_s, check_mahnungen_print);
    readCheck(ini, kSettings, u"Lagerpositionen"_s, check_skip_lagerpos);
    readCheck(ini, kSettings, u"NurLagerpositionen"_s, check_only_lagerpos);
    readCheck(ini, kSettings, u"Suffix"_s, suffix_checkbox);
    readCheck(ini, kPrinters, u"AdobeDrucken"_s, check_label_adobe);
    readCheck(ini, kPrinters, u"AdobeDruckenRechnung"_s, check_bill_adobe);
    set_datev_active(ini.readBool(kDatev, u"active"_s, false));
    readCheck(ini, kPrinters, u"EtikettenAdobeDrucken"_s, check_ett_adobe);
    select_stored_printers(false);
    select_server_entry(server);
}
