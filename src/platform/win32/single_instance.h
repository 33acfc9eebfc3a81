#pragma once

#include <functional>
#include <memory>
#include <string>

// One copy of the program per machine: a named mutex held by the running copy, and a hidden window of the running
// copy that a later one finds and asks to bring the program to the front.
namespace platform::win32 {

// The window class other copies look for. The window list is per session, so this is per user already.
std::wstring systemInstanceKey();

// A named mutex, taken by the first copy. Released in the destructor, and by the system when the process ends in
// any way, so a crash never leaves it taken.
class InstanceMutex
{
public:
    explicit InstanceMutex(std::wstring name);
    InstanceMutex(const InstanceMutex &) = delete;
    InstanceMutex &operator=(const InstanceMutex &) = delete;
    ~InstanceMutex();

    // False while another process has a mutex of that name, and when the system refuses.
    bool acquire();
    bool isHeld() const;

private:
    std::wstring m_name;
    void *m_handle = nullptr;
};

// A hidden top-level window whose class is the key. An activation request from another copy calls onActivation on
// the thread that called listen(), from its message loop.
class InstanceBeacon
{
public:
    InstanceBeacon(std::wstring key, std::function<void()> onActivation);
    InstanceBeacon(const InstanceBeacon &) = delete;
    InstanceBeacon &operator=(const InstanceBeacon &) = delete;
    ~InstanceBeacon();

    // False when a window of the key's class exists already (another copy listens) or the system refuses.
    bool listen();
    bool isListening() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Finds the running copy's window; when found, lets that copy take the foreground, asks it to come to the front and
// returns true. Does not wait for the answer.
bool activateRunningInstance(const std::wstring &key);

} // namespace platform::win32
