#include "platform/win32/serial_ports.h"

#include "platform/win32/win_api.h"

namespace platform::win32 {

std::vector<SerialCommValue> serialCommValues()
{
    std::vector<SerialCommValue> values;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return values;
    DWORD valueCount = 0;
    DWORD longestName = 0;
    DWORD longestData = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount, &longestName,
                         &longestData, nullptr, nullptr)
        == ERROR_SUCCESS) {
        std::vector<wchar_t> name(longestName + 1);
        // Whole characters, whatever size the longest data has.
        std::vector<wchar_t> data(longestData / sizeof(wchar_t) + 1);
        for (DWORD i = 0; i < valueCount; ++i) {
            auto nameLength = static_cast<DWORD>(name.size());
            auto dataSize = static_cast<DWORD>(data.size() * sizeof(wchar_t));
            DWORD type = 0;
            if (RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, reinterpret_cast<BYTE *>(data.data()),
                              &dataSize)
                    != ERROR_SUCCESS
                || type != REG_SZ)
                continue;
            // Registry strings need not be terminated; the size counts bytes.
            std::size_t length = dataSize / sizeof(wchar_t);
            while (length > 0 && data[length - 1] == L'\0')
                --length;
            values.push_back({std::wstring(name.data(), nameLength), std::wstring(data.data(), length)});
        }
    }
    RegCloseKey(key);
    return values;
}

std::vector<std::wstring> serialPortNames()
{
    return serialPortNamesFromValues(serialCommValues());
}

} // namespace platform::win32
