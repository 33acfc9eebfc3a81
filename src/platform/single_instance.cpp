#include "platform/single_instance.h"

using namespace Qt::StringLiterals;

namespace platform {

namespace {
QString &keyOverride()
{
    static QString key;
    return key;
}
QString &mutexOverride()
{
    static QString name;
    return name;
}
} // namespace

QString defaultInstanceKey()
{
    return keyOverride().isEmpty() ? systemInstanceKey() : keyOverride();
}

QString defaultMutexName()
{
    return mutexOverride().isEmpty() ? u"Global\\{B4524ED3-CEE0-4B10-B66E-3C3186CF5D50}"_s : mutexOverride();
}

void setInstanceNamesForTests(const QString &key, const QString &mutexName)
{
    keyOverride() = key;
    mutexOverride() = mutexName;
}

} // namespace platform
