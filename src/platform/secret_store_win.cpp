#include "platform/secret_store.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Declares CryptProtectData and CryptUnprotectData (through dpapi.h in the Windows SDK).
#include <wincrypt.h>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

const wchar_t Description[] = L"Morvex Connector";

// Output buffers of the data protection API belong to LocalAlloc; the plain one is wiped before it goes back.
class ProtectedOutput
{
public:
    ProtectedOutput() = default;
    ProtectedOutput(const ProtectedOutput &) = delete;
    ProtectedOutput &operator=(const ProtectedOutput &) = delete;
    ~ProtectedOutput()
    {
        if (m_blob.pbData) {
            SecureZeroMemory(m_blob.pbData, m_blob.cbData);
            LocalFree(m_blob.pbData);
        }
    }

    DATA_BLOB *get() { return &m_blob; }
    QByteArray bytes() const;

private:
    DATA_BLOB m_blob{0, nullptr};
};

QByteArray ProtectedOutput::bytes() const
{
    return QByteArray(reinterpret_cast<const char *>(m_blob.pbData), static_cast<qsizetype>(m_blob.cbData));
}

DATA_BLOB inputBlob(const QByteArray &data)
{
    // The API does not write to its input but declares it non-const.
    return DATA_BLOB{static_cast<DWORD>(data.size()), reinterpret_cast<BYTE *>(const_cast<char *>(data.constData()))};
}

QString lastError(const QString &what)
{
    const DWORD code = GetLastError();
    return what % u" ("_s % QString::number(code) % u"): "_s % qt_error_string(static_cast<int>(code));
}

} // namespace

std::optional<QByteArray> protectSecret(const QByteArray &plain, QString *error)
{
    DATA_BLOB input = inputBlob(plain);
    ProtectedOutput output;
    if (!CryptProtectData(&input, Description, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, output.get())) {
        if (error)
            *error = lastError(u"protection failed"_s);
        return std::nullopt;
    }
    if (error)
        error->clear();
    return output.bytes();
}

UnprotectResult unprotectSecret(const QByteArray &blob)
{
    if (blob.isEmpty())
        return {std::nullopt, u"protected data too short"_s};
    DATA_BLOB input = inputBlob(blob);
    ProtectedOutput output;
    if (!CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, output.get()))
        return {std::nullopt, lastError(u"authentication failed (file from another account?)"_s)};
    return {output.bytes(), QString()};
}

} // namespace platform
