#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Appends `bytes` to the file at `path` (created when missing) and closes it again: nothing stays open between two
// calls, so nothing written is lost when the program ends abruptly. The bytes go in unchanged (no line-end
// translation). All of them or none: a write that stops part-way (a full disk) is taken back, so the next append
// never continues a cut line. On failure returns false with the system's reason, the path not included.
bool appendToFile(const QString &path, const QByteArray &bytes, QString *error);

} // namespace platform
