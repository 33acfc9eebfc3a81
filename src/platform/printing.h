#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class SerialWorker;

namespace platform {

// The spooler's own thread: blocking spooler calls (a PDF submission, a raw job from open to finish) run there one
// after the other, in the order they were handed over, while the caller's event loop keeps running.
SerialWorker &spoolerThread();
// Status questions for following jobs (queueState, jobState) run on a thread of their own, so that a submission
// waiting for the spooler does not hold them up, nor they a submission.
SerialWorker &spoolerWatchThread();

struct PrinterList
{
    QStringList names;   // in the order the system lists them
    QString defaultName; // empty when the system has no default printer
};

// The printers installed on this machine. Empty when the print service cannot be reached.
PrinterList installedPrinters();

struct PrintJobResult
{
    bool ok = false;
    int jobId = 0; // the spooler's number of the job, 0 when none was created
    QString error;
    bool timedOut = false; // the spooler did not finish within spoolerWaitMs(); the job goes on without the caller
};

// Called on the spooler's thread as soon as the spooler created a job, before any byte of its document is sent.
using JobCreated = std::function<void(int jobId)>;

struct QueueState;
// What a submission reports on the spooler's thread besides its result: the queue as the spooler described it just
// before the job was created (not called when the queue could not be found), and the job's number as soon as the
// spooler created it. Either may be empty.
struct SubmitHooks
{
    std::function<void(const QueueState &queue)> queueSeen;
    JobCreated created;
};

// The longest a caller waits for the spooler to take a job. The same bound applies to each exchange of the job with
// the spooler on its thread, so a spooler that stopped answering frees that thread again too.
inline constexpr int kSpoolerWaitMs = 30000;
// Process-wide; kSpoolerWaitMs unless a test shortens it.
void setSpoolerWaitMs(int ms);
int spoolerWaitMs();
// A wait longer than this is said (SpoolerNotices::waiting).
inline constexpr int kSpoolerNoticeMs = 2000;

// What the window hears of the spooler's thread: a job it is still waiting for, and the result of a job it stopped
// waiting for, when that job ends after all. `what` names the job (document and printer).
struct SpoolerNotices
{
    std::function<void(const QString &what)> waiting;
    std::function<void(const QString &what, const PrintJobResult &late)> late;
};
void setSpoolerNotices(SpoolerNotices notices);

// Runs a spooler job on the spooler's thread and waits for it at most spoolerWaitMs() while the caller's event loop
// keeps running. A job not done by then reports timedOut with "Druckdienst antwortet nicht"; it is not handed over
// again: when it ends after all, its result goes to SpoolerNotices::late.
PrintJobResult runOnSpooler(const QString &what, std::function<PrintJobResult()> job);

// Hands a PDF file to the spooler as one job on the named printer under the given job title. Returns once the
// spooler has the whole file; printing happens afterwards. The file is streamed, never loaded as a whole.
// Not available on Windows, where PDF files take another path: there it always fails and says so.
PrintJobResult printPdfFile(const QString &printer, const QString &filePath, const QString &jobTitle,
                            const SubmitHooks &hooks = {});

// A raw job: the bytes reach the printer unchanged (printer languages such as ZPL). Usage: open(), any number of
// write() calls, finish(). A job that is destroyed before finish() is cancelled and prints nothing. A job with no
// bytes at all prints nothing either and still finishes successfully.
class RawPrintJob
{
public:
    RawPrintJob();
    ~RawPrintJob();
    Q_DISABLE_COPY_MOVE(RawPrintJob)

    bool open(const QString &printer, const QString &jobTitle, const SubmitHooks &hooks = {});
    // Any size: the block is passed on in pieces the spooler accepts.
    bool write(const QByteArray &block);
    // Closes the job so that it prints. The job is over afterwards, whether this succeeded or not.
    bool finish();
    // Withdraws an open job; nothing of it prints. Does nothing when no job is open.
    void cancel();

    QString errorString() const;
    // The spooler's number of the job once open() succeeded, otherwise 0.
    int jobId() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// What the spooler says of a queue. Reasons are IPP keywords (printer-state-reasons without "none" and without the
// "-report"/"-warning"/"-error" suffix, e.g. "media-empty", "paused", "offline"); the platform maps its own states to
// them.
struct QueueState
{
    enum class State { Idle, Printing, Stopped };

    bool answered = false; // false: the spooler could not be asked, `error` says why
    QString error;
    bool exists = false; // the spooler knows a queue of this name
    State state = State::Idle;
    bool acceptingJobs = true;
    QStringList reasons;
    QString message;        // the spooler's own words on the state (the reason given to cupsdisable -r), may be empty
    QStringList mediaReady; // media names of what is loaded, e.g. "oe_4x6-label_4x6in"; empty when not reported
    QString mediaDefault;   // the queue's default media name; empty when not reported
};
// Asked on a connection of its own, bounded by spoolerWaitMs() per exchange. Safe on any thread.
QueueState queueState(const QString &printer);

// What the spooler says of one job. A job the spooler no longer knows (removed from its history) has exists false.
struct JobState
{
    enum class State { Pending, Held, Processing, Stopped, Canceled, Aborted, Completed };

    bool answered = false;
    QString error;
    bool exists = false;
    State state = State::Pending;
    QStringList reasons; // job-state-reasons keywords without "none", e.g. "job-canceled-by-user"
};
JobState jobState(const QString &printer, int jobId);
// The jobs of a queue that have not ended yet, by number, in one question; nullopt when the spooler could not be
// asked or the platform cannot list them (then each job is asked on its own).
std::optional<QHash<int, JobState>> unfinishedJobs(const QString &printer);

// The command line an operator could type for the same submission, for the log, e.g.
// lp -d "Printer" -t "title" "file". Empty where the platform has no such command.
QString equivalentPrintCommand(const QString &printer, const QString &filePath, const QString &jobTitle);

} // namespace platform
