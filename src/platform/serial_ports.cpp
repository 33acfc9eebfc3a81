#include "platform/serial_ports.h"

using namespace Qt::StringLiterals;

namespace platform {

QStringList serialPortsFromRegistry(const QList<SerialPortEntry> &entries)
{
    QStringList names;
    for (const SerialPortEntry &entry : entries) {
        const QString port = entry.data.trimmed();
        if (port.startsWith(u"COM"_s, Qt::CaseInsensitive)
            && entry.valueName.contains(u"DEVICE"_s, Qt::CaseInsensitive))
            names << port;
    }
    names.sort(Qt::CaseSensitive);
    return names;
}

} // namespace platform
