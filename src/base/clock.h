#pragma once

#include <QDateTime>
#include <QEventLoop>
#include <QObject>

#include <functional>

// The one seam for time: "now" and the waits that serve the event loop.
// Production uses the real clock; tests shorten waits and set the time here.
class Clock
{
public:
    static QDateTime now();

    // Returns after `ms` milliseconds while the event loop keeps running; 0 returns at once.
    // Returns early when the application is quitting or the window closing, so callers unwind.
    static void waitMs(quint32 ms) { waitMsWoken(ms, {}); }

    // The same wait, which also returns as soon as `sender` emits `signal`.
    template <typename Sender, typename Signal> static void waitMs(quint32 ms, const Sender *sender, Signal signal)
    {
        waitMsWoken(ms, [=](QEventLoop &loop) { QObject::connect(sender, signal, &loop, &QEventLoop::quit); });
    }

    // Interval for a timer of the program; shortened together with the waits in tests.
    static int timerInterval(int ms);

    // Test seam.
    static void setNowOverride(std::function<QDateTime()> now);
    static void setWaitDivisor(quint32 divisor);
    static void setWaitObserver(std::function<void(quint32)> observer);

private:
    static void waitMsWoken(quint32 ms, const std::function<void(QEventLoop &)> &connectWake);
};
