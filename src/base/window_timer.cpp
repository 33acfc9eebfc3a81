#include "base/window_timer.h"

#include "base/clock.h"

WindowTimer::WindowTimer(QObject *parent)
    : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &WindowTimer::timeout);
}

void WindowTimer::setInterval(int ms)
{
    m_interval = ms;
    update();
}

void WindowTimer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    update();
}

void WindowTimer::update()
{
    if (m_enabled && m_interval > 0)
        m_timer.start(Clock::timerInterval(m_interval)); // restarts the count, like re-arming
    else
        m_timer.stop();
}
