#include "platform/win32/secret_store.h"

#include "platform/win32/errors.h"
#include "platform/win32/win_api.h"

// CryptProtectData and CryptUnprotectData (dpapi.h in the Windows SDK, which wincrypt.h includes).
#include <wincrypt.h>

#include <limits>

namespace platform::win32 {

namespace {

const wchar_t Description[] = L"Morvex Connector";

// Output buffers of the data protection API belong to LocalAlloc; what they held is wiped before they go back.
class ProtectedOutput
{
public:
    ProtectedOutput() = default;
    ProtectedOutput(const ProtectedOutput &) = delete;
    ProtectedOutput &operator=(const ProtectedOutput &) = delete;
    ~ProtectedOutput()
    {
        if (m_blob.pbData) {
            SecureZeroMemory(m_blob.pbData, m_blob.cbData);
            LocalFree(m_blob.pbData);
        }
    }

    DATA_BLOB *get() { return &m_blob; }
    std::vector<std::byte> bytes() const
    {
        const auto *first = reinterpret_cast<const std::byte *>(m_blob.pbData);
        return {first, first + m_blob.cbData};
    }

private:
    DATA_BLOB m_blob{0, nullptr};
};

DATA_BLOB inputBlob(std::span<const std::byte> data)
{
    // Never a null pointer, not even for no data: Wine's implementation refuses one ("invalid data").
    static const std::byte nothing{};
    const std::byte *bytes = data.empty() ? &nothing : data.data();
    // The API does not write to its input but declares it non-const.
    return DATA_BLOB{static_cast<DWORD>(data.size()), reinterpret_cast<BYTE *>(const_cast<std::byte *>(bytes))};
}

bool fitsInDword(std::span<const std::byte> data)
{
    return data.size() <= std::numeric_limits<DWORD>::max();
}

} // namespace

DataResult protectData(std::span<const std::byte> plain)
{
    DataResult result;
    if (!fitsInDword(plain)) {
        result.error = L"secret too long";
        return result;
    }
    DATA_BLOB input = inputBlob(plain);
    ProtectedOutput output;
    if (!CryptProtectData(&input, Description, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, output.get())) {
        result.error = lastErrorText(L"protection failed");
        return result;
    }
    result.ok = true;
    result.data = output.bytes();
    return result;
}

DataResult unprotectData(std::span<const std::byte> blob)
{
    DataResult result;
    if (blob.empty()) {
        result.error = L"protected data too short";
        return result;
    }
    if (!fitsInDword(blob)) {
        result.error = L"protected data too long";
        return result;
    }
    DATA_BLOB input = inputBlob(blob);
    ProtectedOutput output;
    if (!CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, output.get())) {
        result.error = lastErrorText(L"authentication failed (file from another account?)");
        return result;
    }
    result.ok = true;
    result.data = output.bytes();
    return result;
}

void wipe(std::vector<std::byte> &bytes)
{
    if (!bytes.empty())
        SecureZeroMemory(bytes.data(), bytes.size());
}

} // namespace platform::win32
