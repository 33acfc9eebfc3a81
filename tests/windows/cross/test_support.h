#pragma once

// What the Windows tests share: arguments, files, names, waiting, and other processes of the same program.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wintest {

std::string toUtf8(const std::wstring &text);
std::wstring fromUtf8(std::string_view text);
std::vector<std::byte> bytesOf(std::string_view text);

// This program's arguments as CommandLineToArgvW splits its command line, the program first.
std::vector<std::wstring> arguments();
// The full path of this program.
std::wstring programPath();
// A folder of this test run's own under the system's temporary folder, created on first use.
std::wstring scratchFolder();

// A name no other process or call uses: the prefix, this process's id and a counter.
std::wstring uniqueName(const std::wstring &prefix);

// Asks the condition every 20 ms until it holds or the time is up; returns its last answer.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs);

std::vector<std::byte> readFile(const std::wstring &path);
bool writeFile(const std::wstring &path, std::span<const std::byte> data);
bool fileExists(const std::wstring &path);

// Helper mode shared by several tests: "--echo-arguments FILE ARG..." writes every argument this process received
// (CommandLineToArgvW of its command line, the program included) to FILE, each followed by a zero character, as
// UTF-8. The file appears whole: it is written under another name first.
inline const std::wstring EchoArguments = L"--echo-arguments";
int echoArguments(const std::vector<std::wstring> &arguments);
// Reads such a file back.
std::vector<std::wstring> readEchoedArguments(const std::wstring &path);

// Another process of this program. Killed, if it still runs, when the object goes.
class ChildProcess
{
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess();

    bool start(const std::vector<std::wstring> &arguments);
    bool waitForExit(int timeoutMs);
    unsigned long exitCode() const;
    // Ends the process at once, as a crash would, and waits until it is gone.
    void kill();

private:
    void *m_process = nullptr;
};

// A manual-reset event with a name, by which a child tells the test that it got somewhere.
class NamedEvent
{
public:
    explicit NamedEvent(const std::wstring &name);
    NamedEvent(const NamedEvent &) = delete;
    NamedEvent &operator=(const NamedEvent &) = delete;
    ~NamedEvent();

    bool isValid() const { return m_event != nullptr; }
    bool wait(int timeoutMs) const;
    // For the child: sets the event of that name.
    static bool set(const std::wstring &name);

private:
    void *m_event = nullptr;
};

} // namespace wintest
