#include "printing/print_desk.h"

#include "base/serial_worker.h"
#include "printing/label_media.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

using namespace Qt::StringLiterals;

using platform::JobState;

namespace {

PrintJournal::State journalState(JobState::State state)
{
    switch (state) {
    case JobState::State::Held: return PrintJournal::State::Held;
    case JobState::State::Processing: return PrintJournal::State::Printing;
    case JobState::State::Stopped: return PrintJournal::State::Stopped;
    case JobState::State::Canceled: return PrintJournal::State::Canceled;
    case JobState::State::Aborted: return PrintJournal::State::Aborted;
    case JobState::State::Completed: return PrintJournal::State::Completed;
    case JobState::State::Pending: break;
    }
    return PrintJournal::State::Queued;
}

} // namespace

PrintDesk::PrintDesk(QObject *parent)
    : QObject(parent)
    , m_follower(this)
{
    connect(&m_follower, &JobFollower::jobMoved, this, &PrintDesk::onJobMoved);
    connect(&m_follower, &JobFollower::jobGone, this, [this](const JobFollower::Job &job) {
        setState(job.row, PrintJournal::State::Gone, u"dem Druckdienst nicht mehr bekannt"_s);
    });
    connect(&m_follower, &JobFollower::queueReady, this, &PrintDesk::onQueueReady);
}

bool PrintDesk::open(const QString &journalPath, QString *error)
{
    const bool opened = m_journal.open(journalPath);
    if (error)
        *error = m_journal.errorString();
    return opened;
}

QString PrintDesk::what(const QString &kind, const QString &file)
{
    const QString name = QFileInfo(file).fileName();
    return kind.isEmpty() ? name : kind + u' ' + name;
}

bool PrintDesk::isLabelKind(const QString &kind)
{
    return kind.contains("label"_L1, Qt::CaseInsensitive);
}

qint64 PrintDesk::begin(const Order &order)
{
    if (!m_journal.isOpen())
        return 0;
    const qint64 row = m_journal.add(order.kind, order.document, order.file, order.printer, order.reprint);
    if (row == 0)
        Q_EMIT journalFailure(m_journal.errorString());
    Q_EMIT changed();
    return row;
}

platform::SubmitHooks PrintDesk::hooks(qint64 row, const Order &order)
{
    platform::SubmitHooks hooks;
    const QPointer<PrintDesk> desk(this);
    const QString printer = order.printer;
    const bool labels = isLabelKind(order.kind);
    const QString what = PrintDesk::what(order.kind, order.file);
    hooks.queueSeen = [desk, printer, labels, what, size = order.labelSizeMm](const platform::QueueState &queue) {
        // Posted to the application, which outlives every window: the desk is looked for on its own thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [desk, printer, labels, what, size, queue] {
                if (!desk)
                    return;
                desk->m_follower.noteQueue(printer, queue, labels, what);
                desk->m_reportsMedia.insert(printer, !queue.mediaReady.isEmpty() || !queue.mediaDefault.isEmpty());
                if (!size)
                    return;
                if (const auto mismatch = printing::labelMediaMismatch(*size, queue.mediaReady, queue.mediaDefault))
                    Q_EMIT desk->mediaMismatch(printing::mediaMismatchText(what, printer, *mismatch));
            },
            Qt::QueuedConnection);
    };
    if (row > 0) {
        // Written from the spooler's thread on its own connection, before the document is sent: a restart after a
        // kill asks the spooler about this job instead of handing the document over a second time. The job may
        // outlive the window; it holds nothing of it but a guarded pointer.
        hooks.created = [path = m_journal.filePath(), row, desk](int jobId) {
            QString error;
            const bool recorded = PrintJournal::recordJobId(path, row, jobId, &error);
            // The posted event owns the functor (the analyzer does not follow it there).
            // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [desk, recorded, error] {
                    if (desk && !recorded)
                        Q_EMIT desk->journalFailure(error);
                },
                Qt::QueuedConnection);
        };
    }
    return hooks;
}

void PrintDesk::handedOver(qint64 row, const Order &order, const platform::PrintJobResult &result)
{
    if (row == 0)
        return;
    if (result.ok) {
        setState(row, PrintJournal::State::Queued);
        // Without a number (a PDF on Windows) the job cannot be asked about; its queue was looked at before.
        if (result.jobId > 0)
            m_follower.follow(
                {row, what(order.kind, order.file), order.printer, result.jobId, isLabelKind(order.kind)});
        return;
    }
    setState(row, result.timedOut ? PrintJournal::State::Unanswered : PrintJournal::State::Refused, result.error);
    // Handed over again once, when the queue takes jobs again; a second refusal stands.
    const std::optional<PrintJournal::Entry> entry = m_journal.entry(row);
    if (entry && entry->attempts < 2)
        m_follower.awaitReady(order.printer, isLabelKind(order.kind));
}

void PrintDesk::failedBeforeHandover(qint64 row, const QString &reason)
{
    // Nothing the spooler did: handing it over again when the queue is ready would fail the same way.
    setState(row, PrintJournal::State::Aborted, reason);
}

void PrintDesk::lateResult(const platform::PrintJobResult &late)
{
    if (!late.ok || late.jobId <= 0)
        return; // the row stays unanswered and is handed over once its queue takes jobs
    for (const PrintJournal::Entry &entry : m_journal.inStates({PrintJournal::State::Unanswered})) {
        if (entry.jobId == late.jobId) {
            setState(entry.row, PrintJournal::State::Queued);
            m_follower.follow(followed(entry));
        }
    }
}

JobFollower::Job PrintDesk::followed(const PrintJournal::Entry &entry) const
{
    return {entry.row, what(entry.kind, entry.file), entry.printer, entry.jobId, isLabelKind(entry.kind)};
}

void PrintDesk::setState(qint64 row, PrintJournal::State state, const QString &reason)
{
    if (row == 0)
        return;
    if (!m_journal.setState(row, state, reason))
        Q_EMIT journalFailure(m_journal.errorString());
    Q_EMIT changed();
}

void PrintDesk::onJobMoved(const JobFollower::Job &job, JobState::State state, const QString &problem)
{
    setState(job.row, journalState(state), problem);
}

void PrintDesk::handBack(const PrintJournal::Entry &entry, const QString &why)
{
    if (!m_journal.retry(entry.row, why)) {
        Q_EMIT journalFailure(m_journal.errorString());
        return; // unrecorded, it could be handed over once more at every start
    }
    Q_EMIT changed();
    Q_EMIT resubmit(entry, why);
}

void PrintDesk::onQueueReady(const QString &printer)
{
    for (const PrintJournal::Entry &entry :
         m_journal.inStates({PrintJournal::State::Refused, PrintJournal::State::Unanswered})) {
        if (entry.printer != printer || entry.attempts >= 2)
            continue;
        if (entry.jobId > 0) {
            // The spooler created the job after all: it is followed, not handed over a second time.
            setState(entry.row, PrintJournal::State::Queued);
            m_follower.follow(followed(entry));
            continue;
        }
        handBack(entry, u"Drucker %1 nimmt wieder Aufträge an"_s.arg(printer));
    }
}

void PrintDesk::recoverAfterStart()
{
    if (!m_journal.isOpen())
        return;
    QList<PrintJournal::Entry> toAsk;
    // Only the rows of earlier runs: what this run has begun meanwhile (a push of the realtime link) is its own.
    for (const PrintJournal::Entry &entry : m_journal.inStates({PrintJournal::State::Waiting}, true)) {
        if (entry.jobId > 0)
            toAsk << entry;
        else if (QFileInfo::exists(entry.file))
            handBack(entry, u"beim letzten Lauf nie an den Druckdienst übergeben"_s);
        else
            setState(entry.row, PrintJournal::State::Gone, u"Datei nicht mehr vorhanden"_s);
    }
    for (const PrintJournal::Entry &entry :
         m_journal.inStates({PrintJournal::State::Queued, PrintJournal::State::Printing, PrintJournal::State::Stopped,
                             PrintJournal::State::Held},
                            true))
        if (entry.jobId > 0)
            m_follower.follow(followed(entry));
    for (const PrintJournal::Entry &entry :
         m_journal.inStates({PrintJournal::State::Refused, PrintJournal::State::Unanswered}, true))
        if (entry.attempts < 2)
            m_follower.awaitReady(entry.printer, isLabelKind(entry.kind));
    if (toAsk.isEmpty())
        return;
    // Jobs the spooler created while the last run was sending their document: taken when the spooler has the
    // whole document, otherwise withdrawn and handed over again.
    platform::spoolerWatchThread().post(
        this,
        [toAsk] {
            QList<std::pair<PrintJournal::Entry, JobState>> answers;
            for (const PrintJournal::Entry &entry : toAsk)
                answers.append({entry, platform::jobState(entry.printer, entry.jobId)});
            return answers;
        },
        [this](const QList<std::pair<PrintJournal::Entry, JobState>> &answers) {
            for (const auto &[entry, job] : answers) {
                const bool incomplete = job.exists && job.reasons.contains("job-incoming"_L1);
                if (job.answered && job.exists && !incomplete) {
                    setState(entry.row, journalState(job.state));
                    if (!PrintJournal::isFinal(journalState(job.state)))
                        m_follower.follow(followed(entry));
                } else if (job.answered && incomplete && QFileInfo::exists(entry.file)) {
                    handBack(entry, u"beim letzten Lauf nicht vollständig an den Druckdienst übergeben"_s);
                } else if (job.answered) {
                    setState(entry.row, PrintJournal::State::Gone, u"dem Druckdienst nicht mehr bekannt"_s);
                } else {
                    setState(entry.row, PrintJournal::State::Unanswered, job.error);
                    m_follower.awaitReady(entry.printer, isLabelKind(entry.kind));
                }
            }
        });
}
