#pragma once

#include <string>
#include <vector>

// Programs on Windows receive one command line, which their C runtime (or CommandLineToArgvW) splits into arguments.
// These functions build that line from an argument list, so that every argument arrives as it was given.
namespace platform::win32 {

// One argument quoted by the rules the C runtime and CommandLineToArgvW use to split a command line: left as it is
// when it is not empty and holds no blank, tab, line feed, vertical tab or double quote; otherwise put in double
// quotes, with a backslash before every double quote inside and every run of backslashes doubled where it comes
// before a double quote (the closing one included).
std::wstring quoteArgument(const std::wstring &argument);

// The program followed by its arguments, each quoted as above and separated by one blank.
std::wstring commandLine(const std::wstring &program, const std::vector<std::wstring> &arguments);

struct ProcessStart
{
    bool ok = false;
    unsigned long processId = 0;
    std::wstring error;
};

// Starts the program (a full path; no search) with these arguments, without a console window, and returns without
// waiting for it.
ProcessStart startProcess(const std::wstring &program, const std::vector<std::wstring> &arguments);

} // namespace platform::win32
