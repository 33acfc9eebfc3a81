#pragma once

#include <QString>

namespace demo {

// The highest number n among the files of `folder` whose names match `pattern` (one capture: n); 0 when none does.
// The demo goes on numbering from there, so a later run never overwrites an earlier one's files.
int highestFileNumber(const QString &folder, const QString &pattern);

} // namespace demo
