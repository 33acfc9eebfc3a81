#pragma once

#include <QString>

#include <array>

namespace platform {

// The per-user key that protects secrets on Linux; its bytes are wiped when it goes out of scope.
class SecretKey
{
public:
    static constexpr int Size = 32;

    SecretKey() = default;
    SecretKey(const SecretKey &) = delete;
    SecretKey &operator=(const SecretKey &) = delete;
    ~SecretKey();

    unsigned char *data() { return m_bytes.data(); }
    const unsigned char *data() const { return m_bytes.data(); }

private:
    std::array<unsigned char, Size> m_bytes{};
};

// The key file in the user's data folder, readable by the user only.
QString secretKeyFilePath();

// Reads the key file; a missing file is an error ("key file missing").
bool loadSecretKey(SecretKey &key, QString *error);

// Reads the key file, or creates it with a fresh random key when there is none yet.
bool loadOrCreateSecretKey(SecretKey &key, QString *error);

} // namespace platform
