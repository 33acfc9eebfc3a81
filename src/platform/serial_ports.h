#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace platform {

// The serial port names of this machine, sorted as text ("COM10" before "COM2"); empty when the
// system cannot list them.
QStringList serialPortNames();

// One value of the Windows registry key that lists the serial ports: its name and its data as text.
struct SerialPortEntry
{
    QString valueName;
    QString data;
};

// The port names among the registry values, by the rules of serialPortNamesFromValues() in serial_port_rules.h:
// data beginning with "COM" (a leading blank does not) of values whose name holds "DEVICE" (both without regard to
// case), trimmed, sorted as text.
QStringList serialPortsFromRegistry(const QList<SerialPortEntry> &entries);

} // namespace platform
