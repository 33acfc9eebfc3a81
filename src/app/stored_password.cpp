#include "app/stored_password.h"

#include "platform/secret_store.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace storedpassword {

QString reverse(const QString &text)
{
    QString reversed = text;
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

Read read(const QString &storedValue)
{
    const QString marker = QString::fromUtf16(kMarker);
    if (!storedValue.startsWith(marker))
        return {reverse(storedValue), true, {}};
    const auto decoded = QByteArray::fromBase64Encoding(storedValue.mid(marker.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {{}, false, u"gespeicherter Wert ist beschädigt"_s};
    const platform::UnprotectResult result = platform::unprotectSecret(*decoded);
    if (!result.plain)
        return {{}, false, result.error};
    return {QString::fromUtf8(*result.plain), false, {}};
}

std::optional<QString> protect(const QString &password, QString *error)
{
    const auto blob = platform::protectSecret(password.toUtf8(), error);
    if (!blob)
        return std::nullopt;
    return QString::fromUtf16(kMarker) + QString::fromLatin1(blob->toBase64());
}

} // namespace storedpassword
