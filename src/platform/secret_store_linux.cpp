#include "platform/secret_store.h"

#include "platform/crypto_library.h"
#include "platform/secret_key_file_linux.h"

#include <algorithm>
#include <array>
#include <cstring> // explicit_bzero
#include <memory>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

// Blob layout: version byte, nonce, ciphertext, GCM tag.
constexpr char BlobVersion = 0x01;
constexpr int NonceSize = 12;
constexpr int TagSize = 16;
constexpr int HeaderSize = 1 + NonceSize;
// Far above any password; keeps every length inside OpenSSL's int arguments.
constexpr qsizetype MaxPlainSize = 1 << 20;

// Binds the ciphertext to its purpose: a blob made for something else under the same key does not verify here.
constexpr char Aad[] = "morvex-connector/password/v1";
constexpr int AadSize = static_cast<int>(sizeof(Aad)) - 1;

// The loaded library: protectSecret() and unprotectSecret() make sure that it is before any code below is reached.
const CryptoLibrary &crypto()
{
    return *cryptoLibrary();
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(CryptoLibrary::EVP_CIPHER_CTX_free)>;

CipherContext newCipherContext()
{
    return CipherContext(crypto().EVP_CIPHER_CTX_new(), crypto().EVP_CIPHER_CTX_free);
}

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

unsigned char *bytes(QByteArray &data)
{
    return reinterpret_cast<unsigned char *>(data.data());
}

const unsigned char *aad()
{
    return reinterpret_cast<const unsigned char *>(Aad);
}

std::optional<QByteArray> encrypt(const SecretKey &key, const QByteArray &plain, QString *error)
{
    const int plainSize = static_cast<int>(plain.size());
    QByteArray blob(HeaderSize + plainSize + TagSize, Qt::Uninitialized);
    blob[0] = BlobVersion;
    unsigned char *nonce = bytes(blob) + 1;
    unsigned char *cipherText = nonce + NonceSize;
    if (crypto().RAND_bytes(nonce, NonceSize) != 1) {
        *error = u"random number generator failed"_s;
        return std::nullopt;
    }
    const CipherContext context = newCipherContext();
    EVP_CIPHER_CTX *ctx = context.get();
    int length = 0;
    const bool ok = ctx && crypto().EVP_EncryptInit_ex(ctx, crypto().EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && crypto().EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) == 1
        && crypto().EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce) == 1
        && crypto().EVP_EncryptUpdate(ctx, nullptr, &length, aad(), AadSize) == 1
        && (plainSize == 0 || crypto().EVP_EncryptUpdate(ctx, cipherText, &length, bytes(plain), plainSize) == 1)
        && crypto().EVP_EncryptFinal_ex(ctx, cipherText + plainSize, &length) == 1
        && crypto().EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, TagSize, cipherText + plainSize) == 1;
    if (!ok) {
        *error = u"encryption failed"_s;
        return std::nullopt;
    }
    return blob;
}

UnprotectResult decrypt(const SecretKey &key, const QByteArray &blob)
{
    const int cipherSize = static_cast<int>(blob.size()) - HeaderSize - TagSize;
    const unsigned char *nonce = bytes(blob) + 1;
    const unsigned char *cipherText = nonce + NonceSize;
    // OpenSSL takes the expected tag through a non-const pointer.
    std::array<unsigned char, TagSize> tag{};
    std::copy_n(cipherText + cipherSize, TagSize, tag.begin());

    QByteArray plain(cipherSize, Qt::Uninitialized);
    const CipherContext context = newCipherContext();
    EVP_CIPHER_CTX *ctx = context.get();
    int length = 0;
    const bool ready = ctx
        && crypto().EVP_DecryptInit_ex(ctx, crypto().EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && crypto().EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) == 1
        && crypto().EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce) == 1
        && crypto().EVP_DecryptUpdate(ctx, nullptr, &length, aad(), AadSize) == 1
        && (cipherSize == 0 || crypto().EVP_DecryptUpdate(ctx, bytes(plain), &length, cipherText, cipherSize) == 1)
        && crypto().EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) == 1;
    if (!ready)
        return {std::nullopt, u"decryption failed"_s};
    if (crypto().EVP_DecryptFinal_ex(ctx, bytes(plain) + cipherSize, &length) != 1) {
        // Nothing of an unauthenticated result may stay in memory.
        explicit_bzero(plain.data(), static_cast<std::size_t>(plain.size()));
        return {std::nullopt, u"authentication failed (file from another account?)"_s};
    }
    return {plain, QString()};
}

QString checkBlobShape(const QByteArray &blob)
{
    if (blob.size() < HeaderSize + TagSize)
        return u"protected data too short"_s;
    if (blob.at(0) != BlobVersion)
        return u"protected data has an unknown format"_s;
    if (blob.size() > HeaderSize + MaxPlainSize + TagSize)
        return u"protected data too long"_s;
    return QString();
}

} // namespace

std::optional<QByteArray> protectSecret(const QByteArray &plain, QString *error)
{
    QString reason;
    std::optional<QByteArray> blob;
    SecretKey key;
    if (plain.size() > MaxPlainSize)
        reason = u"secret too long"_s;
    else if (!cryptoLibrary(&reason))
        reason = u"libcrypto cannot be loaded: "_s + reason;
    else if (loadOrCreateSecretKey(key, &reason))
        blob = encrypt(key, plain, &reason);
    if (error)
        *error = blob ? QString() : reason;
    return blob;
}

UnprotectResult unprotectSecret(const QByteArray &blob)
{
    const QString shapeError = checkBlobShape(blob);
    if (!shapeError.isEmpty())
        return {std::nullopt, shapeError};
    QString error;
    if (!cryptoLibrary(&error))
        return {std::nullopt, u"libcrypto cannot be loaded: "_s + error};
    SecretKey key;
    if (!loadSecretKey(key, &error))
        return {std::nullopt, error};
    return decrypt(key, blob);
}

} // namespace platform
