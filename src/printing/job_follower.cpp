#include "printing/job_follower.h"

#include "base/clock.h"
#include "base/serial_worker.h"
#include "printing/spooler_words.h"

#include <QSet>

#include <algorithm>

using platform::JobState;
using platform::QueueState;

JobFollower::JobFollower(QObject *parent)
    : QObject(parent)
{
    // Not below kMinPollMs even where tests shorten the program's times: every round is a request to the spooler.
    m_timer.setInterval(std::max(Clock::timerInterval(kPollMs), kMinPollMs));
    connect(&m_timer, &QTimer::timeout, this, &JobFollower::poll);
}

void JobFollower::follow(const Job &job)
{
    Queue &queue = m_queues[job.printer];
    if (waitingOn(job.printer).isEmpty())
        queue.progress = Clock::now();
    m_jobs.append({job, std::nullopt, false});
    queue.labels = queue.labels || job.labels;
    updateTimer();
}

void JobFollower::noteQueue(const QString &printer, const QueueState &queue, bool labels, const QString &what)
{
    Queue &watched = m_queues[printer];
    watched.labels = watched.labels || labels;
    // Said at once only when the queue itself is stopped or refuses jobs; a problem the device reports (it may be
    // "connecting" for a moment at every job) waits for the follow-up's grace.
    if (queue.state != QueueState::State::Stopped && queue.acceptingJobs) {
        takeQueue(printer, queue);
        updateTimer();
        return;
    }
    if (watched.blockedSince.isNull())
        watched.blockedSince = Clock::now();
    const QString text = spoolerwords::queueBlockedText(printer, queue, watched.labels);
    if (!watched.blockSaid || watched.lastText != text) {
        watched.blockSaid = true;
        watched.lastText = text;
        Q_EMIT queueBlocked(printer, text, QStringList{what});
    }
    updateTimer();
}

void JobFollower::awaitReady(const QString &printer, bool labels)
{
    Queue &watched = m_queues[printer];
    watched.labels = watched.labels || labels;
    watched.awaitReady = true;
    updateTimer();
}

void JobFollower::updateTimer()
{
    if (m_queues.isEmpty() && m_jobs.isEmpty())
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start();
}

void JobFollower::poll()
{
    if (m_asking)
        return;
    QStringList printers = m_queues.keys();
    QList<std::pair<QString, int>> jobs;
    for (const Followed &followed : std::as_const(m_jobs))
        if (followed.job.jobId > 0)
            jobs.append({followed.job.printer, followed.job.jobId});
    m_asking = true;
    platform::spoolerWatchThread().post(
        this,
        [printers, jobs] {
            Snapshot snapshot;
            QHash<QString, std::optional<QHash<int, JobState>>> unfinished;
            for (const QString &printer : printers) {
                snapshot.queues.insert(printer, platform::queueState(printer));
                unfinished.insert(printer, platform::unfinishedJobs(printer));
            }
            // One question per queue for the jobs still going; a job not among them has ended and is asked on
            // its own, once.
            for (const auto &[printer, jobId] : jobs) {
                const std::optional<QHash<int, JobState>> &going = unfinished.value(printer);
                if (going && going->contains(jobId))
                    snapshot.jobs.insert(jobId, going->value(jobId));
                else
                    snapshot.jobs.insert(jobId, platform::jobState(printer, jobId));
            }
            return snapshot;
        },
        [this](const Snapshot &snapshot) {
            m_asking = false;
            take(snapshot);
        });
}

void JobFollower::take(const Snapshot &snapshot)
{
    // A job that ended is removed in its place; what the signals start may only add jobs at the end.
    for (qsizetype i = 0; i < m_jobs.size();) {
        const qint64 row = m_jobs.at(i).job.row;
        const auto found = snapshot.jobs.constFind(m_jobs.at(i).job.jobId);
        if (found != snapshot.jobs.constEnd())
            takeJob(i, *found);
        if (i < m_jobs.size() && m_jobs.at(i).job.row == row)
            ++i;
    }
    for (auto it = snapshot.queues.constBegin(); it != snapshot.queues.constEnd(); ++it)
        if (m_queues.contains(it.key()))
            takeQueue(it.key(), it.value());
    updateTimer();
}

void JobFollower::takeJob(qsizetype index, const JobState &state)
{
    if (!state.answered)
        return; // the spooler did not answer; the queue's state says why
    Followed &followed = m_jobs[index];
    const Job job = followed.job;
    const bool ends = !state.exists || state.state == JobState::State::Completed
        || state.state == JobState::State::Canceled || state.state == JobState::State::Aborted;
    if (ends)
        m_queues[job.printer].progress = Clock::now();
    if (!state.exists) {
        m_jobs.removeAt(index);
        Q_EMIT jobGone(job);
        return;
    }
    const bool moved = followed.lastState != state.state;
    followed.lastState = state.state;
    const QString problem = spoolerwords::jobProblem(state);
    switch (state.state) {
    case JobState::State::Completed:
        m_jobs.removeAt(index);
        Q_EMIT jobMoved(job, state.state, {});
        Q_EMIT jobCompleted(job);
        return;
    case JobState::State::Canceled:
    case JobState::State::Aborted:
        m_jobs.removeAt(index);
        Q_EMIT jobMoved(job, state.state, problem);
        Q_EMIT jobFailed(job, problem);
        return;
    case JobState::State::Held: {
        const bool say = !followed.heldSaid;
        followed.heldSaid = true;
        if (moved)
            Q_EMIT jobMoved(job, state.state, problem);
        if (say)
            Q_EMIT jobFailed(job, problem);
        return;
    }
    default:
        if (moved)
            Q_EMIT jobMoved(job, state.state, {});
        return;
    }
}

bool JobFollower::isBlocked(const QString &printer) const
{
    const auto it = m_queues.constFind(printer);
    return it != m_queues.constEnd() && it->blockSaid;
}

bool JobFollower::stuck(const QString &printer) const
{
    // Not below two seconds where tests shorten the program's times: a document takes a moment to print.
    const int bound = std::max(Clock::timerInterval(kStuckMs), 2000);
    const auto it = m_queues.constFind(printer);
    return it != m_queues.constEnd() && !waitingOn(printer).isEmpty() && it->progress.msecsTo(Clock::now()) >= bound;
}

QStringList JobFollower::waitingOn(const QString &printer) const
{
    QStringList waiting;
    for (const Followed &followed : m_jobs)
        if (followed.job.printer == printer)
            waiting << followed.job.what;
    return waiting;
}

void JobFollower::takeQueue(const QString &printer, const QueueState &state)
{
    auto it = m_queues.find(printer);
    if (it == m_queues.end())
        return;
    if (!state.answered && it->blockSaid)
        return; // a spooler that does not answer changes nothing of what was said
    const QStringList waiting = waitingOn(printer);
    const bool printingStuck = state.state == QueueState::State::Printing && stuck(printer);
    if (printingStuck && !it->blockSaid) {
        it->blockSaid = true;
        it->lastText = spoolerwords::queueStuckText(printer, state);
        Q_EMIT queueBlocked(printer, it->lastText, waiting);
        return;
    }
    if (printingStuck)
        return;
    if (spoolerwords::queueBlocked(state)) {
        if (it->blockedSince.isNull())
            it->blockedSince = Clock::now();
        // Not below three rounds where tests shorten the program's times: a device is "connecting" for a moment at
        // the start of every job.
        const bool due
            = it->blockedSince.msecsTo(Clock::now()) >= std::max(Clock::timerInterval(kBlockedGraceMs), 3 * kMinPollMs);
        if (!it->blockSaid && due && !waiting.isEmpty()) {
            it->blockSaid = true;
            it->lastText = spoolerwords::queueBlockedText(printer, state, it->labels);
            Q_EMIT queueBlocked(printer, it->lastText, waiting);
        } else if (!it->blockSaid && !it->awaitReady && waiting.isEmpty()) {
            m_queues.erase(it); // nothing of ours waits there, nothing was said
        }
        return;
    }
    const bool resumed = it->blockSaid;
    const bool ready = it->awaitReady;
    it->blockedSince = {};
    it->blockSaid = false;
    it->awaitReady = false;
    it->lastText.clear();
    if (waiting.isEmpty())
        m_queues.erase(it);
    if (resumed)
        Q_EMIT queueResumed(printer);
    if (ready)
        Q_EMIT queueReady(printer);
}
