#pragma once

#include <QString>
#include <QStringList>

// What a room (a page or subsystem class that owns its form, state and timers) sees of the rest of the program.
// The main window provides it. Calls that talk to the back office or show a box serve the event loop, so a room
// looks at its own state again after them.
class Services
{
public:
    virtual ~Services() = default;

    // The log file, with every session id masked.
    virtual void logFile(const QString &line) = 0;
    // The alert window, when it is free.
    virtual void alert(const QString &message) = 0;

    // The session: its id (empty when there is none), a check of it against the back office (1: valid), a new
    // login (1: logged in), and every id this run has known, for masking them in a room's own pane.
    virtual QString sessionId() const = 0;
    virtual int checkSession() = 0;
    virtual int newSession() = 0;
    virtual QStringList knownSessionIds() const = 0;

    // What every request to the back office needs.
    virtual QString backOfficeAddress() const = 0;
    virtual QString userAgent() const = 0;

    // One value written to the settings file at once; false, with the box that says why, when it could not be.
    virtual bool writeSettingNow(const QString &section, const QString &key, const QString &value) = 0;

protected:
    Services() = default;
    Services(const Services &) = default;
    Services &operator=(const Services &) = default;
};
