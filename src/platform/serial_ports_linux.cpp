#include "platform/serial_ports.h"

#include <QSerialPortInfo>

namespace platform {

QStringList serialPortNames()
{
    QStringList names;
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts())
        names << port.portName();
    // Text order without regard to letter case.
    names.sort(Qt::CaseInsensitive);
    return names;
}

} // namespace platform
