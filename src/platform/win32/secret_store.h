#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

// Per-user data protection (DPAPI): a blob that only the same Windows account on the same machine can unprotect.
namespace platform::win32 {

struct DataResult
{
    bool ok = false;
    std::vector<std::byte> data;
    std::wstring error; // never contains the secret
};

DataResult protectData(std::span<const std::byte> plain);
DataResult unprotectData(std::span<const std::byte> blob);

// Overwrites the bytes in a way the compiler may not leave out, for plain text that has been copied elsewhere.
void wipe(std::vector<std::byte> &bytes);

} // namespace platform::win32
