#pragma once

#include <QByteArray>
#include <QString>

// The system's 8-bit code page: the ANSI code page on Windows, the locale's encoding (UTF-8) elsewhere.
// The log file and the settings file are written in it so that files from older installations and
// from other tools on the same machine stay readable.
namespace codepage {

QByteArray encode(const QString &text);
QString decode(const QByteArray &bytes);

} // namespace codepage
