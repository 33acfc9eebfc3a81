// A client of the Windows spooler for tests that check on the Linux side what reached the printers, and what the
// spooler says of queues and jobs:
//   spooler_client print PRINTER TITLE FILE BLOCK-SIZE   a raw job with the file's bytes, written in blocks
//   spooler_client printers                              "printer<TAB>NAME" lines, then "default<TAB>NAME"
//   spooler_client queue PRINTER                         the queue's state as "KEY<TAB>VALUE" lines
//   spooler_client job PRINTER JOB-ID                    the job's state, likewise
//   spooler_client follow PRINTER TITLE FILE             a raw job of the file's bytes; its state while it is open,
//                                                        keys prefixed "open.", and after finish(), "printed.", then
//                                                        "job<TAB>ID"
//   spooler_client papers PRINTER                        "paper<TAB>NUMBER<TAB>WIDTH<TAB>LENGTH" lines (tenths of
//                                                        a millimetre), as the printer's driver lists them
// State keys: answered, exists, state, reasons (comma-separated), error; queues also accepting and media. Yes and
// no are 1 and 0. Output is UTF-8. On failure the error text goes to standard error and the exit code is 1; a
// state that says the spooler could not be asked is output all the same, with exit code 0.
#include "test_support.h"

#include "platform/win32/printing.h"
#include "platform/win32/win_api.h"

#include <winspool.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using platform::win32::JobStatus;
using platform::win32::QueueStatus;

int fail(const std::wstring &error)
{
    std::fprintf(stderr, "%s\n", wintest::toUtf8(error).c_str());
    return 1;
}

void printValue(const char *prefix, const char *key, const std::string &value)
{
    std::printf("%s%s\t%s\n", prefix, key, value.c_str());
}

std::string joined(const std::vector<std::wstring> &list)
{
    std::wstring text;
    for (const std::wstring &item : list)
        text += (text.empty() ? L"" : L",") + item;
    return wintest::toUtf8(text);
}

const char *stateName(QueueStatus::State state)
{
    switch (state) {
    case QueueStatus::State::Idle: return "idle";
    case QueueStatus::State::Printing: return "printing";
    case QueueStatus::State::Stopped: return "stopped";
    }
    return "?";
}

const char *stateName(JobStatus::State state)
{
    switch (state) {
    case JobStatus::State::Pending: return "pending";
    case JobStatus::State::Held: return "held";
    case JobStatus::State::Processing: return "processing";
    case JobStatus::State::Stopped: return "stopped";
    case JobStatus::State::Canceled: return "canceled";
    case JobStatus::State::Aborted: return "aborted";
    case JobStatus::State::Completed: return "completed";
    }
    return "?";
}

void printJob(const char *prefix, const JobStatus &job)
{
    printValue(prefix, "answered", job.answered ? "1" : "0");
    printValue(prefix, "exists", job.exists ? "1" : "0");
    printValue(prefix, "state", stateName(job.state));
    printValue(prefix, "reasons", joined(job.reasons));
    printValue(prefix, "error", wintest::toUtf8(job.error));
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

int queue(const std::wstring &printer)
{
    const QueueStatus queue = platform::win32::queueStatus(printer);
    printValue("", "answered", queue.answered ? "1" : "0");
    printValue("", "exists", queue.exists ? "1" : "0");
    printValue("", "state", stateName(queue.state));
    printValue("", "accepting", queue.acceptingJobs ? "1" : "0");
    printValue("", "reasons", joined(queue.reasons));
    printValue("", "media", wintest::toUtf8(queue.mediaDefault));
    printValue("", "error", wintest::toUtf8(queue.error));
    return 0;
}

int job(const std::wstring &printer, const std::wstring &jobId)
{
    printJob("", platform::win32::jobStatus(printer, std::stoi(jobId)));
    return 0;
}

int follow(const std::vector<std::wstring> &arguments)
{
    const std::wstring &printer = arguments[2];
    const std::vector<std::byte> data = wintest::readFile(arguments[4]);
    platform::win32::RawPrintJob job;
    if (!job.open(printer, arguments[3]))
        return fail(job.errorString());
    if (!job.write(data))
        return fail(job.errorString());
    printJob("open.", platform::win32::jobStatus(printer, job.jobId()));
    if (!job.finish())
        return fail(job.errorString());
    printJob("printed.", platform::win32::jobStatus(printer, job.jobId()));
    std::printf("job\t%d\n", job.jobId());
    return 0;
}

int papers(const std::wstring &printer)
{
    // The port as the spooler has it for the printer, which the driver is asked with.
    std::wstring name = printer;
    HANDLE handle = nullptr;
    if (!OpenPrinterW(name.data(), &handle, nullptr))
        return fail(L"OpenPrinterW failed: " + std::to_wstring(GetLastError()));
    DWORD needed = 0;
    GetPrinterW(handle, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    const bool fetched = needed > 0 && GetPrinterW(handle, 2, buffer.data(), needed, &needed);
    ClosePrinter(handle);
    if (!fetched)
        return fail(L"GetPrinterW failed: " + std::to_wstring(GetLastError()));
    const auto &info = *reinterpret_cast<const PRINTER_INFO_2W *>(buffer.data());
    for (const platform::win32::DriverPaper &paper : platform::win32::driverPapers(printer, info.pPortName))
        std::printf("paper\t%d\t%ld\t%ld\n", paper.number, paper.widthTenthsMm, paper.lengthTenthsMm);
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
    if (arguments.size() == 3 && arguments[1] == L"queue")
        return queue(arguments[2]);
    if (arguments.size() == 4 && arguments[1] == L"job")
        return job(arguments[2], arguments[3]);
    if (arguments.size() == 5 && arguments[1] == L"follow")
        return follow(arguments);
    if (arguments.size() == 3 && arguments[1] == L"papers")
        return papers(arguments[2]);
    return fail(L"usage: spooler_client print PRINTER TITLE FILE BLOCK-SIZE | printers | queue PRINTER"
                L" | job PRINTER JOB-ID | follow PRINTER TITLE FILE | papers PRINTER");
}
