#include "test_support.h"

#include "platform/win32/command_line.h"
#include "platform/win32/win_api.h"

#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace wintest {

std::string toUtf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int size
        = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

std::wstring fromUtf8(std::string_view text)
{
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::vector<std::byte> bytesOf(std::string_view text)
{
    const auto *first = reinterpret_cast<const std::byte *>(text.data());
    return {first, first + text.size()};
}

std::vector<std::wstring> arguments()
{
    int count = 0;
    wchar_t **list = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> result;
    if (!list)
        return result;
    result.assign(list, list + count);
    LocalFree(list);
    return result;
}

std::wstring programPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring scratchFolder()
{
    static const std::wstring folder = [] {
        wchar_t temp[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        std::wstring path = std::wstring(temp, length) + uniqueName(L"morvex-test-");
        CreateDirectoryW(path.c_str(), nullptr);
        return path;
    }();
    return folder;
}

std::wstring uniqueName(const std::wstring &prefix)
{
    static unsigned counter = 0;
    return prefix + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) + L"-"
        + std::to_wstring(++counter);
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    while (!condition()) {
        if (GetTickCount64() >= end)
            return condition();
        Sleep(20);
    }
    return true;
}

std::vector<std::byte> readFile(const std::wstring &path)
{
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return bytesOf(content);
}

bool writeFile(const std::wstring &path, std::span<const std::byte> data)
{
    std::ofstream file(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(file);
}

bool fileExists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int echoArguments(const std::vector<std::wstring> &arguments)
{
    if (arguments.size() < 3)
        return 2;
    std::string content;
    for (const std::wstring &argument : arguments)
        content += toUtf8(argument) + '\0';
    const std::wstring &target = arguments[2];
    const std::wstring partial = target + L".partial";
    if (!writeFile(partial, bytesOf(content))
        || !MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
        return 3;
    return 0;
}

std::vector<std::wstring> readEchoedArguments(const std::wstring &path)
{
    const std::vector<std::byte> content = readFile(path);
    std::vector<std::wstring> result;
    std::string current;
    for (const std::byte b : content) {
        if (b == std::byte{0}) {
            result.push_back(fromUtf8(current));
            current.clear();
        } else {
            current += static_cast<char>(b);
        }
    }
    return result;
}

ChildProcess::~ChildProcess()
{
    kill();
}

bool ChildProcess::start(const std::vector<std::wstring> &arguments)
{
    kill();
    const std::wstring program = programPath();
    std::wstring line = platform::win32::commandLine(program, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    m_process = process.hProcess;
    return true;
}

bool ChildProcess::waitForExit(int timeoutMs)
{
    return m_process && WaitForSingleObject(m_process, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
}

unsigned long ChildProcess::exitCode() const
{
    DWORD code = STILL_ACTIVE;
    if (m_process)
        GetExitCodeProcess(m_process, &code);
    return code;
}

void ChildProcess::kill()
{
    if (!m_process)
        return;
    if (WaitForSingleObject(m_process, 0) != WAIT_OBJECT_0) {
        TerminateProcess(m_process, 99);
        WaitForSingleObject(m_process, 10000);
    }
    CloseHandle(m_process);
    m_process = nullptr;
}

NamedEvent::NamedEvent(const std::wstring &name)
    : m_event(CreateEventW(nullptr, TRUE, FALSE, name.c_str()))
{
}

NamedEvent::~NamedEvent()
{
    if (m_event)
        CloseHandle(m_event);
}

bool NamedEvent::wait(int timeoutMs) const
{
    return m_event && WaitForSingleObject(m_event, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
}

bool NamedEvent::set(const std::wstring &name)
{
    const HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
    if (!event)
        return false;
    const bool ok = SetEvent(event) != FALSE;
    CloseHandle(event);
    return ok;
}

} // namespace wintest
