#pragma once

#include <QString>
#include <QStringList>

// Splitting of the back office's delimited texts (command strings and list bodies), the way a
// delimited string list with non-strict delimiters reads them:
// - characters 1 to 32 separate as well as the delimiter, and are dropped around parts;
// - a part that starts with a double quote runs to the closing quote ("" stands for one quote);
// - two delimiters in a row give an empty part, a delimiter at the very end an empty last part.
QStringList splitDelimited(const QString &text, QChar delimiter);

// The keys of a list answer: split at "|" like a command string, empty names left out.
QStringList splitListBody(const QString &body);

struct CommandItem
{
    QString key;
    QString value;
};
// The items of a server command string that carry a value ("KEY=value"); others are left out.
QList<CommandItem> parseCommandString(const QString &text);
