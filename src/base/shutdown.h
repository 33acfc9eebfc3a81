#pragma once

#include <QObject>

// The program is closing: every served wait and every request ends at once, and the running
// operations unwind without treating that as a failure (no failure lines, no retries, no file
// changed). Set once by the main window when it closes.
class Shutdown : public QObject
{
    Q_OBJECT

public:
    static Shutdown *instance();
    static bool requested();
    static void request();

    // Test seam: a later window in the same process starts afresh.
    static void resetForTests();

Q_SIGNALS:
    void started();

private:
    Shutdown() = default;
    bool m_requested = false;
};
