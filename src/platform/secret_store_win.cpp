#include "platform/secret_store.h"

#include "platform/qt_win32.h"
#include "platform/win32/secret_store.h"

namespace platform {

std::optional<QByteArray> protectSecret(const QByteArray &plain, QString *error)
{
    const win32::DataResult result = win32::protectData(asBytes(plain));
    if (error)
        *error = fromWide(result.error);
    if (!result.ok)
        return std::nullopt;
    return toByteArray(result.data);
}

UnprotectResult unprotectSecret(const QByteArray &blob)
{
    win32::DataResult result = win32::unprotectData(asBytes(blob));
    if (!result.ok)
        return {std::nullopt, fromWide(result.error)};
    const QByteArray plain = toByteArray(result.data);
    win32::wipe(result.data);
    return {plain, QString()};
}

} // namespace platform
