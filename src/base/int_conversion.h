#pragma once

#include <QString>

#include <optional>

// Integer conversion as the Windows runtime performs it on setting values: optional leading
// blanks, an optional sign, then decimal digits or hexadecimal digits after "$" or "0x"/"0X".
// Anything else, trailing characters included, fails. Decimal values must fit into a signed
// 32-bit integer; hexadecimal ones may use all 32 bits ("$FFFFFFFF" is -1), as in the runtime.
std::optional<int> strToInt(const QString &text);

// The runtime's message for a text that is not an integer.
QString conversionErrorMessage(const QString &text);

// A boolean kept as an integer in the settings file: any integer other than 0 is on, 0 is off,
// and a value that is no integer at all (empty, "true", ...) gives the default.
bool profileBool(const QString &stored, bool def);
