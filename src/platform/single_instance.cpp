#include "platform/single_instance.h"

namespace platform {

QString defaultMutexName()
{
    return QStringLiteral("Global\\{B4524ED3-CEE0-4B10-B66E-3C3186CF5D50}");
}

} // namespace platform
