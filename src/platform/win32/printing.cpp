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

} // namespace

PrinterList installedPrinters()
{
    PrinterList list;
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    std::vector<BYTE> buffer;
    DWORD needed = 0;
    DWORD returned = 0;
    // The list may grow between asking for its size and fetching it; a few rounds settle that.
    bool fetched = false;
    for (int attempt = 0; attempt < 3 && !fetched; ++attempt) {
        fetched = EnumPrintersW(flags, nullptr, 4, buffer.empty() ? nullptr : buffer.data(),
                                static_cast<DWORD>(buffer.size()), &needed, &returned)
            != FALSE;
        if (!fetched && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            break;
        if (!fetched)
            buffer.resize(needed);
    }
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
