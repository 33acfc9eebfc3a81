#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

// Starting the program with the user's desktop session: on Linux an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/de.morvex.Connector.desktop), on Windows the user's Run key.
// Where the entry lives, for the log.
QString sessionStartPlace();
bool startsWithSession();
// Writes the entry that starts `program` with `arguments` at login, or removes it; false with `error` when that
// could not be done.
bool setStartWithSession(bool enabled, const QString &program, const QStringList &arguments, QString *error);

// The autostart entry's text (Linux): Exec quoted as the desktop entry rules want, so a path with blanks, quotes or
// "%" starts the program as given.
QByteArray sessionDesktopEntry(const QString &program, const QStringList &arguments);

} // namespace platform
