// The serial port list read from HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, with values this test writes.
#define DOCTEST_CONFIG_IMPLEMENT
#include "win_doctest.h"

#include "platform/win32/serial_ports.h"
#include "platform/win32/win_api.h"

namespace {

const wchar_t SerialCommKey[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

struct Value
{
    std::wstring name;
    std::wstring data;
    DWORD type = REG_SZ;
    bool terminated = true; // stored with its terminating zero, as most drivers do
};

// Replaces every value of the key (Wine fills it from the machine's serial devices at start-up) with these.
bool writeSerialComm(const std::vector<Value> &values)
{
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, SerialCommKey);
    HKEY key = nullptr;
    // HARDWARE is rebuilt at every start of the system, so its keys must be volatile.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, SerialCommKey, 0, nullptr, REG_OPTION_VOLATILE, KEY_WRITE, nullptr, &key,
                        nullptr)
        != ERROR_SUCCESS)
        return false;
    bool ok = true;
    for (const Value &value : values) {
        const std::size_t characters = value.data.size() + (value.terminated ? 1 : 0);
        const DWORD number = 3;
        const BYTE *data = value.type == REG_DWORD ? reinterpret_cast<const BYTE *>(&number)
                                                   : reinterpret_cast<const BYTE *>(value.data.c_str());
        const auto size = static_cast<DWORD>(value.type == REG_DWORD ? sizeof(number) : characters * sizeof(wchar_t));
        ok = ok && RegSetValueExW(key, value.name.c_str(), 0, value.type, data, size) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return ok;
}

} // namespace

TEST_CASE("serial port names from the registry")
{
    const struct
    {
        const char *row;
        std::vector<Value> values;
        std::vector<std::wstring> ports;
    } rows[] = {
        {"no values", {}, {}},
        {"sorted as text, not as numbers",
         {{L"\\Device\\Serial1", L"COM2"}, {L"\\Device\\VCP0", L"COM10"}, {L"\\Device\\Serial0", L"COM1"}},
         {L"COM1", L"COM10", L"COM2"}},
        {"trailing blank trimmed, letter case of name and data ignored, also in the order",
         {{L"\\device\\usbser000", L"com3 "}, {L"\\Device\\Serial0", L"COM4  "}},
         {L"com3", L"COM4"}},
        {"data with a leading blank left out",
         {{L"\\Device\\Serial0", L" COM7"}, {L"\\Device\\Serial1", L"COM8"}},
         {L"COM8"}},
        {"name without DEVICE left out", {{L"Serial0", L"COM3"}, {L"\\Device\\Serial1", L"COM4"}}, {L"COM4"}},
        {"data not beginning with COM left out",
         {{L"\\Device\\BthModem0", L"LPT1"}, {L"\\Device\\Serial0", L"XCOM1"}},
         {}},
        {"data stored without its terminating zero", {{L"\\Device\\Serial0", L"COM5", REG_SZ, false}}, {L"COM5"}},
        {"value that is no string left out",
         {{L"\\Device\\Serial0", L"", REG_DWORD}, {L"\\Device\\Serial1", L"COM6"}},
         {L"COM6"}},
    };
    for (const auto &row : rows) {
        INFO(row.row);
        REQUIRE(writeSerialComm(row.values));
        CHECK(platform::win32::serialPortNames() == row.ports);
    }
}

TEST_CASE("no key, no serial ports")
{
    REQUIRE(writeSerialComm({{L"\\Device\\Serial0", L"COM1"}}));
    REQUIRE(RegDeleteKeyW(HKEY_LOCAL_MACHINE, SerialCommKey) == ERROR_SUCCESS);
    CHECK(platform::win32::serialCommValues().empty());
    CHECK(platform::win32::serialPortNames().empty());
}

int main(int argc, char **argv)
{
    return doctest::Context(argc, argv).run();
}
