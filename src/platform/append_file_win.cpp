#include "platform/append_file.h"

#include <QFile>

namespace platform {

bool appendToFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile file(path);
    // Binary mode: the bytes are written as given, never translated.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const qint64 start = file.size();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
        // A line cut by a full disk is taken back, so the next one does not continue it.
        file.resize(start);
        return false;
    }
    file.close();
    return true;
}

} // namespace platform
