#pragma once

#include <QByteArray>
#include <QString>

// The system's 8-bit code page: the ANSI code page on Windows, the locale's encoding (UTF-8) elsewhere.
// The log file and the settings file are written in it so that files from older installations and
// from other tools on the same machine stay readable.
namespace codepage {

QByteArray encode(const QString &text);
QString decode(const QByteArray &bytes);
// False when the bytes hold a sequence that is no character in the code page (decode would replace it).
bool isText(QByteArrayView bytes);

} // namespace codepage
