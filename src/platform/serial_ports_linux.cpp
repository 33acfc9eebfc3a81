#include "platform/serial_ports.h"

#include <QSerialPortInfo>

namespace platform {

QStringList serialPortNames()
{
    QStringList names;
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts())
        names << port.portName();
    names.sort(Qt::CaseSensitive);
    return names;
}

} // namespace platform
