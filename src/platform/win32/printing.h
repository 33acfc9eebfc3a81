#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

// The Windows spooler: the installed printers, raw jobs, and the state of queues and jobs.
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

// What the spooler says of a queue. Reasons are IPP printer-state-reasons keywords ("paused", "media-empty",
// "offline", ...), mapped from the spooler's status bits.
struct QueueStatus
{
    enum class State { Idle, Printing, Stopped };

    bool answered = false; // false: the spooler could not be asked, `error` says why
    std::wstring error;
    bool exists = false; // the spooler knows a printer of this name
    State state = State::Idle;
    bool acceptingJobs = true;
    std::vector<std::wstring> reasons;
    std::wstring mediaDefault; // PWG self-describing name of the default paper size; empty when unknown
};
QueueStatus queueStatus(const std::wstring &printer);

// What the spooler says of one job. Reasons are IPP job-state-reasons keywords. A job the spooler no longer has
// (printed and removed, or never there) has exists false.
struct JobStatus
{
    enum class State { Pending, Held, Processing, Stopped, Canceled, Aborted, Completed };

    bool answered = false;
    std::wstring error;
    bool exists = false;
    State state = State::Pending;
    std::vector<std::wstring> reasons;
};
JobStatus jobStatus(const std::wstring &printer, int jobId);

// The pure parts of the above, for PRINTER_INFO_2 (Status, Attributes, cJobs) and JOB_INFO_1 (Status).
std::vector<std::wstring> queueReasons(unsigned long status, unsigned long attributes);
QueueStatus::State queueStateOf(unsigned long status, unsigned long attributes, unsigned long jobCount);
bool queueAcceptsJobs(unsigned long status);
JobStatus::State jobStateOf(unsigned long status);
std::vector<std::wstring> jobReasons(unsigned long status);
// The PWG self-describing media name of a paper size given in tenths of a millimetre, e.g.
// "custom_100x150mm_100x150mm" or, for whole half inches, "custom_4x6in_4x6in"; the shorter side comes first.
// Empty for a size that is not positive.
std::wstring pwgMediaName(long widthTenthsMm, long lengthTenthsMm);

// One paper of those a printer's driver offers (DeviceCapabilitiesW: DC_PAPERS and DC_PAPERSIZE).
struct DriverPaper
{
    int number = 0; // DMPAPER_* or a number of the driver's own
    long widthTenthsMm = 0;
    long lengthTenthsMm = 0;
};
// Empty when the driver cannot be asked. `port` is the printer's port (PRINTER_INFO_2::pPortName).
std::vector<DriverPaper> driverPapers(const std::wstring &printer, const std::wstring &port);

// The paper fields of a DEVMODE: dmFields, dmPaperSize, dmPaperWidth, dmPaperLength.
struct DevModePaper
{
    unsigned long fields = 0;
    int paperSize = 0;
    long paperWidth = 0;
    long paperLength = 0;
};
// The default media name of printer settings: their own paper width and length when both are set, else the size
// the driver gives for their paper number (papers is asked only then); empty when neither is known.
std::wstring defaultMediaName(const DevModePaper &paper, const std::function<std::vector<DriverPaper>()> &papers);

} // namespace platform::win32
