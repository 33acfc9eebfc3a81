#include "platform/printing.h"

#include "platform/qt_win32.h"
#include "platform/win32/printing.h"

using namespace Qt::StringLiterals;

namespace platform {

PrinterList installedPrinters()
{
    const win32::PrinterList installed = win32::installedPrinters();
    PrinterList list;
    for (const std::wstring &name : installed.names)
        list.names << fromWide(name);
    list.defaultName = fromWide(installed.defaultName);
    return list;
}

PrintJobResult printPdfFile(const QString &printer, const QString &filePath, const QString &jobTitle,
                            const SubmitHooks &hooks)
{
    Q_UNUSED(hooks)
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
    win32::RawPrintJob job;
};

RawPrintJob::RawPrintJob()
    : m_impl(std::make_unique<Impl>())
{
}

// The Win32 job withdraws itself when it is destroyed before finish().
RawPrintJob::~RawPrintJob() = default;

bool RawPrintJob::open(const QString &printer, const QString &jobTitle, const SubmitHooks &hooks)
{
    if (hooks.queueSeen) {
        const QueueState queue = queueState(printer);
        if (queue.answered && queue.exists)
            hooks.queueSeen(queue);
    }
    if (!m_impl->job.open(toWide(printer), toWide(jobTitle)))
        return false;
    if (hooks.created)
        hooks.created(m_impl->job.jobId());
    return true;
}

bool RawPrintJob::write(const QByteArray &block)
{
    return m_impl->job.write(asBytes(block));
}

bool RawPrintJob::finish()
{
    return m_impl->job.finish();
}

void RawPrintJob::cancel()
{
    m_impl->job.cancel();
}

QString RawPrintJob::errorString() const
{
    return fromWide(m_impl->job.errorString());
}

int RawPrintJob::jobId() const
{
    return m_impl->job.jobId();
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
