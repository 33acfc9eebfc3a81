#include "platform/serial_ports.h"

#include "platform/serial_port_rules.h"

namespace platform {

QStringList serialPortsFromRegistry(const QList<SerialPortEntry> &entries)
{
    std::vector<SerialCommValue> values;
    values.reserve(static_cast<std::size_t>(entries.size()));
    for (const SerialPortEntry &entry : entries)
        values.push_back({entry.valueName.toStdWString(), entry.data.toStdWString()});
    QStringList names;
    for (const std::wstring &name : serialPortNamesFromValues(values))
        names << QString::fromStdWString(name);
    return names;
}

} // namespace platform
