#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// Outcome of unprotecting: either the plain bytes or a short reason that never contains the secret.
struct UnprotectResult
{
    std::optional<QByteArray> plain;
    QString error;
};

// Protects a secret with the per-user data protection of the platform. The blob is only readable by the same
// user account on the same machine. On failure returns nullopt and, if given, sets *error to a short reason.
std::optional<QByteArray> protectSecret(const QByteArray &plain, QString *error = nullptr);

// Reverses protectSecret(). A blob of another account, a missing key or damaged data yields nullopt and a reason.
UnprotectResult unprotectSecret(const QByteArray &blob);

} // namespace platform
