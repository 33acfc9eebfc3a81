#pragma once

#include <QString>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

// The functions of libcrypto the password store (AES-256-GCM, its key's random bytes) and the request helper's store
// of trusted certificates call.
#define MORVEX_CRYPTO_FUNCTIONS(X)                                                                                     \
    X(EVP_CIPHER_CTX_new)                                                                                              \
    X(EVP_CIPHER_CTX_free)                                                                                             \
    X(EVP_CIPHER_CTX_ctrl)                                                                                             \
    X(EVP_EncryptInit_ex)                                                                                              \
    X(EVP_EncryptUpdate)                                                                                               \
    X(EVP_EncryptFinal_ex)                                                                                             \
    X(EVP_DecryptInit_ex)                                                                                              \
    X(EVP_DecryptUpdate)                                                                                               \
    X(EVP_DecryptFinal_ex)                                                                                             \
    X(EVP_aes_256_gcm)                                                                                                 \
    X(RAND_bytes)                                                                                                      \
    X(ERR_clear_error)                                                                                                 \
    X(X509_STORE_new)                                                                                                  \
    X(X509_STORE_free)                                                                                                 \
    X(X509_STORE_up_ref)                                                                                               \
    X(X509_STORE_add_cert)                                                                                             \
    X(X509_STORE_load_file)                                                                                            \
    X(X509_STORE_load_path)                                                                                            \
    X(X509_STORE_set_default_paths)                                                                                    \
    X(X509_STORE_set_flags)                                                                                            \
    X(X509_free)                                                                                                       \
    X(X509_verify_cert_error_string)                                                                                   \
    X(d2i_X509)

struct CryptoLibrary
{
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is the name being declared
#define MORVEX_CRYPTO_POINTER(name) decltype(&::name) name = nullptr;
    MORVEX_CRYPTO_FUNCTIONS(MORVEX_CRYPTO_POINTER)
#undef MORVEX_CRYPTO_POINTER
};

namespace platform {

// libcrypto, loaded at the first call from any thread: the first paint does not wait for it (the stored password is
// read after it). nullptr when it cannot be, with the reason in `error`; the same answer for the life of the
// process.
const CryptoLibrary *cryptoLibrary(QString *error = nullptr);

} // namespace platform
