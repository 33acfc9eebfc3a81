#pragma once

#include <QEvent>
#include <QObject>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <utility>

// Start-up benchmarks: at the watched window's first paint, prints "RESULT startup case=<name> paint_ns=<n>" with
// the wall clock (CLOCK_REALTIME, ns), so that the runner can take the time from before the process was started,
// and ends the process there: what runs after the show is no part of the figure. `cleanUp` runs after the print,
// as the process ends without destructors.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(const char *name, std::function<void()> cleanUp = {})
        : m_name(name)
        , m_cleanUp(std::move(cleanUp))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            std::printf("RESULT startup case=%s paint_ns=%lld\n", m_name,
                        static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fflush(stdout);
            if (m_cleanUp)
                m_cleanUp();
            std::_Exit(0);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const char *m_name;
    std::function<void()> m_cleanUp;
};
