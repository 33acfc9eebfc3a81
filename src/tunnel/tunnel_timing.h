#pragma once

#include <QString>

// The rules of the tunnel timer: when a tick may (re)connect, when it verifies the session, and the tunnel's
// address. One tick is two seconds.
namespace tunnel {

inline constexpr int kTickMs = 2000;

// The tunnel's port when none is stored, as the settings file writes it; the number is read from that text, so the
// two cannot differ.
inline constexpr char16_t kDefaultPortText[] = u"8080";
constexpr int decimalValue(const char16_t *digits)
{
    int value = 0;
    for (; *digits; ++digits)
        value = value * 10 + (*digits - u'0');
    return value;
}
inline constexpr int kDefaultPort = decimalValue(kDefaultPortText);

// Whether a tick sets the link to the wanted state: always below five drops in a row, then only on every 30th
// count of the back-off. Otherwise the tick only counts the back-off.
bool attemptAllowed(int retryCount);
// Whether a tick verifies the session: every 450 ticks, and in the back-off at 15 and at every multiple of 150.
bool sessionCheckDue(int tickCount, int retryCount);
// The tick count after a tick: past 1800 it starts again at 1, keeping the 450-tick spacing of the checks.
int wrappedTickCount(int tickCount);

// The stored port, or the default when it is below 1.
int tunnelPort(int stored);
// "ws://" or "wss://" + host + ":" + port + path.
QString tunnelUrl(bool tls, const QString &host, int port, const QString &pathAndQuery);
// "/?sid=" + session id.
QString tunnelPath(const QString &sessionId);

} // namespace tunnel
