#pragma once

#include <QString>

// Percent-encodes the query part of a list address: blanks, control characters, characters
// outside ASCII (as their UTF-8 bytes), * < > # % { } | \ ^ [ ] " and ` become %XX (upper-case
// hex); a "%" that already starts a valid %XX stays; & = + , and the rest stay as they are.
QString encodeListUrl(const QString &url);
