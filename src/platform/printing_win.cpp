#include "platform/printing.h"

#include "platform/qt_win32.h"
#include "platform/win32/printing.h"

using namespace Qt::StringLiterals;

namespace platform {

namespace {

QStringList fromWideList(const std::vector<std::wstring> &list)
{
    QStringList texts;
    for (const std::wstring &text : list)
        texts << fromWide(text);
    return texts;
}

QueueState::State fromWin32(win32::QueueStatus::State state)
{
    switch (state) {
    case win32::QueueStatus::State::Idle: return QueueState::State::Idle;
    case win32::QueueStatus::State::Printing: return QueueState::State::Printing;
    case win32::QueueStatus::State::Stopped: return QueueState::State::Stopped;
    }
    return QueueState::State::Idle;
}

JobState::State fromWin32(win32::JobStatus::State state)
{
    switch (state) {
    case win32::JobStatus::State::Pending: return JobState::State::Pending;
    case win32::JobStatus::State::Held: return JobState::State::Held;
    case win32::JobStatus::State::Processing: return JobState::State::Processing;
    case win32::JobStatus::State::Stopped: return JobState::State::Stopped;
    case win32::JobStatus::State::Canceled: return JobState::State::Canceled;
    case win32::JobStatus::State::Aborted: return JobState::State::Aborted;
    case win32::JobStatus::State::Completed: return JobState::State::Completed;
    }
    return JobState::State::Pending;
}

} // namespace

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

// The Windows spooler keeps no words on a queue's state and does not list loaded media: message and mediaReady stay
// empty.
QueueState queueState(const QString &printer)
{
    const win32::QueueStatus status = win32::queueStatus(toWide(printer));
    QueueState queue;
    queue.answered = status.answered;
    queue.error = fromWide(status.error);
    queue.exists = status.exists;
    queue.state = fromWin32(status.state);
    queue.acceptingJobs = status.acceptingJobs;
    queue.reasons = fromWideList(status.reasons);
    queue.mediaDefault = fromWide(status.mediaDefault);
    return queue;
}

JobState jobState(const QString &printer, int jobId)
{
    const win32::JobStatus status = win32::jobStatus(toWide(printer), jobId);
    JobState job;
    job.answered = status.answered;
    job.error = fromWide(status.error);
    job.exists = status.exists;
    job.state = fromWin32(status.state);
    job.reasons = fromWideList(status.reasons);
    return job;
}

QString equivalentPrintCommand(const QString &printer, const QString &filePath, const QString &jobTitle)
{
    Q_UNUSED(printer)
    Q_UNUSED(filePath)
    Q_UNUSED(jobTitle)
    // PDF files do not go through printPdfFile() on Windows, so there is no submission to mirror.
    return {};
}

std::optional<QHash<int, JobState>> unfinishedJobs(const QString &printer)
{
    Q_UNUSED(printer)
    // Each job is asked on its own (GetJob).
    return std::nullopt;
}

} // namespace platform
