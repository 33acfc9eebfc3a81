#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace platform {

// Name under which the running copy of this user can be found and asked to come to the front.
QString defaultInstanceKey();

// Name of the lock that lets only one copy run on the machine.
QString defaultMutexName();

// The key as the operating system's source of this service names it.
QString systemInstanceKey();

// Test seam: names of this process's own, so that tests neither meet a copy of the program that runs on the
// machine nor each other. Empty names restore the real ones.
void setInstanceNamesForTests(const QString &key, const QString &mutexName);

// Held by the running copy: makes it findable under its key and announces requests to come to the front.
class InstanceBeacon : public QObject
{
    Q_OBJECT

public:
    explicit InstanceBeacon(const QString &key = defaultInstanceKey(), QObject *parent = nullptr);
    ~InstanceBeacon() override;

    // False when another live copy already holds the key or the system refuses.
    bool listen();
    bool isListening() const;

Q_SIGNALS:
    void activationRequested();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Looks for a running copy's beacon; when found, asks it to come to the front and returns true.
bool activateRunningInstance(const QString &key = defaultInstanceKey(), int timeoutMs = 1000);

// The system-wide lock. acquire() returns false while another holder has it. Released in the destructor, and by the
// operating system when the process ends in any way, so a crash never leaves it taken.
class InstanceMutex
{
public:
    explicit InstanceMutex(const QString &name = defaultMutexName());
    InstanceMutex(const InstanceMutex &) = delete;
    InstanceMutex &operator=(const InstanceMutex &) = delete;
    ~InstanceMutex();

    bool acquire();
    bool isHeld() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
