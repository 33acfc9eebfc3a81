#include "platform/win32/command_line.h"

#include "platform/win32/errors.h"
#include "platform/win32/win_api.h"

namespace platform::win32 {

std::wstring quoteArgument(const std::wstring &argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only in front of a double quote: there each one is doubled and the quote escaped.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

std::wstring commandLine(const std::wstring &program, const std::vector<std::wstring> &arguments)
{
    std::wstring line = quoteArgument(program);
    for (const std::wstring &argument : arguments)
        line += L' ' + quoteArgument(argument);
    return line;
}

ProcessStart startProcess(const std::wstring &program, const std::vector<std::wstring> &arguments)
{
    ProcessStart result;
    // CreateProcessW may write into the command line, so it gets a copy of its own.
    std::wstring line = commandLine(program, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process)) {
        result.error = systemErrorText(GetLastError());
        return result;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    result.ok = true;
    result.processId = process.dwProcessId;
    return result;
}

} // namespace platform::win32
