#include "platform/win32/single_instance.h"

#include "platform/win32/win_api.h"

#include <utility>

namespace platform::win32 {

namespace {

// Registered by name so that every copy of the program agrees on the number.
UINT activationMessage()
{
    static const UINT message = RegisterWindowMessageW(L"MorvexConnector.Activate");
    return message;
}

// The window property that leads from the beacon's window back to its state.
const wchar_t BeaconProperty[] = L"MorvexConnector.Beacon";

} // namespace

struct InstanceBeacon::Impl
{
    std::wstring key;
    std::function<void()> onActivation;
    HWND window = nullptr;
    bool classRegistered = false;

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message != 0 && message == activationMessage()) {
            const auto *impl = static_cast<const Impl *>(GetPropW(window, BeaconProperty));
            if (impl && impl->onActivation)
                impl->onActivation();
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
};

std::wstring systemInstanceKey()
{
    return L"TMORVEX";
}

InstanceMutex::InstanceMutex(std::wstring name)
    : m_name(std::move(name))
{
}

InstanceMutex::~InstanceMutex()
{
    if (m_handle) {
        ReleaseMutex(m_handle);
        CloseHandle(m_handle);
    }
}

bool InstanceMutex::acquire()
{
    if (m_handle)
        return true;
    // Fails outright (access denied) when another account's copy created the mutex: that copy is running.
    const HANDLE handle = CreateMutexW(nullptr, TRUE, m_name.c_str());
    if (!handle)
        return false;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle);
        return false;
    }
    m_handle = handle;
    return true;
}

bool InstanceMutex::isHeld() const
{
    return m_handle != nullptr;
}

InstanceBeacon::InstanceBeacon(std::wstring key, std::function<void()> onActivation)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->key = std::move(key);
    m_impl->onActivation = std::move(onActivation);
}

InstanceBeacon::~InstanceBeacon()
{
    if (m_impl->window) {
        RemovePropW(m_impl->window, BeaconProperty);
        DestroyWindow(m_impl->window);
    }
    if (m_impl->classRegistered)
        UnregisterClassW(m_impl->key.c_str(), GetModuleHandleW(nullptr));
}

// A top-level window, hidden: message-only windows would be invisible to FindWindow.
bool InstanceBeacon::listen()
{
    if (m_impl->window)
        return true;
    if (FindWindowW(m_impl->key.c_str(), nullptr))
        return false;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &Impl::windowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = m_impl->key.c_str();
    if (RegisterClassExW(&windowClass))
        m_impl->classRegistered = true;
    else if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    m_impl->window = CreateWindowExW(WS_EX_TOOLWINDOW, m_impl->key.c_str(), L"Morvex Connector", WS_POPUP, 0, 0, 0, 0,
                                     nullptr, nullptr, instance, nullptr);
    if (!m_impl->window)
        return false;
    if (!SetPropW(m_impl->window, BeaconProperty, m_impl.get())) {
        DestroyWindow(m_impl->window);
        m_impl->window = nullptr;
        return false;
    }
    return true;
}

bool InstanceBeacon::isListening() const
{
    return m_impl->window != nullptr;
}

bool activateRunningInstance(const std::wstring &key)
{
    const HWND window = FindWindowW(key.c_str(), nullptr);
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

} // namespace platform::win32
