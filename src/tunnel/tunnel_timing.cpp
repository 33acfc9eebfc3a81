#include "tunnel/tunnel_timing.h"

using namespace Qt::StringLiterals;

namespace tunnel {

bool attemptAllowed(int retryCount)
{
    return retryCount < 5 || (retryCount > 0 && retryCount % 30 == 0);
}

bool sessionCheckDue(int tickCount, int retryCount)
{
    return tickCount % 450 == 0 || retryCount == 15 || (retryCount > 0 && retryCount % 150 == 0);
}

int wrappedTickCount(int tickCount)
{
    return tickCount > 1800 ? 1 : tickCount;
}

int tunnelPort(int stored)
{
    return stored < 1 ? kDefaultPort : stored;
}

QString tunnelUrl(bool tls, const QString &host, int port, const QString &pathAndQuery)
{
    return (tls ? u"wss://"_s : u"ws://"_s) + host + u':' + QString::number(port) + pathAndQuery;
}

QString tunnelPath(const QString &sessionId)
{
    return u"/?sid="_s + sessionId;
}

} // namespace tunnel
