#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

// The daily log file "DDMMYYYY.log", named after the local day a line is written on.
QString logFileName(const QDate &day);
// Its name without ".log": how the log is named when it is sent to the back office.
QString logName(const QDate &day);

// The user's short date and long time, separated by a blank, in the shape of the Windows regional
// formats: a two-digit year is widened to four digits and the time zone is left out
// (de_DE: "14.12.2026 13:05:22"). The moment is shown in local time.
QString formatLogTimestamp(const QDateTime &moment, const QLocale &locale = QLocale::system());

// "[" + timestamp + "] ": the start of every line in the log file and in the log panes.
QString logLinePrefix(const QDateTime &moment);

// Appends one line, ended by CR LF and encoded in the system's 8-bit code page, to the day's file
// in `logsFolder` (created when missing). The file is opened and closed for every line so that
// nothing is lost when the program ends abruptly. On failure returns false with a reason.
bool appendLogLine(const QString &logsFolder, const QDateTime &now, const QString &message, QString *error = nullptr);
