#pragma once

#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <utility>

// Blocking calls (a spooler submission, say) run on one thread of their own, one after the other in the order they
// were handed over, while the caller's event loop keeps running. call() returns the call's result, as if it had run
// in place: the caller's code stays sequential and the window keeps painting and serving its timers meanwhile.
//
// A call that is handed over while an earlier one is still running (from an event served during that wait) runs
// after it, never beside it. The caller always gets its result: when the application quits during the wait, call()
// waits for the running call to end, which the calls handed over here must bound themselves.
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

private:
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

    QThreadPool m_pool;
};
