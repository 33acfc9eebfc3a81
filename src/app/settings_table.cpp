#include "app/settings_table.h"

#include "base/int_conversion.h"
#include "server/back_office.h"
#include "services/settings_file.h"
#include "tunnel/tunnel_timing.h"

#include <algorithm>
#include <array>

namespace settings {

namespace {

constexpr char16_t kConfig[] = u"Config";
constexpr char16_t kAccess[] = u"Zugangsdaten";
constexpr char16_t kSettings[] = u"Einstellungen";
constexpr char16_t kPrinters[] = u"Drucker";
constexpr char16_t kHermes[] = u"HermesClient";
constexpr char16_t kDatev[] = u"DATEV";
constexpr char16_t kOn[] = u"1";
constexpr char16_t kOff[] = u"0";

using enum Type;

// Rows in the order load reads them. The interval unit stands right after the interval and before the numbers that
// can stop the load, so a broken number further down cannot leave the wrong unit shown for the next save to write.
// Positions: L load, S save, R reset, C the number checks save makes before writing.
constexpr std::array kTable = std::to_array<Setting>({
    // section, key, type, default, target, L, S, R, C, section written, log line before writing
    {kConfig, u"SingleInstance", Switch, kOn, u"SingleInstanceCheckBox", 1, 46, 0, 0, u"CONFIG"},
    {kAccess, u"Benutzername", Text, u"Benutzername", u"edit_user", 2, 1, 1},
    {kAccess, u"Passwort", Text, u"Passwort", u"edit_passwort", 3, 2, 2},
    {kAccess, u"Instanzname", Text, u"Instanzname", u"edit_instanz", 4, 3, 3},
    {kAccess, u"Server", Text, backoffice::kFirstDomain, u"combobox_server", 5, 4, 4},
    // On for a new settings file: the login carries the password, which must not go out in the clear.
    {kAccess, u"SSL", Switch, kOn, u"check_ssl", 6, 5, 0},
    {kSettings, u"GhostScriptParams", Text, u"", u"Edit1", 7, 0, 6},
    {kSettings, u"Abfrageintervall", TextSavedAsNumber, u"15", u"edit_intervall", 8, 8, 5, 3},
    {kSettings, u"Zeit", Switch, kOff, u"interval_unit", 9, 12, 10},
    {kSettings, u"Autostart", Switch, kOff, u"check_autostart", 10, 14, 7},
    {kSettings, u"Gewicht", Text, u"1", u"edit_gewicht", 11, 16, 8},
    {kSettings, u"Comport", Text, u"COM1", u"comport", 12, 17, 9},
    {kSettings, u"Baudrate", Text, u"2400", u"ComboBox4", 13, 6, 0, 0, {}, u"Einstellung Baudrate.. Write: "},
    {kSettings, u"Schluesselwoerter", Text, u"", u"bill_keyword", 14, 7, 0},
    {kPrinters, u"EtikettenAdobeDrucken", Switch, kOff, u"check_ett_adobe", 15, 38, 30},
    {kSettings, u"Suffix", Switch, kOff, u"suffix_checkbox", 16, 15, 26},
    {kPrinters, u"Rechnungsdrucker", Text, u"Rechnungsdrucker", u"combobox_rechnungsdrucker", 17, 23, 12},
    {kHermes, u"HermesPfad", Text, u"Hermespfad", u"hermes_path", 18, 44, 0},
    {kPrinters, u"Operator", Text, u"", u"combobox_filter_operator", 19, 40, 0},
    {kPrinters, u"Filterwert", Text, u"", u"edit_filter_wert", 20, 41, 0},
    {kPrinters, u"RechnungenRunterladen", Switch, kOff, u"check_rechnung_download", 21, 24, 13},
    {kPrinters, u"RechnungenDrucken", Switch, kOff, u"check_rechnung_print", 22, 25, 14},
    {kPrinters, u"Labeldrucker", Text, u"Labeldrucker", u"combobox_labeldrucker", 23, 26, 15},
    {kPrinters, u"LabelRunterladen", Switch, kOff, u"check_label_download", 24, 27, 16},
    {kPrinters, u"LabelDrucken", Switch, kOff, u"check_label_print", 25, 28, 17},
    {kPrinters, u"GLSRunterladen", Switch, kOff, u"check_gls_download", 26, 29, 18},
    {kPrinters, u"GLSDrucken", Switch, kOff, u"check_gls_print", 27, 30, 19},
    {kPrinters, u"LabeldruckerGLS", Text, u"LabeldruckerGLS", u"combobox_labeldrucker_gls", 28, 31, 20},
    {kPrinters, u"GutschriftenDrucken", Switch, kOff, u"check_gutschriften_print", 29, 33, 21},
    {kPrinters, u"GutschriftenRunterladen", Switch, kOff, u"check_gutschriften_download", 30, 32, 22},
    {kPrinters, u"MahnungenDrucken", Switch, kOff, u"check_mahnungen_print", 31, 34, 23},
    {kPrinters, u"AdobeDrucken", Switch, kOff, u"check_label_adobe", 32, 35, 27},
    {kPrinters, u"AdobeDruckenRechnung", Switch, kOff, u"check_bill_adobe", 33, 36, 28},
    {kPrinters, u"EtikettenRunterladen", Switch, kOff, u"check_etiketten_download", 34, 37, 0},
    {kPrinters, u"Etikettendrucker", Text, u"Etikettendrucker", u"combobox_ettikettendrucker", 35, 39, 0},
    {kSettings, u"Sleep", Number, u"3000", u"sleep_ms", 36, 0, 0},
    {kSettings, u"Requests", Number, u"9999", u"max_requests", 37, 18, 11, 2},
    {kSettings, u"move_x", TextSavedAsNumber, kOff, u"move_x", 38, 9, 0},
    {kSettings, u"move_y", TextSavedAsNumber, kOff, u"move_y", 39, 10, 0},
    {kSettings, u"scale", Text, kOff, u"scale", 40, 11, 0},
    {kSettings, u"minimal_log", Switch, kOff, u"log_minimal", 41, 22, 0},
    {kSettings, u"echtzeit_port", Number, tunnel::kDefaultPortText, u"tunnel_port", 42, 21, 0, 1},
    {kSettings, u"Lagerpositionen", Switch, kOff, u"check_skip_lagerpos", 43, 19, 24},
    {kSettings, u"NurLagerpositionen", Switch, kOff, u"check_only_lagerpos", 44, 20, 25},
    {kPrinters, u"DruckverzoegerungAktiv", Switch, kOff, u"check_druckverzoegerung", 45, 42, 0},
    {kPrinters, u"DruckverzoegerungDauer", Text, u"", u"combobox_druckverzoegerung", 46, 43, 0},
    {kDatev, u"active", Switch, kOff, u"datev_active", 47, 45, 29},
    {kConfig, u"CloseToTray", Switch, kOff, u"check_close_to_tray", 48, 47, 0, 0, u"CONFIG"},
    // Written with the value of "SSL" in the access data; never read.
    {kSettings, u"SSL", Switch, {}, u"check_ssl", 0, 13, 0},
});

} // namespace

std::span<const Setting> table()
{
    return kTable;
}

int position(const Setting &row, Operation operation)
{
    switch (operation) {
    case Operation::Load: return row.load;
    case Operation::Save: return row.save;
    case Operation::Reset: return row.reset;
    case Operation::SaveCheck: return row.saveCheck;
    }
    return 0;
}

std::vector<const Setting *> rowsOf(Operation operation)
{
    std::vector<const Setting *> rows;
    for (const Setting &row : kTable) {
        if (position(row, operation) > 0)
            rows.push_back(&row);
    }
    std::ranges::sort(rows, {}, [operation](const Setting *row) { return position(*row, operation); });
    return rows;
}

QStringList unreadSavedKeys(const Setting &stopped)
{
    QStringList keys;
    for (const Setting *row : rowsOf(Operation::Load)) {
        if (row->load >= stopped.load && row->save > 0)
            keys << name(*row);
    }
    return keys;
}

QStringList savedAmong(const QStringList &names)
{
    QStringList saved;
    for (const QString &candidate : names) {
        const auto written = [&candidate](const Setting *row) {
            return candidate.compare(name(*row), Qt::CaseInsensitive) == 0
                || candidate.compare(sectionWritten(*row) + u'/' + row->key.toString(), Qt::CaseInsensitive) == 0;
        };
        const std::vector<const Setting *> rows = rowsOf(Operation::Save);
        if (std::any_of(rows.begin(), rows.end(), written))
            saved << candidate;
    }
    return saved;
}

QString name(const Setting &row)
{
    return row.section.toString() + u'/' + row.key.toString();
}

QString sectionWritten(const Setting &row)
{
    return (row.saveSection.isNull() ? row.section : row.saveSection).toString();
}

bool writeTarget(IniFile &ini, QStringView target, const QString &value)
{
    bool written = false;
    for (const Setting *row : rowsOf(Operation::Save)) {
        if (row->target != target)
            continue;
        ini.writeString(sectionWritten(*row), row->key.toString(), value);
        written = true;
    }
    return written;
}

Value fromStored(const Setting &row, const QString &stored)
{
    Value value;
    value.text = stored;
    if (row.type == Type::Switch)
        value.on = profileBool(stored, profileBool(row.defaultValue.toString(), false));
    else if (row.type == Type::Number)
        value.number = strToInt(stored);
    return value;
}

} // namespace settings
