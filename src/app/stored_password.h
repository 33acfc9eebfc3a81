#pragma once

#include <QString>

#include <optional>

// The login password as it stands in the settings file: the protected form behind a marker,
// or the older form, the password's characters in reverse order.
namespace storedpassword {

inline constexpr char16_t kMarker[] = u"MVXP1:";

struct Read
{
    QString password;
    bool olderForm = false;
    QString error; // set when a protected value could not be unprotected
};

Read read(const QString &storedValue);
std::optional<QString> protect(const QString &password, QString *error = nullptr);
QString reverse(const QString &text);

} // namespace storedpassword
