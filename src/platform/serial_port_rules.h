#pragma once

#include <string>
#include <vector>

// Which values of the Windows registry key that lists the serial ports name a port. Standard types only, so that the
// Windows layer (built without Qt) and the shared code apply the same rules.
namespace platform {

// One string value of the key: its name and its data.
struct SerialCommValue
{
    std::wstring name;
    std::wstring data;
};

// The port names among the values: data beginning with "COM" (a leading blank does not) of values whose name holds
// "DEVICE", both without regard to ASCII letter case; trimmed of white space; sorted as text ("COM10" before "COM2").
std::vector<std::wstring> serialPortNamesFromValues(const std::vector<SerialCommValue> &values);

} // namespace platform
