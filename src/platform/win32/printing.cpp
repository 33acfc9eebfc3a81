#include "platform/win32/printing.h"

#include "platform/win32/errors.h"
#include "platform/win32/win_api.h"

#include <winspool.h>

#include <algorithm>

namespace platform::win32 {

namespace {

// WritePrinter gets the data in pieces of at most this size.
constexpr std::size_t maxBlockSize = std::size_t(64) * 1024;

std::wstring printerMissing(const std::wstring &printer)
{
    return L"Drucker " + printer + L" ist nicht vorhanden";
}

std::wstring notOpen()
{
    return L"Kein Druckauftrag geöffnet";
}

// Documented status bits that mingw-w64's winspool.h does not define.
constexpr DWORD printerStatusServerOffline = 0x02000000;
constexpr DWORD printerStatusDriverUpdateNeeded = 0x04000000;
constexpr DWORD jobStatusRetained = 0x00002000;
constexpr DWORD jobStatusRenderingLocally = 0x00004000;

struct QueueBit
{
    const wchar_t *reason;
    DWORD bit;
    bool stops; // the queue prints nothing until someone sees to it
};

// PRINTER_INFO_2::Status, in the order the reasons are listed.
constexpr QueueBit queueBits[] = {
    {L"paused", PRINTER_STATUS_PAUSED, true},
    {L"offline", PRINTER_STATUS_OFFLINE, true},
    {L"offline", PRINTER_STATUS_NOT_AVAILABLE, true},
    {L"offline", printerStatusServerOffline, true},
    {L"media-empty", PRINTER_STATUS_PAPER_OUT, true},
    {L"media-jam", PRINTER_STATUS_PAPER_JAM, true},
    {L"media-needed", PRINTER_STATUS_MANUAL_FEED, true},
    {L"door-open", PRINTER_STATUS_DOOR_OPEN, true},
    {L"toner-empty", PRINTER_STATUS_NO_TONER, true},
    {L"toner-low", PRINTER_STATUS_TONER_LOW, false},
    {L"output-area-full", PRINTER_STATUS_OUTPUT_BIN_FULL, true},
    {L"shutdown", PRINTER_STATUS_PENDING_DELETION, false},
    {L"other", PRINTER_STATUS_ERROR, true},
    {L"other", PRINTER_STATUS_PAPER_PROBLEM, true},
    {L"other", PRINTER_STATUS_USER_INTERVENTION, true},
    {L"other", PRINTER_STATUS_PAGE_PUNT, true},
    {L"other", PRINTER_STATUS_OUT_OF_MEMORY, true},
    {L"other", printerStatusDriverUpdateNeeded, true},
    {L"other", PRINTER_STATUS_SERVER_UNKNOWN, false},
};

constexpr DWORD queueBusyBits
    = PRINTER_STATUS_PRINTING | PRINTER_STATUS_PROCESSING | PRINTER_STATUS_BUSY | PRINTER_STATUS_IO_ACTIVE;

constexpr DWORD jobStoppedBits = JOB_STATUS_ERROR | JOB_STATUS_OFFLINE | JOB_STATUS_PAPEROUT | JOB_STATUS_BLOCKED_DEVQ
    | JOB_STATUS_USER_INTERVENTION;

void addOnce(std::vector<std::wstring> &list, const wchar_t *keyword)
{
    if (std::find(list.begin(), list.end(), keyword) == list.end())
        list.emplace_back(keyword);
}

class PrinterHandle
{
public:
    PrinterHandle() = default;
    PrinterHandle(const PrinterHandle &) = delete;
    PrinterHandle &operator=(const PrinterHandle &) = delete;
    ~PrinterHandle()
    {
        if (m_handle)
            ClosePrinter(m_handle);
    }

    // A printer that the spooler does not know leaves `answered` true and says so in `error`; any other failure
    // means the spooler could not be asked.
    bool open(const std::wstring &printer, bool &answered, std::wstring &error)
    {
        // An empty name would open the print server itself.
        std::wstring name = printer;
        if (!name.empty() && OpenPrinterW(name.data(), &m_handle, nullptr))
            return true;
        m_handle = nullptr;
        const DWORD code = name.empty() ? DWORD(ERROR_INVALID_PRINTER_NAME) : GetLastError();
        answered = code == ERROR_INVALID_PRINTER_NAME;
        error = answered ? printerMissing(printer) : systemErrorText(code);
        return false;
    }

    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle = nullptr;
};

// Calls a spooler function that is first asked for the size it needs. The needed size may grow between asking
// and fetching; a few rounds settle that. On failure GetLastError() tells why.
template <typename Call> bool fetchInto(std::vector<BYTE> &buffer, Call call)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD needed = 0;
        // Not every failure sets an error code (Wine's GetJobW for a job it does not have).
        SetLastError(ERROR_SUCCESS);
        if (call(buffer.empty() ? nullptr : buffer.data(), static_cast<DWORD>(buffer.size()), &needed))
            return true;
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return false;
        buffer.resize(needed);
    }
    return false;
}

// Tenths of a millimetre as PWG writes millimetres: no trailing zero, no decimal point for whole numbers.
std::wstring millimetres(long tenths)
{
    const std::wstring whole = std::to_wstring(tenths / 10);
    return tenths % 10 == 0 ? whole : whole + L"." + std::to_wstring(tenths % 10);
}

// A length of whole half inches (127 tenths of a millimetre each) in inches, likewise.
std::wstring inches(long tenths)
{
    const std::wstring whole = std::to_wstring(tenths / 254);
    return tenths % 254 == 0 ? whole : whole + L".5";
}

// The default paper of the printer's settings.
std::wstring defaultMedia(const PRINTER_INFO_2W &info)
{
    const DEVMODEW *mode = info.pDevMode;
    if (!mode)
        return {};
    const DevModePaper paper{mode->dmFields, mode->dmPaperSize, mode->dmPaperWidth, mode->dmPaperLength};
    const std::wstring printer = info.pPrinterName ? info.pPrinterName : L"";
    const std::wstring port = info.pPortName ? info.pPortName : L"";
    return defaultMediaName(paper, [&printer, &port] { return driverPapers(printer, port); });
}

} // namespace

std::vector<std::wstring> queueReasons(unsigned long status, unsigned long attributes)
{
    std::vector<std::wstring> reasons;
    for (const QueueBit &entry : queueBits) {
        if (status & entry.bit)
            addOnce(reasons, entry.reason);
    }
    // "Use printer offline": the spooler keeps the jobs and sends none of them.
    if (attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE)
        addOnce(reasons, L"offline");
    return reasons;
}

QueueStatus::State queueStateOf(unsigned long status, unsigned long attributes, unsigned long jobCount)
{
    if (attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE)
        return QueueStatus::State::Stopped;
    for (const QueueBit &entry : queueBits) {
        if ((status & entry.bit) && entry.stops)
            return QueueStatus::State::Stopped;
    }
    // Most port monitors set no busy bit while they send a job; a queue that is not stopped and holds jobs is
    // working on them.
    if ((status & queueBusyBits) || jobCount > 0)
        return QueueStatus::State::Printing;
    return QueueStatus::State::Idle;
}

bool queueAcceptsJobs(unsigned long status)
{
    return !(status & PRINTER_STATUS_PENDING_DELETION);
}

JobStatus::State jobStateOf(unsigned long status)
{
    // A printed job is also marked as deleting while the spooler removes it from the queue: printed comes first.
    if (status & (JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE | jobStatusRetained))
        return JobStatus::State::Completed;
    if (status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED))
        return JobStatus::State::Canceled;
    if (status & JOB_STATUS_PAUSED)
        return JobStatus::State::Held;
    if (status & jobStoppedBits)
        return JobStatus::State::Stopped;
    if (status & (JOB_STATUS_PRINTING | JOB_STATUS_SPOOLING | jobStatusRenderingLocally))
        return JobStatus::State::Processing;
    return JobStatus::State::Pending;
}

std::vector<std::wstring> jobReasons(unsigned long status)
{
    std::vector<std::wstring> reasons;
    switch (jobStateOf(status)) {
    case JobStatus::State::Completed:
        addOnce(reasons, (status & JOB_STATUS_ERROR) ? L"job-completed-with-errors" : L"job-completed-successfully");
        break;
    case JobStatus::State::Held: addOnce(reasons, L"job-hold-until-specified"); break;
    case JobStatus::State::Stopped:
        if (status & JOB_STATUS_OFFLINE)
            addOnce(reasons, L"service-off-line");
        if (status & JOB_STATUS_PAPEROUT)
            addOnce(reasons, L"resources-are-not-ready");
        if (status & (JOB_STATUS_ERROR | JOB_STATUS_BLOCKED_DEVQ | JOB_STATUS_USER_INTERVENTION))
            addOnce(reasons, L"printer-stopped");
        break;
    case JobStatus::State::Processing:
        if (status & JOB_STATUS_SPOOLING)
            addOnce(reasons, L"job-incoming");
        if (status & jobStatusRenderingLocally)
            addOnce(reasons, L"job-transforming");
        if (status & JOB_STATUS_PRINTING)
            addOnce(reasons, L"job-printing");
        break;
    // A withdrawn job has no reason: the spooler does not say who withdrew it.
    case JobStatus::State::Canceled:
    case JobStatus::State::Aborted:
    case JobStatus::State::Pending: break;
    }
    return reasons;
}

std::wstring pwgMediaName(long widthTenthsMm, long lengthTenthsMm)
{
    if (widthTenthsMm <= 0 || lengthTenthsMm <= 0)
        return {};
    const auto [shorter, longer] = std::minmax(widthTenthsMm, lengthTenthsMm);
    // As CUPS names a size without a name of its own: the dimensions are the name too, in inches when both are whole
    // quarter inches (which tenths of a millimetre can only hold as half inches), else in millimetres.
    const bool inInches = shorter % 127 == 0 && longer % 127 == 0;
    const std::wstring size = inInches ? inches(shorter) + L"x" + inches(longer) + L"in"
                                       : millimetres(shorter) + L"x" + millimetres(longer) + L"mm";
    return L"custom_" + size + L"_" + size;
}

std::vector<DriverPaper> driverPapers(const std::wstring &printer, const std::wstring &port)
{
    const wchar_t *portName = port.empty() ? nullptr : port.c_str();
    const int count = DeviceCapabilitiesW(printer.c_str(), portName, DC_PAPERS, nullptr, nullptr);
    if (count <= 0)
        return {};
    std::vector<WORD> numbers(static_cast<std::size_t>(count));
    std::vector<POINT> sizes(static_cast<std::size_t>(count));
    // Both lists come in the same order; lists whose length changed in between are not trusted.
    if (DeviceCapabilitiesW(printer.c_str(), portName, DC_PAPERS, reinterpret_cast<LPWSTR>(numbers.data()), nullptr)
            != count
        || DeviceCapabilitiesW(printer.c_str(), portName, DC_PAPERSIZE, reinterpret_cast<LPWSTR>(sizes.data()), nullptr)
            != count)
        return {};
    std::vector<DriverPaper> papers;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        papers.push_back({numbers[i], sizes[i].x, sizes[i].y});
    return papers;
}

std::wstring defaultMediaName(const DevModePaper &paper, const std::function<std::vector<DriverPaper>()> &papers)
{
    // Width and length, when set, override the paper number.
    const unsigned long ownSize = DM_PAPERWIDTH | DM_PAPERLENGTH;
    if ((paper.fields & ownSize) == ownSize && paper.paperWidth > 0 && paper.paperLength > 0)
        return pwgMediaName(paper.paperWidth, paper.paperLength);
    if (!(paper.fields & DM_PAPERSIZE) || paper.paperSize <= 0)
        return {};
    for (const DriverPaper &offered : papers()) {
        if (offered.number == paper.paperSize)
            return pwgMediaName(offered.widthTenthsMm, offered.lengthTenthsMm);
    }
    return {};
}

QueueStatus queueStatus(const std::wstring &printer)
{
    QueueStatus queue;
    PrinterHandle handle;
    if (!handle.open(printer, queue.answered, queue.error))
        return queue;
    std::vector<BYTE> buffer;
    const bool fetched = fetchInto(buffer, [&handle](BYTE *data, DWORD size, DWORD *needed) {
        return GetPrinterW(handle.get(), 2, data, size, needed) != FALSE;
    });
    if (!fetched) {
        queue.error = systemErrorText(GetLastError());
        return queue;
    }
    const auto &info = *reinterpret_cast<const PRINTER_INFO_2W *>(buffer.data());
    queue.answered = true;
    queue.exists = true;
    queue.state = queueStateOf(info.Status, info.Attributes, info.cJobs);
    queue.acceptingJobs = queueAcceptsJobs(info.Status);
    queue.reasons = queueReasons(info.Status, info.Attributes);
    queue.mediaDefault = defaultMedia(info);
    return queue;
}

JobStatus jobStatus(const std::wstring &printer, int jobId)
{
    JobStatus job;
    PrinterHandle handle;
    if (!handle.open(printer, job.answered, job.error))
        return job;
    if (jobId <= 0) {
        job.answered = true;
        return job;
    }
    std::vector<BYTE> buffer;
    const bool fetched = fetchInto(buffer, [&handle, jobId](BYTE *data, DWORD size, DWORD *needed) {
        return GetJobW(handle.get(), static_cast<DWORD>(jobId), 1, data, size, needed) != FALSE;
    });
    if (!fetched) {
        // The spooler no longer knows the number: the job was printed and removed, or never existed. Wine says so
        // without an error code.
        const DWORD code = GetLastError();
        job.answered = code == ERROR_INVALID_PARAMETER || code == ERROR_SUCCESS;
        if (!job.answered)
            job.error = systemErrorText(code);
        return job;
    }
    const auto &info = *reinterpret_cast<const JOB_INFO_1W *>(buffer.data());
    job.answered = true;
    job.exists = true;
    job.state = jobStateOf(info.Status);
    job.reasons = jobReasons(info.Status);
    return job;
}

PrinterList installedPrinters()
{
    PrinterList list;
    constexpr DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    std::vector<BYTE> buffer;
    DWORD returned = 0;
    const bool fetched = fetchInto(buffer, [&returned](BYTE *data, DWORD size, DWORD *needed) {
        return EnumPrintersW(flags, nullptr, 4, data, size, needed, &returned) != FALSE;
    });
    if (fetched) {
        const auto *printers = reinterpret_cast<const PRINTER_INFO_4W *>(buffer.data());
        for (DWORD i = 0; i < returned; ++i)
            list.names.emplace_back(printers[i].pPrinterName);
    }

    DWORD size = 0;
    GetDefaultPrinterW(nullptr, &size);
    if (size > 0) {
        std::wstring name(size, L'\0');
        if (GetDefaultPrinterW(name.data(), &size))
            list.defaultName = name.c_str();
    }
    return list;
}

RawPrintJob::~RawPrintJob()
{
    cancel();
}

bool RawPrintJob::open(const std::wstring &printer, const std::wstring &title)
{
    if (m_printer) {
        // The job already open stays as it is.
        m_error = L"Der Druckauftrag ist bereits geöffnet";
        return false;
    }
    m_error.clear();
    m_jobId = 0;
    m_wroteData = false;

    // OpenPrinterW and DOC_INFO_1W take their texts through non-const pointers; they get copies of their own.
    std::wstring name = printer;
    HANDLE handle = nullptr;
    if (name.empty() || !OpenPrinterW(name.data(), &handle, nullptr)) {
        const DWORD code = GetLastError();
        m_error
            = (name.empty() || code == ERROR_INVALID_PRINTER_NAME) ? printerMissing(printer) : systemErrorText(code);
        return false;
    }

    std::wstring documentName = title;
    std::wstring dataType = L"RAW";
    DOC_INFO_1W document{};
    document.pDocName = documentName.data();
    document.pOutputFile = nullptr;
    document.pDatatype = dataType.data();
    const DWORD jobId = StartDocPrinterW(handle, 1, reinterpret_cast<LPBYTE>(&document));
    if (jobId == 0) {
        m_error = systemErrorText(GetLastError());
        ClosePrinter(handle);
        return false;
    }
    m_printer = handle;
    m_jobId = static_cast<int>(jobId);
    return true;
}

bool RawPrintJob::write(std::span<const std::byte> data)
{
    if (!m_printer) {
        if (m_error.empty())
            m_error = notOpen();
        return false;
    }
    for (std::size_t offset = 0; offset < data.size(); offset += maxBlockSize) {
        const auto length = static_cast<DWORD>(std::min(maxBlockSize, data.size() - offset));
        DWORD written = 0;
        // WritePrinter only reads the buffer; its parameter is merely declared without const.
        void *block = const_cast<std::byte *>(data.data() + offset);
        if (!WritePrinter(m_printer, block, length, &written))
            return fail(systemErrorText(GetLastError()));
        if (written != length)
            return fail(L"Der Drucker hat nur " + std::to_wstring(written) + L" von " + std::to_wstring(length)
                        + L" Bytes angenommen");
        m_wroteData = true;
    }
    return true;
}

bool RawPrintJob::finish()
{
    if (!m_printer) {
        if (m_error.empty())
            m_error = notOpen();
        return false;
    }
    if (!m_wroteData) {
        // Nothing to print: the empty job is withdrawn, as it is with CUPS.
        close(true);
        return true;
    }
    if (!EndDocPrinter(m_printer))
        return fail(systemErrorText(GetLastError()));
    close(false);
    return true;
}

void RawPrintJob::cancel()
{
    close(true);
}

bool RawPrintJob::fail(const std::wstring &message)
{
    m_error = message;
    close(true);
    return false;
}

void RawPrintJob::close(bool withdraw)
{
    if (!m_printer)
        return;
    // AbortPrinter deletes the spool file of the job, so nothing of it prints.
    if (withdraw)
        AbortPrinter(m_printer);
    ClosePrinter(m_printer);
    m_printer = nullptr;
}

} // namespace platform::win32
