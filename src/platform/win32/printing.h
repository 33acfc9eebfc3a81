#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

// The Windows spooler: the installed printers and raw jobs.
namespace platform::win32 {

struct PrinterList
{
    std::vector<std::wstring> names; // in the order the spooler lists them
    std::wstring defaultName;        // empty when there is no default printer
};

// The local printers and the printer connections of this user.
PrinterList installedPrinters();

// A raw job (data type "RAW"): the spooler hands the bytes to the port as they are, without a print processor
// touching them. open(), any number of write() calls, finish(). A job that is destroyed or cancelled before finish()
// is withdrawn; one that got no bytes is withdrawn by finish(), which then succeeds.
class RawPrintJob
{
public:
    RawPrintJob() = default;
    RawPrintJob(const RawPrintJob &) = delete;
    RawPrintJob &operator=(const RawPrintJob &) = delete;
    ~RawPrintJob();

    bool open(const std::wstring &printer, const std::wstring &title);
    // Any size: the data is passed on in pieces. A failed write withdraws the job.
    bool write(std::span<const std::byte> data);
    // Ends the document so that it prints. The job is over afterwards, whether this succeeded or not.
    bool finish();
    void cancel();

    const std::wstring &errorString() const { return m_error; }
    // The spooler's number of the job once open() succeeded, otherwise 0.
    int jobId() const { return m_jobId; }

private:
    bool fail(const std::wstring &message);
    void close(bool withdraw);

    void *m_printer = nullptr;
    bool m_wroteData = false;
    int m_jobId = 0;
    std::wstring m_error;
};

} // namespace platform::win32
