#include "support/test_certificates.h"

#include "base/runtime_library.h"

#include <QByteArray>
#include <QSslSocket>
#include <QtGlobal>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace testsupport {

namespace {

// Opened at run time as the program opens libcrypto (platform/crypto_library.h): the demo mode, which makes these
// certificates, is in the program, whose start does not wait for libcrypto.
#define MORVEX_CERTIFICATE_FUNCTIONS(X)                                                                                \
    X(EVP_PKEY_free)                                                                                                   \
    X(X509_free)                                                                                                       \
    X(BIO_free)                                                                                                        \
    X(BN_free)                                                                                                         \
    X(X509_EXTENSION_free)                                                                                             \
    X(EVP_PKEY_Q_keygen)                                                                                               \
    X(X509V3_set_ctx)                                                                                                  \
    X(X509V3_EXT_conf_nid)                                                                                             \
    X(X509_add_ext)                                                                                                    \
    X(X509_NAME_add_entry_by_txt)                                                                                      \
    X(BN_new)                                                                                                          \
    X(BN_rand)                                                                                                         \
    X(BN_to_ASN1_INTEGER)                                                                                              \
    X(X509_get_serialNumber)                                                                                           \
    X(X509_new)                                                                                                        \
    X(X509_set_version)                                                                                                \
    X(X509_gmtime_adj)                                                                                                 \
    X(X509_getm_notBefore)                                                                                             \
    X(X509_getm_notAfter)                                                                                              \
    X(X509_set_pubkey)                                                                                                 \
    X(X509_get_subject_name)                                                                                           \
    X(BIO_new)                                                                                                         \
    X(BIO_s_mem)                                                                                                       \
    X(PEM_write_bio_X509)                                                                                              \
    X(BIO_ctrl)                                                                                                        \
    X(PEM_write_bio_PrivateKey)                                                                                        \
    X(X509_set_issuer_name)                                                                                            \
    X(X509_sign)                                                                                                       \
    X(EVP_sha256)

struct CertificateFunctions
{
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is the name being declared
#define MORVEX_CERTIFICATE_POINTER(name) decltype(&::name) name = nullptr;
    MORVEX_CERTIFICATE_FUNCTIONS(MORVEX_CERTIFICATE_POINTER)
#undef MORVEX_CERTIFICATE_POINTER
};

bool fill(CertificateFunctions &functions, QString &reason)
{
    RuntimeLibrary crypto(QStringLiteral("crypto"), 3);
#define MORVEX_CERTIFICATE_RESOLVE(name) crypto.resolve(functions.name, #name);
    MORVEX_CERTIFICATE_FUNCTIONS(MORVEX_CERTIFICATE_RESOLVE)
#undef MORVEX_CERTIFICATE_RESOLVE
    reason = crypto.errorString();
    return crypto.isComplete();
}

const CertificateFunctions &ssl()
{
    QString reason;
    const CertificateFunctions *functions = loadedOnce<CertificateFunctions>(&reason, fill);
    if (!functions)
        qFatal("test certificates: %s", qPrintable(reason));
    return *functions;
}

struct OpenSslDeleter
{
    void operator()(EVP_PKEY *key) const { ssl().EVP_PKEY_free(key); }
    void operator()(X509 *cert) const { ssl().X509_free(cert); }
    void operator()(BIO *bio) const { ssl().BIO_free(bio); }
    void operator()(BIGNUM *number) const { ssl().BN_free(number); }
    void operator()(X509_EXTENSION *extension) const { ssl().X509_EXTENSION_free(extension); }
};

using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter>;
using CertPtr = std::unique_ptr<X509, OpenSslDeleter>;
using BioPtr = std::unique_ptr<BIO, OpenSslDeleter>;
using BignumPtr = std::unique_ptr<BIGNUM, OpenSslDeleter>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, OpenSslDeleter>;

constexpr long kOneDay = 24L * 60L * 60L;

// Failing to build the certificates leaves every TLS test meaningless, so stop with a clear message.
void require(bool ok, const char *what)
{
    if (!ok)
        qFatal("test certificates: %s failed", what);
}

KeyPtr generateKey()
{
    // P-256 keeps generation instant; Qt and OpenSSL accept ECDSA certificates for TLS 1.2 and 1.3.
    KeyPtr key(ssl().EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    require(key != nullptr, "EVP_PKEY_Q_keygen(EC)");
    return key;
}

void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    ssl().X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    ExtensionPtr extension(ssl().X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    require(extension != nullptr, "X509V3_EXT_conf_nid");
    require(ssl().X509_add_ext(cert, extension.get(), -1) == 1, "X509_add_ext");
}

void setCommonName(X509_NAME *name, const char *commonName)
{
    require(ssl().X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                             reinterpret_cast<const unsigned char *>("Morvex Test"), -1, -1, 0)
                == 1,
            "X509_NAME_add_entry_by_txt(O)");
    require(ssl().X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                             reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0)
                == 1,
            "X509_NAME_add_entry_by_txt(CN)");
}

// Certificates of one process must not share serial numbers with an issuer, or verification may mix them up.
void setRandomSerial(X509 *cert)
{
    BignumPtr number(ssl().BN_new());
    require(number != nullptr, "BN_new");
    require(ssl().BN_rand(number.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "BN_rand");
    require(ssl().BN_to_ASN1_INTEGER(number.get(), ssl().X509_get_serialNumber(cert)) != nullptr, "BN_to_ASN1_INTEGER");
}

CertPtr newCertificate(EVP_PKEY *subjectKey, const char *commonName)
{
    CertPtr cert(ssl().X509_new());
    require(cert != nullptr, "X509_new");
    require(ssl().X509_set_version(cert.get(), 2) == 1, "X509_set_version"); // value 2 means X.509 v3
    setRandomSerial(cert.get());
    // A day of slack in the past keeps verification stable if the clock moves during a test run.
    require(ssl().X509_gmtime_adj(ssl().X509_getm_notBefore(cert.get()), -kOneDay) != nullptr, "notBefore");
    require(ssl().X509_gmtime_adj(ssl().X509_getm_notAfter(cert.get()), 30 * kOneDay) != nullptr, "notAfter");
    require(ssl().X509_set_pubkey(cert.get(), subjectKey) == 1, "X509_set_pubkey");
    setCommonName(ssl().X509_get_subject_name(cert.get()), commonName);
    return cert;
}

QByteArray certificateToPem(X509 *cert)
{
    BioPtr bio(ssl().BIO_new(ssl().BIO_s_mem()));
    require(bio != nullptr && ssl().PEM_write_bio_X509(bio.get(), cert) == 1, "PEM_write_bio_X509");
    char *data = nullptr;
    const long size = ssl().BIO_ctrl(bio.get(), BIO_CTRL_INFO, 0, &data); // BIO_get_mem_data
    return QByteArray(data, static_cast<qsizetype>(size));
}

QByteArray keyToPem(EVP_PKEY *key)
{
    BioPtr bio(ssl().BIO_new(ssl().BIO_s_mem()));
    require(bio != nullptr
                && ssl().PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
            "PEM_write_bio_PrivateKey");
    char *data = nullptr;
    const long size = ssl().BIO_ctrl(bio.get(), BIO_CTRL_INFO, 0, &data); // BIO_get_mem_data
    return QByteArray(data, static_cast<qsizetype>(size));
}

TestCertificates generate()
{
    const KeyPtr caKey = generateKey();
    const CertPtr ca = newCertificate(caKey.get(), "Morvex Test CA");
    require(ssl().X509_set_issuer_name(ca.get(), ssl().X509_get_subject_name(ca.get())) == 1,
            "X509_set_issuer_name(ca)");
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    addExtension(ca.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    require(ssl().X509_sign(ca.get(), caKey.get(), ssl().EVP_sha256()) > 0, "X509_sign(ca)");

    const KeyPtr serverKey = generateKey();
    const CertPtr server = newCertificate(serverKey.get(), "morvex.de");
    require(ssl().X509_set_issuer_name(server.get(), ssl().X509_get_subject_name(ca.get())) == 1,
            "X509_set_issuer_name(server)");
    addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), ca.get(), NID_subject_alt_name,
                 "DNS:*.morvex.de,DNS:*.morvex.net,DNS:*.morvex-alt.de,DNS:morvex.de,DNS:localhost,IP:127.0.0.1");
    addExtension(server.get(), ca.get(), NID_subject_key_identifier, "hash");
    addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    require(ssl().X509_sign(server.get(), caKey.get(), ssl().EVP_sha256()) > 0, "X509_sign(server)");

    TestCertificates result;
    result.ca = QSslCertificate(certificateToPem(ca.get()), QSsl::Pem);
    result.server = QSslCertificate(certificateToPem(server.get()), QSsl::Pem);
    result.serverKey = QSslKey(keyToPem(serverKey.get()), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    require(!result.ca.isNull() && !result.server.isNull() && !result.serverKey.isNull(), "PEM import into Qt");
    return result;
}

} // namespace

const TestCertificates &testCertificates()
{
    static const TestCertificates certificates = generate();
    return certificates;
}

QSslConfiguration serverTlsConfiguration()
{
    const TestCertificates &certificates = testCertificates();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificates.server);
    configuration.setLocalCertificateChain({certificates.server});
    configuration.setPrivateKey(certificates.serverKey);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

} // namespace testsupport
