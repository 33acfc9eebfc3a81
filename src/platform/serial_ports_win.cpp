#include "platform/serial_ports.h"

#include "platform/qt_win32.h"
#include "platform/win32/serial_ports.h"

namespace platform {

QStringList serialPortNames()
{
    QStringList names;
    for (const std::wstring &name : win32::serialPortNames())
        names << fromWide(name);
    return names;
}

} // namespace platform
