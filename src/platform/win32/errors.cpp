#include "platform/win32/errors.h"

#include "platform/win32/win_api.h"

namespace platform::win32 {

std::wstring systemErrorText(unsigned long code)
{
    wchar_t *buffer = nullptr;
    const DWORD length
        = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring text = length > 0 ? std::wstring(buffer, length) : L"Systemfehler " + std::to_wstring(code);
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return text;
}

std::wstring lastErrorText(const std::wstring &what)
{
    const DWORD code = GetLastError();
    return what + L" (" + std::to_wstring(code) + L"): " + systemErrorText(code);
}

} // namespace platform::win32
