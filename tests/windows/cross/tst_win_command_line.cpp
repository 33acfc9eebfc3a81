// Command lines built from argument lists: the quoting rules, and arguments that reach a started program unchanged.
#define DOCTEST_CONFIG_IMPLEMENT
#include "win_doctest.h"

#include "platform/win32/command_line.h"
#include "platform/win32/win_api.h"

#include <shellapi.h>

using platform::win32::commandLine;
using platform::win32::quoteArgument;
using platform::win32::startProcess;

namespace {

struct Quoting
{
    const char *row;
    std::wstring argument;
    std::wstring quoted;
};

const Quoting quotingTable[] = {
    {"plain word stays as it is", L"-printer", L"-printer"},
    {"UNC path without blank stays as it is", L"\\\\server\\Zebra", L"\\\\server\\Zebra"},
    {"blank", L"Etiketten Zebra", L"\"Etiketten Zebra\""},
    {"tab", L"a\tb", L"\"a\tb\""},
    {"empty argument", L"", L"\"\""},
    {"double quotes escaped", L"say \"hi\"", L"\"say \\\"hi\\\"\""},
    {"backslashes not before a quote stay single", L"C:\\Program Files\\gs\\gs.exe",
     L"\"C:\\Program Files\\gs\\gs.exe\""},
    {"trailing backslash doubled before the closing quote", L"C:\\Etiketten Ordner\\", L"\"C:\\Etiketten Ordner\\\\\""},
    {"backslashes before a quote doubled, the quote escaped", L"a\\\"b", L"\"a\\\\\\\"b\""},
    {"only quotes", L"\"\"", L"\"\\\"\\\"\""},
};

// Arguments a test passes through a command line and expects back unchanged.
const std::vector<std::wstring> trickyArguments = {
    L"-printer",
    L"Etiketten Zebra (Lager 2)",
    L"",
    L"say \"hi\"",
    L"C:\\Etiketten Ordner\\",
    L"a\\\\\"b\\",
    L"tab\there",
    L"Größe äöü ß €",
    L"\\\\server\\Zebra",
    L"trailing blank ",
};

std::vector<std::wstring> splitByShell(const std::wstring &line)
{
    int count = 0;
    wchar_t **list = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> result(list, list + count);
    LocalFree(list);
    return result;
}

} // namespace

TEST_CASE("an argument is quoted by the documented rules")
{
    for (const Quoting &row : quotingTable) {
        INFO(row.row);
        CHECK(quoteArgument(row.argument) == row.quoted);
    }
}

TEST_CASE("CommandLineToArgvW gives every argument back unchanged")
{
    const std::wstring program = L"C:\\Program Files\\gsprint\\gsprint.exe";
    std::vector<std::wstring> expected = {program};
    expected.insert(expected.end(), trickyArguments.begin(), trickyArguments.end());
    CHECK(splitByShell(commandLine(program, trickyArguments)) == expected);
}

TEST_CASE("a started program receives its arguments unchanged, also from a folder with blanks")
{
    // A copy of this program in a folder whose name has blanks, as under "Program Files".
    const std::wstring folder = wintest::scratchFolder() + L"\\Programm Ordner";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring program = folder + L"\\echo arguments.exe";
    REQUIRE(CopyFileW(wintest::programPath().c_str(), program.c_str(), FALSE));

    const std::wstring output = wintest::scratchFolder() + L"\\" + wintest::uniqueName(L"arguments-") + L".txt";
    std::vector<std::wstring> arguments = {wintest::EchoArguments, output};
    arguments.insert(arguments.end(), trickyArguments.begin(), trickyArguments.end());

    const platform::win32::ProcessStart start = startProcess(program, arguments);
    REQUIRE_MESSAGE(start.ok, wintest::toUtf8(start.error));
    CHECK(start.processId != 0);
    REQUIRE(wintest::waitUntil([&] { return wintest::fileExists(output); }, 20000));

    std::vector<std::wstring> expected = {program};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    CHECK(wintest::readEchoedArguments(output) == expected);
}

TEST_CASE("a program that does not exist is not started and the reason is given")
{
    const platform::win32::ProcessStart start
        = startProcess(wintest::scratchFolder() + L"\\fehlt\\gsprint.exe", {L"-printer", L"Zebra"});
    CHECK_FALSE(start.ok);
    CHECK(start.processId == 0);
    CHECK_FALSE(start.error.empty());
}

int main(int argc, char **argv)
{
    const std::vector<std::wstring> arguments = wintest::arguments();
    if (arguments.size() > 1 && arguments[1] == wintest::EchoArguments)
        return wintest::echoArguments(arguments);
    return doctest::Context(argc, argv).run();
}
