#include "platform/serial_ports.h"

using namespace Qt::StringLiterals;

namespace platform {

QStringList serialPortsFromRegistry(const QList<SerialPortEntry> &entries)
{
    QStringList names;
    for (const SerialPortEntry &entry : entries) {
        // The test for "COM" comes before the trimming: data with a leading blank is no port name.
        if (entry.data.startsWith(u"COM"_s, Qt::CaseInsensitive)
            && entry.valueName.contains(u"DEVICE"_s, Qt::CaseInsensitive))
            names << entry.data.trimmed();
    }
    names.sort(Qt::CaseSensitive);
    return names;
}

} // namespace platform
