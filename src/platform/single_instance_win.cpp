#include "platform/single_instance.h"

#include "platform/qt_win32.h"
#include "platform/win32/single_instance.h"

#include <QMetaObject>

#include <functional>
#include <utility>

namespace platform {

QString systemInstanceKey()
{
    return fromWide(win32::systemInstanceKey());
}

struct InstanceBeacon::Impl
{
    Impl(const QString &key, std::function<void()> onActivation)
        : beacon(toWide(key), std::move(onActivation))
    {
    }

    win32::InstanceBeacon beacon;
};

InstanceBeacon::InstanceBeacon(const QString &key, QObject *parent)
    : QObject(parent)
    // Queued: the receiver raises Qt windows, which should not happen inside the beacon's window procedure. By name,
    // as a queued call of a signal needs no functor object.
    , m_impl(std::make_unique<Impl>(
          key, [this] { QMetaObject::invokeMethod(this, "activationRequested", Qt::QueuedConnection); }))
{
}

InstanceBeacon::~InstanceBeacon() = default;

bool InstanceBeacon::listen()
{
    return m_impl->beacon.listen();
}

bool InstanceBeacon::isListening() const
{
    return m_impl->beacon.isListening();
}

bool activateRunningInstance(const QString &key, int timeoutMs)
{
    // Posting does not wait for the running copy; finding its window is the answer.
    Q_UNUSED(timeoutMs)
    return win32::activateRunningInstance(toWide(key));
}

struct InstanceMutex::Impl
{
    explicit Impl(const QString &name)
        : mutex(toWide(name))
    {
    }

    win32::InstanceMutex mutex;
};

InstanceMutex::InstanceMutex(const QString &name)
    : m_impl(std::make_unique<Impl>(name))
{
}

InstanceMutex::~InstanceMutex() = default;

bool InstanceMutex::acquire()
{
    return m_impl->mutex.acquire();
}

bool InstanceMutex::isHeld() const
{
    return m_impl->mutex.isHeld();
}

} // namespace platform
