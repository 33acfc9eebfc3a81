#include "platform/append_file.h"

#include <QFile>

namespace platform {

bool appendToFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile file(path);
    // Binary mode: the bytes are written as given, never translated.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.close();
    return true;
}

} // namespace platform
