#include "platform/single_instance.h"

#include <QMetaObject>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

// Registered by name so that every copy of the program agrees on the number.
UINT activationMessage()
{
    static const UINT message = RegisterWindowMessageW(L"MorvexConnector.Activate");
    return message;
}

LRESULT CALLBACK beaconWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != 0 && message == activationMessage()) {
        auto *beacon = reinterpret_cast<InstanceBeacon *>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // Queued: the receiver raises Qt windows, which should not happen inside a foreign window procedure.
        if (beacon)
            QMetaObject::invokeMethod(beacon, &InstanceBeacon::activationRequested, Qt::QueuedConnection);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

QString systemInstanceKey()
{
    // The window class other copies look for; the window list is per session, so this is per user already.
    return u"TMORVEX"_s;
}

struct InstanceBeacon::Impl
{
    QString key;
    HWND window = nullptr;
    bool classRegistered = false;
};

InstanceBeacon::InstanceBeacon(const QString &key, QObject *parent)
    : QObject(parent)
    , m_impl(std::make_unique<Impl>())
{
    m_impl->key = key;
}

InstanceBeacon::~InstanceBeacon()
{
    if (m_impl->window)
        DestroyWindow(m_impl->window);
    if (m_impl->classRegistered)
        UnregisterClassW(wide(m_impl->key), GetModuleHandleW(nullptr));
}

// A hidden top-level window of the class is what other copies find; message-only windows would be invisible to
// FindWindow.
bool InstanceBeacon::listen()
{
    if (m_impl->window)
        return true;
    if (FindWindowW(wide(m_impl->key), nullptr))
        return false;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = beaconWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = wide(m_impl->key);
    if (RegisterClassExW(&windowClass))
        m_impl->classRegistered = true;
    else if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    m_impl->window = CreateWindowExW(WS_EX_TOOLWINDOW, wide(m_impl->key), L"Morvex Connector", WS_POPUP, 0, 0, 0, 0,
                                     nullptr, nullptr, instance, nullptr);
    if (!m_impl->window)
        return false;
    SetWindowLongPtrW(m_impl->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return true;
}

bool InstanceBeacon::isListening() const
{
    return m_impl->window != nullptr;
}

bool activateRunningInstance(const QString &key, int timeoutMs)
{
    // Posting does not wait for the running copy; finding its window is the answer.
    Q_UNUSED(timeoutMs)
    const HWND window = FindWindowW(wide(key), nullptr);
    if (!window)
        return false;
    DWORD processId = 0;
    // Only the foreground process may pass on the right to take the foreground; the running copy needs it to come
    // to the front on its own.
    if (GetWindowThreadProcessId(window, &processId) != 0 && processId != 0)
        AllowSetForegroundWindow(processId);
    PostMessageW(window, activationMessage(), 0, 0);
    return true;
}

struct InstanceMutex::Impl
{
    QString name;
    HANDLE handle = nullptr;
};

InstanceMutex::InstanceMutex(const QString &name)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->name = name;
}

InstanceMutex::~InstanceMutex()
{
    if (m_impl->handle) {
        ReleaseMutex(m_impl->handle);
        CloseHandle(m_impl->handle);
    }
}

bool InstanceMutex::acquire()
{
    if (m_impl->handle)
        return true;
    // Fails outright (access denied) when another account's copy created the mutex: that copy is running.
    const HANDLE handle = CreateMutexW(nullptr, TRUE, wide(m_impl->name));
    if (!handle)
        return false;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle);
        return false;
    }
    m_impl->handle = handle;
    return true;
}

bool InstanceMutex::isHeld() const
{
    return m_impl->handle != nullptr;
}

} // namespace platform
