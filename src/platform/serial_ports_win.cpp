#include "platform/serial_ports.h"

#include <windows.h>

#include <vector>

namespace platform {

namespace {

// Every value of the key, its data taken as text when it is a string value.
QList<SerialPortEntry> readSerialCommValues()
{
    QList<SerialPortEntry> entries;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return entries;
    DWORD valueCount = 0;
    DWORD longestName = 0;
    DWORD longestData = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount, &longestName,
                         &longestData, nullptr, nullptr)
        == ERROR_SUCCESS) {
        std::vector<wchar_t> name(longestName + 1);
        std::vector<BYTE> data(longestData + sizeof(wchar_t));
        for (DWORD i = 0; i < valueCount; ++i) {
            DWORD nameLength = DWORD(name.size());
            DWORD dataSize = DWORD(data.size() - sizeof(wchar_t));
            DWORD type = 0;
            if (RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &dataSize) != ERROR_SUCCESS
                || type != REG_SZ)
                continue;
            // Registry strings need not be terminated; the size counts bytes.
            const auto *text = reinterpret_cast<const char16_t *>(data.data());
            qsizetype length = qsizetype(dataSize / sizeof(wchar_t));
            while (length > 0 && text[length - 1] == u'\0')
                --length;
            entries.append(
                {QString::fromWCharArray(name.data(), qsizetype(nameLength)), QString::fromUtf16(text, length)});
        }
    }
    RegCloseKey(key);
    return entries;
}

} // namespace

QStringList serialPortNames()
{
    return serialPortsFromRegistry(readSerialCommValues());
}

} // namespace platform
