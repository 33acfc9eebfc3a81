#include "base/clock.h"

#include "base/shutdown.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace {
std::function<QDateTime()> &nowOverride()
{
    static std::function<QDateTime()> fn;
    return fn;
}
std::function<void(quint32)> &waitObserver()
{
    static std::function<void(quint32)> fn;
    return fn;
}
quint32 g_waitDivisor = 1;
} // namespace

QDateTime Clock::now()
{
    return nowOverride() ? nowOverride()() : QDateTime::currentDateTime();
}

void Clock::waitMsWoken(quint32 ms, const std::function<void(QEventLoop &)> &connectWake)
{
    if (waitObserver())
        waitObserver()(ms);
    if (ms == 0 || Shutdown::requested())
        return;
    const quint32 effective = ms / g_waitDivisor;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    QObject::connect(Shutdown::instance(), &Shutdown::started, &loop, &QEventLoop::quit);
    if (connectWake)
        connectWake(loop);
    timer.start(static_cast<int>(effective));
    if (effective == 0)
        loop.processEvents();
    else
        loop.exec();
}

int Clock::timerInterval(int ms)
{
    const int scaled = ms / static_cast<int>(g_waitDivisor);
    return ms > 0 && scaled == 0 ? 1 : scaled;
}

void Clock::setNowOverride(std::function<QDateTime()> now)
{
    nowOverride() = std::move(now);
}

void Clock::setWaitDivisor(quint32 divisor)
{
    g_waitDivisor = divisor == 0 ? 1 : divisor;
}

void Clock::setWaitObserver(std::function<void(quint32)> observer)
{
    waitObserver() = std::move(observer);
}
