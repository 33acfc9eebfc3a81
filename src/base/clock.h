#pragma once

#include <QDateTime>

#include <functional>

// The one seam for time: "now" and the waits that serve the event loop.
// Production uses the real clock; tests shorten waits and set the time here.
class Clock
{
public:
    static QDateTime now();

    // Returns after `ms` milliseconds while the event loop keeps running; 0 returns at once.
    // Returns early when the application is quitting or the window closing, so callers unwind.
    static void waitMs(quint32 ms);

    // Serves the event loop until done() holds or maxMs (real milliseconds, not shortened in
    // tests: it is a safety bound) have passed. Returns done().
    static bool waitFor(const std::function<bool()> &done, quint32 maxMs);

    // Interval for a timer of the program; shortened together with the waits in tests.
    static int timerInterval(int ms);

    // Test seam.
    static void setNowOverride(std::function<QDateTime()> now);
    static void setWaitDivisor(quint32 divisor);
    static void setWaitObserver(std::function<void(quint32)> observer);
};
