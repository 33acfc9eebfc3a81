#pragma once

#include "platform/serial_port_rules.h"

#include <string>
#include <vector>

// The serial ports as the registry key HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM lists them.
namespace platform::win32 {

// The string values of the key in the order the registry enumerates them; empty when the key is missing.
std::vector<SerialCommValue> serialCommValues();

// The port names of those values, by the rules of serialPortNamesFromValues().
std::vector<std::wstring> serialPortNames();

} // namespace platform::win32
