#pragma once

// Where the Qt side of the platform layer meets its Windows half in platform/win32, which takes and returns standard
// types only: text is UTF-16 on both sides (wchar_t is 16 bits wide on Windows), bytes stay bytes.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace platform {

inline std::wstring toWide(const QString &text)
{
    return text.toStdWString();
}
inline QString fromWide(const std::wstring &text)
{
    return QString::fromStdWString(text);
}

inline std::span<const std::byte> asBytes(const QByteArray &data)
{
    return std::as_bytes(std::span(data.constData(), static_cast<std::size_t>(data.size())));
}

inline QByteArray toByteArray(const std::vector<std::byte> &data)
{
    return {reinterpret_cast<const char *>(data.data()), static_cast<qsizetype>(data.size())};
}

} // namespace platform
