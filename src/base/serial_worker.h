#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Blocking calls (a spooler submission, say) run on one thread of their own, one after the other in the order they
// were handed over, while the caller's event loop keeps running. call() returns the call's result, as if it had run
// in place: the caller's code stays sequential and the window keeps painting and serving its timers meanwhile.
//
// A call that is handed over while an earlier one is still running (from an event served during that wait) runs
// after it, never beside it. The caller always gets its result: when the application quits during the wait, call()
// waits for the running call to end, which the calls handed over here must bound themselves.
//
// callWithin() waits at most a given time instead. A call whose caller stopped waiting (the time was up, or the
// application quits) still runs to its end on the worker's thread; `late` then gets its result on the thread that
// made the worker. `slow`, when given, is called once the wait has lasted `slowAfterMs`.
class SerialWorker
{
public:
    SerialWorker();
    ~SerialWorker();
    Q_DISABLE_COPY_MOVE(SerialWorker)

    template <typename Work> auto call(Work work) -> decltype(work())
    {
        using Result = decltype(work());
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        m_pool.start([promise, work = std::move(work)]() mutable {
            promise->addResult(work());
            promise->finish();
        });
        serveUntilFinished(future);
        return future.result();
    }

    template <typename Work, typename Late>
    auto callWithin(int timeoutMs, Work work, Late late, int slowAfterMs = -1, const std::function<void()> &slow = {})
        -> std::optional<decltype(work())>
    {
        using Result = decltype(work());
        auto handoff = std::make_shared<Handoff>();
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        m_pool.start([this, promise, handoff, work = std::move(work), late = std::move(late)]() mutable {
            Result result = work();
            // Under the lock: the caller either still takes the result, or has given it up and `late` gets it.
            const QMutexLocker locker(&handoff->mutex);
            if (handoff->abandoned)
                QMetaObject::invokeMethod(
                    &m_lateReceiver, [late, result] { late(result); }, Qt::QueuedConnection);
            promise->addResult(std::move(result));
            promise->finish();
        });
        {
            QEventLoop loop;
            QFutureWatcher<Result> watcher;
            QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
            QTimer bound;
            bound.setSingleShot(true);
            // A coarse timer may end the wait up to 5 % early.
            bound.setTimerType(Qt::PreciseTimer);
            QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
            QTimer slowNotice;
            slowNotice.setSingleShot(true);
            if (slow)
                QObject::connect(&slowNotice, &QTimer::timeout, &loop, slow);
            if (QCoreApplication *app = QCoreApplication::instance())
                QObject::connect(app, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
            watcher.setFuture(future);
            bound.start(timeoutMs);
            if (slow && slowAfterMs >= 0 && slowAfterMs < timeoutMs)
                slowNotice.start(slowAfterMs);
            if (!future.isFinished())
                loop.exec();
        }
        const QMutexLocker locker(&handoff->mutex);
        if (future.isFinished())
            return future.result();
        handoff->abandoned = true;
        return std::nullopt;
    }

    // Runs `work` on the worker's thread after the calls handed over before it, without waiting: `done` gets its
    // result later on the thread that made the worker, unless `context` is gone by then.
    template <typename Work, typename Done> void post(QObject *context, Work work, Done done)
    {
        m_pool.start(
            [this, context = QPointer<QObject>(context), work = std::move(work), done = std::move(done)]() mutable {
                auto result = work();
                QMetaObject::invokeMethod(
                    &m_lateReceiver,
                    [context, done = std::move(done), result = std::move(result)]() mutable {
                        if (context)
                            done(std::move(result));
                    },
                    Qt::QueuedConnection);
            });
    }

private:
    struct Handoff
    {
        QMutex mutex;
        bool abandoned = false;
    };

    template <typename Result> static void serveUntilFinished(QFuture<Result> &future)
    {
        QEventLoop loop;
        QFutureWatcher<Result> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished())
            loop.exec();
        // The loop also ends when the application quits; the result is still the caller's.
        future.waitForFinished();
    }

    // Lives on the thread that made the worker: late results are delivered there.
    QObject m_lateReceiver;
    QThreadPool m_pool;
};
