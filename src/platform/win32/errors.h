#pragma once

#include <string>

namespace platform::win32 {

// The outcome of a call that has nothing to return but whether it worked and, if not, why.
struct Result
{
    bool ok = false;
    std::wstring error;
};

// The system's text for an error code of GetLastError(), without the line break it ends with; the bare number where
// the system has no text for it.
std::wstring systemErrorText(unsigned long code);

// "what (code): text" for the calling thread's last error.
std::wstring lastErrorText(const std::wstring &what);

} // namespace platform::win32
