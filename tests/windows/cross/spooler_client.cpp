// A client of the Windows spooler for tests that check on the Linux side what reached the printers:
//   spooler_client print PRINTER TITLE FILE BLOCK-SIZE   a raw job with the file's bytes, written in blocks
//   spooler_client printers                              "printer<TAB>NAME" lines, then "default<TAB>NAME"
// Output is UTF-8. On failure the error text goes to standard error and the exit code is 1.
#include "test_support.h"

#include "platform/win32/printing.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

int fail(const std::wstring &error)
{
    std::fprintf(stderr, "%s\n", wintest::toUtf8(error).c_str());
    return 1;
}

int print(const std::vector<std::wstring> &arguments)
{
    const std::vector<std::byte> data = wintest::readFile(arguments[4]);
    const std::size_t blockSize = std::stoul(arguments[5]);
    platform::win32::RawPrintJob job;
    if (!job.open(arguments[2], arguments[3]))
        return fail(job.errorString());
    for (std::size_t offset = 0; offset < data.size(); offset += blockSize) {
        const std::size_t length = std::min(blockSize, data.size() - offset);
        if (!job.write(std::span(data).subspan(offset, length)))
            return fail(job.errorString());
    }
    if (!job.finish())
        return fail(job.errorString());
    std::printf("job %d\n", job.jobId());
    return 0;
}

int printers()
{
    const platform::win32::PrinterList list = platform::win32::installedPrinters();
    for (const std::wstring &name : list.names)
        std::printf("printer\t%s\n", wintest::toUtf8(name).c_str());
    std::printf("default\t%s\n", wintest::toUtf8(list.defaultName).c_str());
    return 0;
}

} // namespace

int main()
{
    const std::vector<std::wstring> arguments = wintest::arguments();
    if (arguments.size() == 6 && arguments[1] == L"print")
        return print(arguments);
    if (arguments.size() == 2 && arguments[1] == L"printers")
        return printers();
    return fail(L"usage: spooler_client print PRINTER TITLE FILE BLOCK-SIZE | spooler_client printers");
}
