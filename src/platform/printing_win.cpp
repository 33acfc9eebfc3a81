#include "platform/printing.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winspool.h>

#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

// WritePrinter gets the data in pieces of at most this size.
constexpr qsizetype maxBlockSize = qsizetype(64) * 1024;

QString systemError(DWORD code)
{
    wchar_t *buffer = nullptr;
    const DWORD length
        = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    const QString text = length > 0 ? QString::fromWCharArray(buffer, static_cast<qsizetype>(length)).trimmed()
                                    : u"Systemfehler %1"_s.arg(code);
    if (buffer)
        LocalFree(buffer);
    return text;
}

QString printerMissing(const QString &printer)
{
    return u"Drucker %1 ist nicht vorhanden"_s.arg(printer);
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
            list.names.append(QString::fromWCharArray(printers[i].pPrinterName));
    }

    DWORD size = 0;
    GetDefaultPrinterW(nullptr, &size);
    if (size > 0) {
        std::wstring name(size, L'\0');
        if (GetDefaultPrinterW(name.data(), &size))
            list.defaultName = QString::fromWCharArray(name.c_str());
    }
    return list;
}

PrintJobResult printPdfFile(const QString &printer, const QString &filePath, const QString &jobTitle)
{
    Q_UNUSED(printer)
    Q_UNUSED(filePath)
    Q_UNUSED(jobTitle)
    // The Windows spooler has no PDF interpreter of its own; PDF files are printed another way there.
    PrintJobResult result;
    result.error = u"PDF-Dateien werden unter Windows nicht über den Spooler gedruckt"_s;
    return result;
}

struct RawPrintJob::Impl
{
    HANDLE printer = nullptr;
    bool wroteData = false;
    int jobId = 0;
    QString error;

    void close(bool abort)
    {
        if (!printer)
            return;
        if (abort)
            AbortPrinter(printer);
        else
            EndDocPrinter(printer);
        ClosePrinter(printer);
        printer = nullptr;
    }

    bool fail(const QString &message)
    {
        error = message;
        close(true);
        return false;
    }
};

RawPrintJob::RawPrintJob()
    : m_impl(std::make_unique<Impl>())
{
}

RawPrintJob::~RawPrintJob()
{
    cancel();
}

bool RawPrintJob::open(const QString &printer, const QString &jobTitle)
{
    if (m_impl->printer) {
        // The job already open stays as it is.
        m_impl->error = u"Der Druckauftrag ist bereits geöffnet"_s;
        return false;
    }
    m_impl->error.clear();
    m_impl->jobId = 0;
    m_impl->wroteData = false;

    std::wstring name = printer.toStdWString();
    if (name.empty() || !OpenPrinterW(name.data(), &m_impl->printer, nullptr)) {
        const DWORD code = GetLastError();
        m_impl->printer = nullptr;
        m_impl->error
            = (name.empty() || code == ERROR_INVALID_PRINTER_NAME) ? printerMissing(printer) : systemError(code);
        return false;
    }

    std::wstring title = jobTitle.toStdWString();
    std::wstring dataType = L"RAW";
    DOC_INFO_1W document = {};
    document.pDocName = title.data();
    document.pOutputFile = nullptr;
    // RAW: the spooler hands the bytes to the port as they are, without a print processor touching them.
    document.pDatatype = dataType.data();
    const DWORD jobId = StartDocPrinterW(m_impl->printer, 1, reinterpret_cast<LPBYTE>(&document));
    if (jobId == 0) {
        const QString message = systemError(GetLastError());
        ClosePrinter(m_impl->printer);
        m_impl->printer = nullptr;
        m_impl->error = message;
        return false;
    }
    m_impl->jobId = static_cast<int>(jobId);
    return true;
}

bool RawPrintJob::write(const QByteArray &block)
{
    if (!m_impl->printer) {
        if (m_impl->error.isEmpty())
            m_impl->error = u"Kein Druckauftrag geöffnet"_s;
        return false;
    }
    for (qsizetype offset = 0; offset < block.size(); offset += maxBlockSize) {
        const DWORD length = static_cast<DWORD>(qMin(maxBlockSize, block.size() - offset));
        DWORD written = 0;
        // WritePrinter only reads the buffer; its parameter is merely declared without const.
        void *data = const_cast<char *>(block.constData() + offset);
        if (!WritePrinter(m_impl->printer, data, length, &written))
            return m_impl->fail(systemError(GetLastError()));
        if (written != length)
            return m_impl->fail(u"Der Drucker hat nur %1 von %2 Bytes angenommen"_s.arg(written).arg(length));
        m_impl->wroteData = true;
    }
    return true;
}

bool RawPrintJob::finish()
{
    if (!m_impl->printer) {
        if (m_impl->error.isEmpty())
            m_impl->error = u"Kein Druckauftrag geöffnet"_s;
        return false;
    }
    if (!m_impl->wroteData) {
        // Nothing to print: the empty job is withdrawn, as it is with CUPS.
        m_impl->close(true);
        return true;
    }
    if (!EndDocPrinter(m_impl->printer)) {
        const QString message = systemError(GetLastError());
        return m_impl->fail(message);
    }
    ClosePrinter(m_impl->printer);
    m_impl->printer = nullptr;
    return true;
}

void RawPrintJob::cancel()
{
    m_impl->close(true);
}

QString RawPrintJob::errorString() const
{
    return m_impl->error;
}

int RawPrintJob::jobId() const
{
    return m_impl->jobId;
}

QString equivalentPrintCommand(const QString &printer, const QString &filePath, const QString &jobTitle)
{
    Q_UNUSED(printer)
    Q_UNUSED(filePath)
    Q_UNUSED(jobTitle)
    // PDF files do not go through printPdfFile() on Windows, so there is no submission to mirror.
    return {};
}

} // namespace platform
