#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace testsupport {

// Serves the caller's event loop until predicate() holds or timeoutMs have passed, and returns the predicate's last
// value: QTest::qWaitFor without Qt Test, so that the stand-in's library also serves the program's demo mode.
template <typename Predicate> bool waitFor(Predicate predicate, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    do {
        if (predicate())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(qMax<qint64>(deadline.remainingTime(), 0)));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const qint64 remaining = deadline.remainingTime();
        if (remaining > 0)
            QThread::msleep(static_cast<unsigned long>(qMin<qint64>(10, remaining)));
    } while (!deadline.hasExpired());
    return predicate();
}

} // namespace testsupport
