#pragma once

#include <QString>

// Percent-encodes the query part of a list address: blanks, control characters, characters
// outside ASCII (as their UTF-8 bytes), * < > # % { } | \ ^ [ ] " and ` become %XX (upper-case
// hex); a "%" that already starts a valid %XX stays; & = + , and the rest stay as they are.
QString encodeListUrl(const QString &url);

// A value that goes into a request address as one query value: every byte of its UTF-8 form
// except letters, digits and - . _ ~ becomes %XX, so it cannot add or change parameters, nor
// reach the server as a path.
QString encodeQueryValue(const QString &value);
