#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <span>
#include <vector>

// Every key of the settings file "MORVEX.ini" in one table: where it stands, how it is typed, its default, what it
// feeds in the main window, and its place in each of the operations load, save and reset.
class IniFile;

namespace settings {

enum class Type {
    Text,              // the text as stored
    Switch,            // "1" or "0"; read as an integer, any integer but 0 is on, no integer gives the default
    TextSavedAsNumber, // kept as text; save writes the field's text converted to an integer
    Number,            // converted to an integer on reading (a non-number stops the reading); save writes an integer
};

enum class Operation {
    Load,
    Save,
    Reset,
    // The numbers save converts before it writes anything: when one of them fails, nothing is written.
    SaveCheck,
};

struct Setting
{
    QStringView section; // as load and reset read it
    QStringView key;
    Type type;
    QStringView defaultValue; // null for a key that is never read
    // The object name of a control, or the name of a window value the window binds itself.
    QStringView target;
    // Positions from 1 in each operation; 0: the operation leaves the row out.
    int load;
    int save;
    int reset;
    int saveCheck = 0;
    QStringView saveSection = {}; // the section name save writes when it is spelled otherwise
    QStringView saveLog = {};     // save writes this text and the value to the log file right before the key
};

// A value on its way between the file and its target.
struct Value
{
    QString text;
    bool on = false;
    std::optional<int> number; // a Number row's converted text
};

std::span<const Setting> table();

int position(const Setting &row, Operation operation);

// The rows the operation uses, in its order.
std::vector<const Setting *> rowsOf(Operation operation);

// The keys save writes that a reading stopped at `stopped` left unread, in load order, as "Section/Key".
QStringList unreadSavedKeys(const Setting &stopped);

// Those of the names ("Section/Key", any letter case) that a save writes.
QStringList savedAmong(const QStringList &names);

// "Section/Key", for messages and test rows.
QString name(const Setting &row);

QString sectionWritten(const Setting &row);

// Writes `value` under every key a save writes for `target` (a control's object name or a window value's name), as
// the save would; false when no saved row has that target.
bool writeTarget(IniFile &ini, QStringView target, const QString &value);

// The row's value from the text stored in the file (its default when the key is missing).
Value fromStored(const Setting &row, const QString &stored);

} // namespace settings
