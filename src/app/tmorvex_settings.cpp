// Load, save and reset of the settings file "MORVEX.ini": each walks the settings table in its own order.
#include "app/tmorvex.h"

#include "app/settings_table.h"
#include "app/stored_password.h"
#include "base/int_conversion.h"
#include "base/program_folder.h"
#include "server/back_office.h"
#include "services/dialogs.h"
#include "services/settings_file.h"

#include <QCoreApplication>

#include <functional>

using namespace Qt::StringLiterals;

// What a row of the settings table does with its target in the window.
struct SettingTarget
{
    std::function<void(const settings::Value &)> show = {}; // load and reset
    // Save: the value to write (for a number the text to convert). None stops the save; the target said why.
    std::function<std::optional<settings::Value>()> current = {};
    std::function<void(int)> checked = {}; // save: the number, checked before anything is written
    std::function<void(int)> written = {}; // save: the number, once it is written
};

namespace {

const QString kAccess = u"Zugangsdaten"_s;

std::optional<settings::Value> textValue(const QString &text)
{
    settings::Value value;
    value.text = text;
    return value;
}

std::optional<settings::Value> switchValue(bool on)
{
    settings::Value value;
    value.on = on;
    return value;
}

void selectText(QComboBox *list, const QString &text)
{
    if (list->isEditable())
        list->setEditText(text);
    else
        list->setCurrentIndex(list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// A check box for a switch, a line edit or a list for text: the control shows the value as it is.
std::optional<SettingTarget> plainTarget(QWidget *control, bool isSwitch)
{
    auto *box = qobject_cast<QCheckBox *>(control);
    auto *edit = qobject_cast<QLineEdit *>(control);
    auto *list = qobject_cast<QComboBox *>(control);
    if (isSwitch && box)
        return SettingTarget{.show = [box](const settings::Value &v) { box->setChecked(v.on); },
                             .current = [box] { return switchValue(box->isChecked()); }};
    if (!isSwitch && edit)
        return SettingTarget{.show = [edit](const settings::Value &v) { edit->setText(v.text); },
                             .current = [edit] { return textValue(edit->text()); }};
    if (!isSwitch && list)
        return SettingTarget{.show = [list](const settings::Value &v) { selectText(list, v.text); },
                             .current = [list] { return textValue(list->currentText()); }};
    return std::nullopt;
}

bool saveSettingsFile(IniFile &ini)
{
    QString error;
    if (ini.save(&error))
        return true;
    dialogs::showError(u"In "_s + error + u" kann nicht geschrieben werden"_s);
    return false;
}

} // namespace

void TMORVEX::setupSettings()
{
    connect(button_save, &QPushButton::clicked, this, &TMORVEX::button_saveClick);
    connect(Button1, &QPushButton::clicked, this, &TMORVEX::button_saveClick);
    connect(button_reset, &QPushButton::clicked, this, &TMORVEX::button_resetClick);
    connect(Button2, &QPushButton::clicked, this, &TMORVEX::button_resetClick);
    connect(check_druckverzoegerung, &QCheckBox::toggled, this, &TMORVEX::check_druckverzoegerungEnter);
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

void TMORVEX::show_setting_conversion_error(const settings::Setting &row, const QString &text)
{
    AddToLog(u"Einstellungen: ["_s + row.section.toString() + u"] "_s + row.key.toString() + u": "_s
             + conversionErrorMessage(text));
    show_conversion_error(text);
}

QString TMORVEX::read_password(const QString &value)
{
    const storedpassword::Read stored = storedpassword::read(value);
    m_passwordInOlderForm = stored.olderForm;
    if (!stored.error.isEmpty())
        AddToLog(u"Einstellungen: Das gespeicherte Passwort kann nicht entschlüsselt werden ("_s + stored.error
                 + u"). Bitte Passwort neu eingeben und speichern."_s);
    return stored.password;
}

std::optional<QString> TMORVEX::protected_password()
{
    QString error;
    auto value = storedpassword::protect(edit_passwort->text(), &error);
    if (!value)
        dialogs::showError(u"Das Passwort kann nicht geschützt gespeichert werden: "_s + error);
    return value;
}

void TMORVEX::set_datev_active(bool on)
{
    // The settings page's box follows (setupDatev).
    DATEV->setActive(on);
}

std::array<QComboBox *, 4> TMORVEX::printer_lists() const
{
    return {combobox_rechnungsdrucker, combobox_labeldrucker, combobox_labeldrucker_gls, combobox_ettikettendrucker};
}

// Controls whose value takes a detour: the password is kept protected, the server and printer lists are filled
// after loading and select the stored names then, the delay box also shows or hides the delay choice.
std::optional<SettingTarget> TMORVEX::control_binding(QStringView name)
{
    if (name == u"edit_passwort") {
        SettingTarget password;
        password.show = [this](const settings::Value &v) { edit_passwort->setText(read_password(v.text)); };
        password.current = [this]() -> std::optional<settings::Value> {
            const std::optional<QString> value = protected_password();
            return value ? textValue(*value) : std::nullopt;
        };
        return password;
    }
    if (name == u"combobox_server")
        return SettingTarget{.show = [this](const settings::Value &v) { m_storedServer = v.text; },
                             .current = [this] { return textValue(combobox_server->currentText()); }};
    const std::array<QComboBox *, 4> lists = printer_lists();
    for (std::size_t i = 0; i < lists.size(); ++i) {
        if (name == lists[i]->objectName())
            return SettingTarget{.show = [this, i](const settings::Value &v) { m_storedPrinters[i] = v.text; },
                                 .current = [list = lists[i]] { return textValue(list->currentText()); }};
    }
    if (name == u"check_druckverzoegerung") {
        SettingTarget delay;
        delay.show = [this](const settings::Value &v) {
            check_druckverzoegerung->setChecked(v.on);
            check_druckverzoegerungEnter();
        };
        delay.current = [this] { return switchValue(check_druckverzoegerung->isChecked()); };
        return delay;
    }
    return std::nullopt;
}

// Values of the window that are no single control.
std::optional<SettingTarget> TMORVEX::value_binding(QStringView name)
{
    SettingTarget target;
    if (name == u"comport") {
        target.show = [this](const settings::Value &v) { TabSheet4->setComPort(v.text); };
        target.current = [this] { return textValue(TabSheet4->comPort()); };
    } else if (name == u"hermes_path") {
        // Shown at once: a number further down that stops the load must not leave the field for save to empty.
        target.show = [this](const settings::Value &v) {
            hermes_path = v.text;
            TabSheet6->setFolder(v.text);
        };
        target.current = [this] { return textValue(TabSheet6->folder()); };
    } else if (name == u"sleep_ms") {
        target.show = [this](const settings::Value &v) { sleep_ms = v.number.value_or(sleep_ms); };
    } else if (name == u"max_requests") {
        target.show = [this](const settings::Value &v) {
            if (!v.number)
                return;
            max_requests = *v.number;
            Edit4->setText(QString::number(max_requests));
        };
        target.current = [this] { return textValue(Edit4->text()); };
        target.checked = [this](int number) { max_requests = number; };
    } else if (name == u"tunnel_port") {
        target.show = [this](const settings::Value &v) {
            echtzeit_port_edit->setText(v.text);
            if (v.number)
                tunnel_port = *v.number < 1 ? tunnel::kDefaultPort : *v.number;
        };
        target.current = [this] {
            if (echtzeit_port_edit->text().isEmpty())
                echtzeit_port_edit->setText(QString::fromUtf16(tunnel::kDefaultPortText));
            return textValue(echtzeit_port_edit->text());
        };
        target.written = [this](int port) { tunnel_port = port; };
    } else if (name == u"datev_active") {
        target.show = [this](const settings::Value &v) { set_datev_active(v.on); };
        target.current = [this] { return switchValue(DATEV->isActive()); };
    } else if (name == u"interval_unit") {
        target.show = [this](const settings::Value &v) {
            radio_sek->setChecked(v.on);
            radio_min->setChecked(!v.on);
        };
        target.current = [this] { return switchValue(!radio_min->isChecked() && radio_sek->isChecked()); };
    } else {
        return std::nullopt;
    }
    return target;
}

SettingTarget TMORVEX::setting_target(const settings::Setting &row)
{
    if (auto bound = control_binding(row.target))
        return *bound;
    if (auto bound = value_binding(row.target))
        return *bound;
    auto *control = findChild<QWidget *>(row.target.toString());
    if (auto plain = plainTarget(control, row.type == settings::Type::Switch))
        return *plain;
    qFatal("Settings row %s has no target %s of its type", qPrintable(settings::name(row)),
           qPrintable(row.target.toString()));
}

const settings::Setting *TMORVEX::read_settings(const IniFile &ini, settings::Operation operation)
{
    for (const settings::Setting *row : settings::rowsOf(operation)) {
        const settings::Value value = settings::fromStored(
            *row, ini.readString(row->section.toString(), row->key.toString(), row->defaultValue.toString()));
        // The target sees the text before the number is judged: the port field shows what the file holds.
        setting_target(*row).show(value);
        if (row->type == settings::Type::Number && !value.number) {
            show_setting_conversion_error(*row, value.text);
            return row;
        }
    }
    return nullptr;
}

bool TMORVEX::load_settings()
{
    const IniFile ini(settingsFilePath());
    const settings::Setting *stopped = read_settings(ini, settings::Operation::Load);
    // Keys a save would overwrite or drop although the window never showed what the file holds.
    const IniFile::Damage damage = ini.damage();
    m_keysNotLoaded = stopped ? settings::unreadSavedKeys(*stopped) : QStringList();
    for (const QString &key : damage.lost + settings::savedAmong(damage.undecodable)) {
        if (!m_keysNotLoaded.contains(key, Qt::CaseInsensitive))
            m_keysNotLoaded << key;
    }
    // Instance and server stand before every key that can stop the load, so the user agent is built either way.
    user_agent = backoffice::userAgent(label_version->text(), QCoreApplication::applicationPid(), edit_instanz->text(),
                                       m_storedServer);
    return stopped == nullptr;
}

bool TMORVEX::write_setting_now(const QString &section, const QString &key, const QString &value)
{
    IniFile ini(settingsFilePath());
    ini.writeString(section, key, value);
    return saveSettingsFile(ini);
}

void TMORVEX::upgrade_stored_password()
{
    // Known from the last reading of the file; a file without the older form is not read again.
    if (!m_passwordInOlderForm)
        return;
    const IniFile ini(settingsFilePath());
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
    if (protectedValue && rewriteIniValue(settingsFilePath(), kAccess, u"Passwort"_s, *protectedValue, &error)) {
        m_passwordInOlderForm = false;
        AddToLog(u"get_session: Gespeichertes Passwort wurde in die geschützte Form umgeschrieben."_s);
        return;
    }
    AddToLog(u"get_session: Gespeichertes Passwort konnte nicht geschützt werden: "_s + error);
}

std::optional<int> TMORVEX::check_setting(const settings::Setting &row)
{
    const SettingTarget target = setting_target(row);
    const std::optional<settings::Value> value = target.current();
    if (!value)
        return std::nullopt;
    const std::optional<int> number = strToInt(value->text);
    if (!number) {
        show_setting_conversion_error(row, value->text);
        return std::nullopt;
    }
    if (target.checked)
        target.checked(*number);
    return number;
}

bool TMORVEX::write_setting(IniFile &ini, const settings::Setting &row)
{
    const SettingTarget target = setting_target(row);
    const std::optional<settings::Value> value = target.current();
    if (!value)
        return false;
    if (!row.saveLog.isNull())
        AddToLog(row.saveLog.toString() + value->text);
    const QString section = settings::sectionWritten(row);
    const QString key = row.key.toString();
    switch (row.type) {
    case settings::Type::Text: ini.writeString(section, key, value->text); return true;
    case settings::Type::Switch: ini.writeBool(section, key, value->on); return true;
    case settings::Type::TextSavedAsNumber:
    case settings::Type::Number: break;
    }
    // Numbers checked before writing convert here as well: no field changed since.
    const std::optional<int> number = strToInt(value->text);
    if (!number) {
        // The keys written before this field are saved; the keys after it keep their stored values.
        if (saveSettingsFile(ini))
            show_setting_conversion_error(row, value->text);
        return false;
    }
    ini.writeInteger(section, key, *number);
    if (target.written)
        target.written(*number);
    return true;
}

void TMORVEX::button_saveClick()
{
    // The window shows defaults for what the load did not reach: those must not replace the user's file unasked.
    if (!m_keysNotLoaded.isEmpty()
        && !dialogs::askQuestion(u"Die Einstellungsdatei konnte nicht vollständig geladen werden. Nicht geladen: "_s
                                 + m_keysNotLoaded.join(u", "_s)
                                 + u". Beim Speichern werden diese Einstellungen mit den angezeigten Werten "
                                   u"überschrieben. Trotzdem speichern?"_s))
        return;
    IniFile ini(settingsFilePath());
    for (const settings::Setting *row : settings::rowsOf(settings::Operation::SaveCheck)) {
        if (!check_setting(*row))
            return;
    }
    for (const settings::Setting *row : settings::rowsOf(settings::Operation::Save)) {
        if (!write_setting(ini, *row))
            return;
    }
    if (saveSettingsFile(ini)) {
        m_keysNotLoaded.clear();
        logger(u"Einstellungen gespeichert"_s);
    }
}

void TMORVEX::button_resetClick()
{
    if (read_settings(IniFile(settingsFilePath()), settings::Operation::Reset))
        return;
    select_stored_printers(false);
    select_server_entry(m_storedServer);
}
