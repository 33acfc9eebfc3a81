#include "app/settings_table.h"

#include "base/int_conversion.h"
#include "server/back_office.h"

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

// Rows in the order load reads them. The interval unit takes effect after every other key, so it comes last among
// the keys load reads. Positions: L load, S save, R reset, C the number checks save makes before writing.
constexpr std::array kTable = std::to_array<Setting>({
    // section, key, type, default, target, L, S, R, C, section written, log line before writing
    {kConfig, u"SingleInstance", Switch, kOn, u"SingleInstanceCheckBox", 1, 46, 0, 0, u"CONFIG"},
    {kAccess, u"Benutzername", Text, u"Benutzername", u"edit_user", 2, 1, 1},
    {kAccess, u"Passwort", Text, u"Passwort", u"edit_passwort", 3, 2, 2},
    {kAccess, u"Instanzname", Text, u"Instanzname", u"edit_instanz", 4, 3, 3},
    {kAccess, u"Server", Text, backoffice::kFirstDomain, u"combobox_server", 5, 4, 4},
    {kAccess, u"SSL", Switch, kOff, u"check_ssl", 6, 5, 0},
    {kSettings, u"GhostScriptParams", Text, u"", u"Edit1", 7, 0, 6},
    {kSettings, u"Abfrageintervall", TextSavedAsNumber, u"15", u"edit_intervall", 8, 8, 5, 3},
    {kSettings, u"Autostart", Switch, kOff, u"check_autostart", 9, 14, 7},
    {kSettings, u"Gewicht", Text, u"1", u"edit_gewicht", 10, 16, 8},
    {kSettings, u"Comport", Text, u"COM1", u"comport", 11, 17, 9},
    {kSettings, u"Baudrate", Text, u"2400", u"ComboBox4", 12, 6, 0, 0, {}, u"Einstellung Baudrate.. Write: "},
    {kSettings, u"Schluesselwoerter", Text, u"", u"bill_keyword", 13, 7, 0},
    {kPrinters, u"EtikettenAdobeDrucken", Switch, kOff, u"check_ett_adobe", 14, 38, 30},
    {kSettings, u"Suffix", Switch, kOff, u"suffix_checkbox", 15, 15, 26},
    {kPrinters, u"Rechnungsdrucker", Text, u"Rechnungsdrucker", u"combobox_rechnungsdrucker", 16, 23, 12},
    {kHermes, u"HermesPfad", Text, u"Hermespfad", u"hermes_path", 17, 44, 0},
    {kPrinters, u"Operator", Text, u"", u"combobox_filter_operator", 18, 40, 0},
    {kPrinters, u"Filterwert", Text, u"", u"edit_filter_wert", 19, 41, 0},
    {kPrinters, u"RechnungenRunterladen", Switch, kOff, u"check_rechnung_download", 20, 24, 13},
    {kPrinters, u"RechnungenDrucken", Switch, kOff, u"check_rechnung_print", 21, 25, 14},
    {kPrinters, u"Labeldrucker", Text, u"Labeldrucker", u"combobox_labeldrucker", 22, 26, 15},
    {kPrinters, u"LabelRunterladen", Switch, kOff, u"check_label_download", 23, 27, 16},
    {kPrinters, u"LabelDrucken", Switch, kOff, u"check_label_print", 24, 28, 17},
    {kPrinters, u"GLSRunterladen", Switch, kOff, u"check_gls_download", 25, 29, 18},
    {kPrinters, u"GLSDrucken", Switch, kOff, u"check_gls_print", 26, 30, 19},
    {kPrinters, u"LabeldruckerGLS", Text, u"LabeldruckerGLS", u"combobox_labeldrucker_gls", 27, 31, 20},
    {kPrinters, u"GutschriftenDrucken", Switch, kOff, u"check_gutschriften_print", 28, 33, 21},
    {kPrinters, u"GutschriftenRunterladen", Switch, kOff, u"check_gutschriften_download", 29, 32, 22},
    {kPrinters, u"MahnungenDrucken", Switch, kOff, u"check_mahnungen_print", 30, 34, 23},
    {kPrinters, u"AdobeDrucken", Switch, kOff, u"check_label_adobe", 31, 35, 27},
    {kPrinters, u"AdobeDruckenRechnung", Switch, kOff, u"check_bill_adobe", 32, 36, 28},
    {kPrinters, u"EtikettenRunterladen", Switch, kOff, u"check_etiketten_download", 33, 37, 0},
    {kPrinters, u"Etikettendrucker", Text, u"Etikettendrucker", u"combobox_ettikettendrucker", 34, 39, 0},
    {kSettings, u"Sleep", Number, u"3000", u"sleep_ms", 35, 0, 0},
    {kSettings, u"Requests", Number, u"9999", u"max_requests", 36, 18, 11, 2},
    {kSettings, u"move_x", TextSavedAsNumber, kOff, u"move_x", 37, 9, 0},
    {kSettings, u"move_y", TextSavedAsNumber, kOff, u"move_y", 38, 10, 0},
    {kSettings, u"scale", Text, kOff, u"scale", 39, 11, 0},
    {kSettings, u"minimal_log", Switch, kOff, u"log_minimal", 40, 22, 0},
    {kSettings, u"echtzeit_port", Number, u"8080", u"tunnel_port", 41, 21, 0, 1},
    {kSettings, u"Lagerpositionen", Switch, kOff, u"check_skip_lagerpos", 42, 19, 24},
    {kSettings, u"NurLagerpositionen", Switch, kOff, u"check_only_lagerpos", 43, 20, 25},
    {kPrinters, u"DruckverzoegerungAktiv", Switch, kOff, u"check_druckverzoegerung", 44, 42, 0},
    {kPrinters, u"DruckverzoegerungDauer", Text, u"", u"combobox_druckverzoegerung", 45, 43, 0},
    {kDatev, u"active", Switch, kOff, u"datev_active", 46, 45, 29},
    {kSettings, u"Zeit", Switch, kOff, u"interval_unit", 47, 12, 10},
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

QString name(const Setting &row)
{
    return row.section.toString() + u'/' + row.key.toString();
}

QString sectionWritten(const Setting &row)
{
    return (row.saveSection.isNull() ? row.section : row.saveSection).toString();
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
