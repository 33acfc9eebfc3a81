#include "platform/printing.h"

#include "platform/cups_library.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <iterator>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

// The spooler gets documents in pieces of at most this size, so a large file never sits in memory as a whole.
constexpr qint64 maxBlockSize = qint64(64) * 1024;

// The loaded library: every call below comes after boundedConnection() made sure that it is.
const CupsLibrary &cups()
{
    return *cupsLibrary();
}

QString lastCupsError()
{
    return QString::fromUtf8(cups().cupsLastErrorString());
}

bool ippSucceeded(ipp_status_t status)
{
    // Every successful-* code lies below the redirection range.
    return status < IPP_STATUS_REDIRECTION_OTHER_SITE;
}

QString printerMissing(const QString &printer)
{
    return u"Drucker %1 ist nicht vorhanden"_s.arg(printer);
}

// Gives up an exchange with the spooler at the first timeout: a spooler that stopped answering must not hold the
// spooler's thread for a minute per exchange.
int giveUpWaiting(http_t *, void *)
{
    return 0;
}

// The failure of the connection itself, which libcups reports under the last IPP status of the request (for a
// destination that is "not found" whatever happened); empty when the connection is fine.
QString connectionFailure(http_t *http)
{
    const int code = http ? cups().httpError(http) : 0;
    if (code == 0)
        return {};
    if (code == ETIMEDOUT)
        return u"Druckdienst antwortet nicht"_s;
    return u"Druckdienst nicht erreichbar: %1"_s.arg(qt_error_string(code));
}

// A connection of its own to the spooler the default connection would use (CUPS_SERVER, client.conf), bounded by
// spoolerWaitMs() per exchange; nullptr with `error` set when the spooler cannot be reached.
http_t *boundedConnection(QString *error)
{
    QString unavailable;
    if (!cupsLibrary(&unavailable)) {
        *error = u"Druckdienst kann nicht benutzt werden, libcups fehlt: %1"_s.arg(unavailable);
        return nullptr;
    }
    const int waitMs = spoolerWaitMs();
    http_t *http = cups().httpConnect2(cups().cupsServer(), cups().ippPort(), nullptr, AF_UNSPEC,
                                       cups().cupsEncryption(), 1, waitMs, nullptr);
    if (!http) {
        *error = u"Keine Verbindung zum Druckdienst %1"_s.arg(QString::fromUtf8(cups().cupsServer()));
        return nullptr;
    }
    cups().httpSetTimeout(http, waitMs / 1000.0, giveUpWaiting, nullptr);
    return http;
}

QByteArray queueUri(const QByteArray &name)
{
    char uri[HTTP_MAX_URI];
    cups().httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", cups().ippPort(),
                            "/printers/%s", name.constData());
    return QByteArray(uri);
}

// Asks the spooler and keeps its answer; `failure` is empty when it answered with success.
struct IppExchange
{
    IppExchange(http_t *http, ipp_t *request)
        : response(cups().cupsDoRequest(http, request, "/"))
    {
        const QString broken = connectionFailure(http);
        if (!broken.isEmpty())
            failure = broken;
        else if (!response)
            failure = lastCupsError();
        else
            status = cups().cupsLastError();
    }
    ~IppExchange() { cups().ippDelete(response); }
    IppExchange(const IppExchange &) = delete;
    IppExchange &operator=(const IppExchange &) = delete;

    bool answered() const { return failure.isEmpty(); }

    ipp_t *response = nullptr;
    ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
    QString failure;
};

QStringList keywords(ipp_t *response, const char *name)
{
    QStringList list;
    ipp_attribute_t *attribute = cups().ippFindAttribute(response, name, IPP_TAG_ZERO);
    for (int i = 0; attribute && i < cups().ippGetCount(attribute); ++i)
        list << QString::fromUtf8(cups().ippGetString(attribute, i, nullptr));
    return list;
}

// State reasons without "none" and without their severity suffix.
QStringList stateReasons(ipp_t *response, const char *name)
{
    QStringList reasons;
    for (QString reason : keywords(response, name)) {
        for (const QLatin1StringView suffix : {"-report"_L1, "-warning"_L1, "-error"_L1})
            if (reason.endsWith(suffix))
                reason.chop(suffix.size());
        if (reason != "none"_L1 && !reasons.contains(reason))
            reasons << reason;
    }
    return reasons;
}

QueueState::State queueStateOf(int ippState)
{
    switch (ippState) {
    case IPP_PSTATE_PROCESSING: return QueueState::State::Printing;
    case IPP_PSTATE_STOPPED: return QueueState::State::Stopped;
    default: return QueueState::State::Idle;
    }
}

JobState::State jobStateOf(int ippState)
{
    switch (ippState) {
    case IPP_JSTATE_HELD: return JobState::State::Held;
    case IPP_JSTATE_PROCESSING: return JobState::State::Processing;
    case IPP_JSTATE_STOPPED: return JobState::State::Stopped;
    case IPP_JSTATE_CANCELED: return JobState::State::Canceled;
    case IPP_JSTATE_ABORTED: return JobState::State::Aborted;
    case IPP_JSTATE_COMPLETED: return JobState::State::Completed;
    default: return JobState::State::Pending;
    }
}

// The attributes a queue's state is read from.
constexpr const char *kQueueAttributes[]
    = {"printer-uri-supported", "printer-state", "printer-state-reasons", "printer-is-accepting-jobs",
       "printer-state-message", "media-ready",   "media-default"};

void readQueueState(ipp_t *response, QueueState *queue)
{
    ipp_attribute_t *state = cups().ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
    queue->state = queueStateOf(state ? cups().ippGetInteger(state, 0) : IPP_PSTATE_IDLE);
    ipp_attribute_t *accepting = cups().ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    queue->acceptingJobs = !accepting || cups().ippGetBoolean(accepting, 0);
    queue->reasons = stateReasons(response, "printer-state-reasons");
    queue->message = keywords(response, "printer-state-message").value(0);
    queue->mediaReady = keywords(response, "media-ready");
    queue->mediaDefault = keywords(response, "media-default").value(0);
}

// One job on the local spooler, from Create-Job to the end of its single document.
//
// Each job has a connection of its own, opened to the same server the default connection would use (CUPS_SERVER,
// client.conf). The default connection is shared by every libcups call of the thread: a raw job that stays open
// across several write() calls would otherwise be corrupted by any other request in between, such as listing the
// printers or a second job.
class CupsJob
{
public:
    CupsJob() = default;
    CupsJob(const CupsJob &) = delete;
    CupsJob &operator=(const CupsJob &) = delete;
    ~CupsJob() { release(); }

    bool create(const QString &printer, const QString &title, const SubmitHooks &hooks = {})
    {
        m_http = connectToServer();
        if (!m_http)
            return false;

        // Without a name libcups would pick the default printer, which is never what the caller asked for.
        if (printer.isEmpty()) {
            m_error = printerMissing(printer);
            return false;
        }
        QueueState queue;
        m_dest = lookUpQueue(printer.toUtf8(), &queue);
        if (!m_dest)
            return false;
        if (hooks.queueSeen)
            hooks.queueSeen(queue);
        m_info = cups().cupsCopyDestInfo(m_http, m_dest);
        if (!m_info) {
            m_error = failureText();
            return false;
        }
        const ipp_status_t status
            = cups().cupsCreateDestJob(m_http, m_dest, m_info, &m_jobId, title.toUtf8().constData(), 0, nullptr);
        if (!ippSucceeded(status) || m_jobId <= 0) {
            m_error = failureText();
            m_jobId = 0;
            return false;
        }
        if (hooks.created)
            hooks.created(m_jobId);
        return true;
    }

    bool startDocument(const QString &documentName, const char *format)
    {
        const http_status_t status = cups().cupsStartDestDocument(
            m_http, m_dest, m_info, m_jobId, documentName.toUtf8().constData(), format, 0, nullptr, 1);
        if (status != HTTP_STATUS_CONTINUE) {
            m_error = failureText();
            return false;
        }
        m_documentOpen = true;
        return true;
    }

    bool writeDocumentData(const char *data, qint64 size)
    {
        for (qint64 offset = 0; offset < size; offset += maxBlockSize) {
            const qint64 length = qMin(maxBlockSize, size - offset);
            const http_status_t status
                = cups().cupsWriteRequestData(m_http, data + offset, static_cast<size_t>(length));
            if (status != HTTP_STATUS_CONTINUE) {
                // An early answer from the server leaves the last error untouched; its HTTP status is all there is.
                m_error = !connectionFailure(m_http).isEmpty() ? connectionFailure(m_http)
                    : ippSucceeded(cups().cupsLastError())     ? QString::fromUtf8(cups().httpStatus(status))
                                                               : lastCupsError();
                return false;
            }
        }
        return true;
    }

    bool finishDocument()
    {
        m_documentOpen = false;
        const ipp_status_t status = cups().cupsFinishDestDocument(m_http, m_dest, m_info);
        if (!ippSucceeded(status)) {
            m_error = failureText();
            return false;
        }
        m_finished = true;
        return true;
    }

    // Withdraws the job. Keeps the error of the step that failed, if any.
    void cancelJob()
    {
        if (m_jobId <= 0 || m_finished)
            return;
        // A document upload in progress cannot be interrupted by another request on its connection: dropping the
        // connection makes the server discard the partial document, and a fresh one carries the cancellation.
        if (m_documentOpen || !m_http) {
            if (m_http)
                cups().httpClose(m_http);
            m_http = connectToServer();
            m_documentOpen = false;
        }
        if (m_http && m_dest)
            cups().cupsCancelDestJob(m_http, m_dest, m_jobId);
        m_finished = true;
    }

    int jobId() const { return m_jobId; }
    bool isDocumentOpen() const { return m_documentOpen; }
    QString errorString() const { return m_error; }

private:
    QString failureText() const
    {
        const QString failure = connectionFailure(m_http);
        return failure.isEmpty() ? lastCupsError() : failure;
    }

    // The queue as the spooler describes it, asked on this job's bounded connection. (cupsGetNamedDest is not used:
    // when its request fails it searches every destination again on the thread's default connection, which waits
    // a minute per request, and holds the spooler's thread for two minutes when the spooler stopped answering.)
    cups_dest_t *lookUpQueue(const QByteArray &name, QueueState *queue)
    {
        const QByteArray uri = queueUri(name);
        ipp_t *request = cups().ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.constData());
        cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                            cups().cupsUser());
        cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                             int(std::size(kQueueAttributes)), nullptr, kQueueAttributes);
        ipp_t *response = cups().cupsDoRequest(m_http, request, "/");
        // Only the spooler's own answer tells a missing queue; a spooler that did not answer is said as such.
        const QString failure = connectionFailure(m_http);
        if (!failure.isEmpty() || !response || !ippSucceeded(cups().cupsLastError())) {
            m_error = !failure.isEmpty()                               ? failure
                : cups().cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND ? printerMissing(QString::fromUtf8(name))
                                                                       : lastCupsError();
            cups().ippDelete(response);
            return nullptr;
        }
        queue->answered = true;
        queue->exists = true;
        readQueueState(response, queue);
        ipp_attribute_t *supported = cups().ippFindAttribute(response, "printer-uri-supported", IPP_TAG_URI);
        const QByteArray queueUri = supported ? QByteArray(cups().ippGetString(supported, 0, nullptr)) : uri;
        cups().ippDelete(response);

        cups_dest_t *dests = nullptr;
        const int count = cups().cupsAddDest(name.constData(), nullptr, 0, &dests);
        if (count != 1) {
            cups().cupsFreeDests(count, dests);
            m_error = lastCupsError();
            return nullptr;
        }
        dests->num_options
            = cups().cupsAddOption("printer-uri-supported", queueUri.constData(), dests->num_options, &dests->options);
        return dests;
    }

    http_t *connectToServer() { return boundedConnection(&m_error); }

    void release()
    {
        if (m_info)
            cups().cupsFreeDestInfo(m_info);
        if (m_dest)
            cups().cupsFreeDests(1, m_dest);
        if (m_http)
            cups().httpClose(m_http);
        m_info = nullptr;
        m_dest = nullptr;
        m_http = nullptr;
    }

    http_t *m_http = nullptr;
    cups_dest_t *m_dest = nullptr;
    cups_dinfo_t *m_info = nullptr;
    int m_jobId = 0;
    bool m_documentOpen = false;
    bool m_finished = false;
    QString m_error;
};

QString shellQuoted(const QString &text)
{
    // Inside double quotes the shell still expands these four characters.
    QString quoted = u"\""_s;
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\' || c == u'$' || c == u'`')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

} // namespace

QueueState queueState(const QString &printer)
{
    QueueState queue;
    http_t *http = boundedConnection(&queue.error);
    if (!http)
        return queue;
    ipp_t *request = cups().ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                        queueUri(printer.toUtf8()).constData());
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups().cupsUser());
    cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                         int(std::size(kQueueAttributes)), nullptr, kQueueAttributes);
    {
        const IppExchange exchange(http, request);
        if (!exchange.answered()) {
            queue.error = exchange.failure;
        } else {
            queue.answered = true;
            queue.exists = ippSucceeded(exchange.status);
            if (!queue.exists) {
                queue.error = exchange.status == IPP_STATUS_ERROR_NOT_FOUND ? printerMissing(printer) : lastCupsError();
            } else {
                readQueueState(exchange.response, &queue);
            }
        }
    }
    cups().httpClose(http);
    return queue;
}

JobState jobState(const QString &printer, int jobId)
{
    Q_UNUSED(printer) // the spooler numbers its jobs across all queues
    JobState job;
    http_t *http = boundedConnection(&job.error);
    if (!http)
        return job;
    ipp_t *request = cups().ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    cups().httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", cups().ippPort(),
                            "/jobs/%d", jobId);
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups().cupsUser());
    static const char *const wanted[] = {"job-state", "job-state-reasons"};
    cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(std::size(wanted)),
                         nullptr, wanted);
    {
        const IppExchange exchange(http, request);
        if (!exchange.answered()) {
            job.error = exchange.failure;
        } else {
            job.answered = true;
            job.exists = ippSucceeded(exchange.status);
            if (!job.exists) {
                if (exchange.status != IPP_STATUS_ERROR_NOT_FOUND)
                    job.error = lastCupsError();
            } else {
                ipp_attribute_t *state = cups().ippFindAttribute(exchange.response, "job-state", IPP_TAG_ENUM);
                job.state = jobStateOf(state ? cups().ippGetInteger(state, 0) : IPP_JSTATE_PENDING);
                job.reasons = stateReasons(exchange.response, "job-state-reasons");
            }
        }
    }
    cups().httpClose(http);
    return job;
}

std::optional<QHash<int, JobState>> unfinishedJobs(const QString &printer)
{
    QString error;
    http_t *http = boundedConnection(&error);
    if (!http)
        return std::nullopt;
    ipp_t *request = cups().ippNewRequest(IPP_OP_GET_JOBS);
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                        queueUri(printer.toUtf8()).constData());
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups().cupsUser());
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
    static const char *const wanted[] = {"job-id", "job-state", "job-state-reasons"};
    cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(std::size(wanted)),
                         nullptr, wanted);
    std::optional<QHash<int, JobState>> jobs;
    {
        const IppExchange exchange(http, request);
        if (exchange.answered() && ippSucceeded(exchange.status)) {
            jobs.emplace();
            // One group of job attributes per job.
            int id = 0;
            JobState job;
            const auto keep = [&] {
                if (id > 0)
                    jobs->insert(id, job);
                id = 0;
                job = JobState{};
            };
            for (ipp_attribute_t *a = cups().ippFirstAttribute(exchange.response); a;
                 a = cups().ippNextAttribute(exchange.response)) {
                if (!cups().ippGetName(a)) {
                    keep(); // a separator between two jobs
                    continue;
                }
                if (cups().ippGetGroupTag(a) != IPP_TAG_JOB)
                    continue;
                job.answered = true;
                job.exists = true;
                const QByteArray name = cups().ippGetName(a);
                if (name == "job-id")
                    id = cups().ippGetInteger(a, 0);
                else if (name == "job-state")
                    job.state = jobStateOf(cups().ippGetInteger(a, 0));
                else if (name == "job-state-reasons")
                    for (int i = 0; i < cups().ippGetCount(a); ++i) {
                        QString reason = QString::fromUtf8(cups().ippGetString(a, i, nullptr));
                        if (reason != "none"_L1)
                            job.reasons << reason;
                    }
            }
            keep();
        } else if (exchange.answered() && exchange.status == IPP_STATUS_ERROR_NOT_FOUND) {
            jobs.emplace(); // no queue, no jobs; each job is asked on its own
        }
    }
    cups().httpClose(http);
    return jobs;
}

PrinterList installedPrinters()
{
    PrinterList list;
    // A connection of its own with the spooler's bound: a spooler that stopped answering must not hold the window.
    QString error;
    http_t *http = boundedConnection(&error);
    if (!http)
        return list;
    cups_dest_t *dests = nullptr;
    const int count = cups().cupsGetDests2(http, &dests);
    cups().httpClose(http);
    for (int i = 0; i < count; ++i) {
        const cups_dest_t &dest = dests[i];
        // Instances are saved option sets of a queue from lpoptions, not printers of their own.
        const QString name = QString::fromUtf8(dest.name);
        if (!dest.instance && !list.names.contains(name))
            list.names.append(name);
        if (dest.is_default)
            list.defaultName = name;
    }
    cups().cupsFreeDests(count, dests);
    return list;
}

PrintJobResult printPdfFile(const QString &printer, const QString &filePath, const QString &jobTitle,
                            const SubmitHooks &hooks)
{
    PrintJobResult result;
    // The file is checked before a job exists, so that a missing file leaves nothing behind in the queue.
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = u"Datei %1 kann nicht gelesen werden: %2"_s.arg(filePath, file.errorString());
        return result;
    }

    CupsJob job;
    if (!job.create(printer, jobTitle, hooks)) {
        result.error = job.errorString();
        return result;
    }
    result.jobId = job.jobId();
    bool ok = job.startDocument(QFileInfo(filePath).fileName(), CUPS_FORMAT_PDF);
    QByteArray block(maxBlockSize, Qt::Uninitialized);
    while (ok) {
        const qint64 length = file.read(block.data(), block.size());
        if (length < 0) {
            job.cancelJob();
            result.error = u"Datei %1 kann nicht gelesen werden: %2"_s.arg(filePath, file.errorString());
            return result;
        }
        if (length == 0)
            break;
        ok = job.writeDocumentData(block.constData(), length);
    }
    if (ok)
        ok = job.finishDocument();
    if (!ok) {
        job.cancelJob();
        result.error = job.errorString();
        return result;
    }
    result.ok = true;
    return result;
}

struct RawPrintJob::Impl
{
    std::unique_ptr<CupsJob> job;
    QString title;
    QString error;
    int jobId = 0;

    bool fail(const QString &message)
    {
        error = message;
        if (job)
            job->cancelJob();
        job.reset();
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

bool RawPrintJob::open(const QString &printer, const QString &jobTitle, const SubmitHooks &hooks)
{
    if (m_impl->job) {
        // The job already open stays as it is.
        m_impl->error = u"Der Druckauftrag ist bereits geöffnet"_s;
        return false;
    }
    m_impl->error.clear();
    m_impl->jobId = 0;
    m_impl->title = jobTitle;
    m_impl->job = std::make_unique<CupsJob>();
    if (!m_impl->job->create(printer, jobTitle, hooks))
        return m_impl->fail(m_impl->job->errorString());
    m_impl->jobId = m_impl->job->jobId();
    return true;
}

bool RawPrintJob::write(const QByteArray &block)
{
    if (!m_impl->job) {
        if (m_impl->error.isEmpty())
            m_impl->error = u"Kein Druckauftrag geöffnet"_s;
        return false;
    }
    if (block.isEmpty())
        return true;
    // The document starts with the first byte: CUPS refuses empty documents, so an empty job never gets one.
    if (!m_impl->job->isDocumentOpen() && !m_impl->job->startDocument(m_impl->title, CUPS_FORMAT_RAW))
        return m_impl->fail(m_impl->job->errorString());
    if (!m_impl->job->writeDocumentData(block.constData(), block.size()))
        return m_impl->fail(m_impl->job->errorString());
    return true;
}

bool RawPrintJob::finish()
{
    if (!m_impl->job) {
        if (m_impl->error.isEmpty())
            m_impl->error = u"Kein Druckauftrag geöffnet"_s;
        return false;
    }
    if (!m_impl->job->isDocumentOpen()) {
        // Nothing to print: the job without a document is withdrawn instead of waiting in the queue for ever.
        m_impl->job->cancelJob();
        m_impl->job.reset();
        return true;
    }
    if (!m_impl->job->finishDocument())
        return m_impl->fail(m_impl->job->errorString());
    m_impl->job.reset();
    return true;
}

void RawPrintJob::cancel()
{
    if (!m_impl->job)
        return;
    m_impl->job->cancelJob();
    m_impl->job.reset();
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
    return u"lp -d "_s + shellQuoted(printer) + u" -t "_s + shellQuoted(jobTitle) + u' ' + shellQuoted(filePath);
}

} // namespace platform
