#pragma once

#include <QObject>
#include <QTimer>

// A window timer with enabled state and interval kept apart: enabled with an interval of 0 it
// counts as enabled but never fires (a plain QTimer would fire continuously). Intervals go
// through the clock seam, so tests run them shortened.
class WindowTimer : public QObject
{
    Q_OBJECT

public:
    explicit WindowTimer(QObject *parent = nullptr);

    void setInterval(int ms);
    int interval() const { return m_interval; }
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

Q_SIGNALS:
    void timeout();

private:
    void update();

    QTimer m_timer;
    int m_interval = 0;
    bool m_enabled = false;
};
