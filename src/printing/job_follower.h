#pragma once

#include "platform/printing.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

// Follows jobs handed to the spooler until they end, and the queues they wait in, without ever waiting itself: the
// spooler is asked on its watch thread and the answers come back as events. What it hears it says through signals,
// each once: a job that printed, a job that ended without printing, a queue that keeps documents from printing (once
// per stop) and the same queue printing again.
class JobFollower : public QObject
{
    Q_OBJECT

public:
    struct Job
    {
        qint64 row = 0; // the print journal's row
        QString what;   // the document, e.g. "Versandlabel 10408.pdf"
        QString printer;
        int jobId = 0; // 0: the platform gave no number; only the queue is watched
        bool labels = false;
    };

    // How often the spooler is asked while anything is followed.
    static constexpr int kPollMs = 2000;
    static constexpr int kMinPollMs = 50;
    // A queue that keeps a document waiting this long is said even when the spooler restarts it on its own.
    static constexpr int kBlockedGraceMs = 4000;
    // A queue that is printing and has not finished a document of ours in this time, while one waits, is said too:
    // a device out of reach keeps the queue printing while the spooler retries. A long queue that moves is not.
    static constexpr int kStuckMs = 20000;

    explicit JobFollower(QObject *parent = nullptr);

    void follow(const Job &job);
    // What was seen of a queue just before a job went to it: a blocked queue is said at once (a document is about
    // to wait in it), and watched until it prints again.
    void noteQueue(const QString &printer, const platform::QueueState &queue, bool labels, const QString &what);
    // Watches a queue until it takes jobs again, then emits queueReady once.
    void awaitReady(const QString &printer, bool labels);
    qsizetype followedCount() const { return m_jobs.size(); }
    // Whether the queue was said to keep documents from printing and has not printed again since.
    bool isBlocked(const QString &printer) const;

Q_SIGNALS:
    void jobMoved(const JobFollower::Job &job, platform::JobState::State state, const QString &problem);
    void jobCompleted(const JobFollower::Job &job);
    void jobFailed(const JobFollower::Job &job, const QString &problem);
    void jobGone(const JobFollower::Job &job);
    void queueBlocked(const QString &printer, const QString &text, const QStringList &waiting);
    void queueResumed(const QString &printer);
    void queueReady(const QString &printer);

private:
    struct Followed
    {
        Job job;
        std::optional<platform::JobState::State> lastState;
        bool heldSaid = false;
    };
    struct Queue
    {
        bool labels = false;
        QDateTime blockedSince;
        QDateTime progress; // a document of ours ended there, or the first began to wait
        bool blockSaid = false;
        bool awaitReady = false;
        QString lastText;
    };
    struct Snapshot
    {
        QHash<QString, platform::QueueState> queues;
        QHash<int, platform::JobState> jobs;
    };

    void poll();
    void take(const Snapshot &snapshot);
    void takeJob(qsizetype index, const platform::JobState &state);
    void takeQueue(const QString &printer, const platform::QueueState &state);
    QStringList waitingOn(const QString &printer) const;
    // Whether documents of ours wait on the printer and none has ended there for kStuckMs.
    bool stuck(const QString &printer) const;
    void updateTimer();

    QList<Followed> m_jobs;
    QHash<QString, Queue> m_queues;
    QTimer m_timer;
    bool m_asking = false;
};
