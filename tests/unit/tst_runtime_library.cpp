/*
 * Loads the real curl, CUPS and crypto libraries through their accessor functions and checks that
 * each listed function pointer is set, then calls a few of them. The last two tests use
 * RuntimeLibrary directly to provoke a missing library and a missing function. They need the
 * libraries installed on the machine, but make no network request.
 */
#include "base/runtime_library.h"
#include "platform/crypto_library.h"
#include "platform/cups_library.h"
#include "server/curl_library.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The libraries opened when first needed: every function the program lists is found in the installed library (a
// name that is wrong or too new shows here, not at the first request of a packing day), and what cannot be loaded is
// said with the loader's reason.
class TestRuntimeLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void curlIsLoadedWhole();
    void cupsIsLoadedWhole();
    void cryptoIsLoadedWhole();
    void missingLibraryIsSaidWithItsCause();
    void missingFunctionIsNamed();
};

void TestRuntimeLibrary::curlIsLoadedWhole()
{
    QString error;
    const CurlLibrary *curl = curlLibrary(&error);
    QVERIFY2(curl, qPrintable(error));
    QVERIFY(error.isEmpty());
// The function list applies this macro to each of its names, so a function added there is checked
// here too; #name puts the missing one into the failure message.
#define MORVEX_CHECK_CURL(name) QVERIFY2(curl->name, #name);
    MORVEX_CURL_FUNCTIONS(MORVEX_CHECK_CURL)
#undef MORVEX_CHECK_CURL
    QVERIFY(curl->SSL_CTX_set1_cert_store);
    // The functions are the library's: they answer.
    const curl_version_info_data *info = curl->curl_version_info(CURLVERSION_NOW);
    QVERIFY(info && info->version);
    // SSL_CTX_set1_cert_store is an OpenSSL function and works only on an OpenSSL context, so curl
    // must use that backend.
    QVERIFY2(QByteArrayView(info->ssl_version).startsWith("OpenSSL/"), info->ssl_version);
    CURL *easy = curl->curl_easy_init();
    QVERIFY(easy);
    // Setting the URL only stores it; nothing is transferred without a perform call.
    QCOMPARE(curl->curl_easy_setopt(easy, CURLOPT_URL, "https://localhost/"), CURLE_OK);
    curl->curl_easy_cleanup(easy);
    // Loaded once: the same table on every call.
    QCOMPARE(curlLibrary(), curl);
}

void TestRuntimeLibrary::cupsIsLoadedWhole()
{
    QString error;
    const CupsLibrary *cups = platform::cupsLibrary(&error);
    QVERIFY2(cups, qPrintable(error));
#define MORVEX_CHECK_CUPS(name) QVERIFY2(cups->name, #name);
    MORVEX_CUPS_FUNCTIONS(MORVEX_CHECK_CUPS)
#undef MORVEX_CHECK_CUPS
    QCOMPARE(cups->ippPort(), ippPort());
    // A second call must return the same table, here without an error argument.
    QCOMPARE(platform::cupsLibrary(), cups);
}

void TestRuntimeLibrary::cryptoIsLoadedWhole()
{
    QString error;
    const CryptoLibrary *crypto = platform::cryptoLibrary(&error);
    QVERIFY2(crypto, qPrintable(error));
#define MORVEX_CHECK_CRYPTO(name) QVERIFY2(crypto->name, #name);
    MORVEX_CRYPTO_FUNCTIONS(MORVEX_CHECK_CRYPTO)
#undef MORVEX_CHECK_CRYPTO
    unsigned char random[16] = {};
    // RAND_bytes returns 1 on success, so a plain non-zero check would also accept its -1.
    QCOMPARE(crypto->RAND_bytes(random, int(sizeof(random))), 1);
    QVERIFY(crypto->EVP_aes_256_gcm());
    QCOMPARE(platform::cryptoLibrary(), crypto);
}

void TestRuntimeLibrary::missingLibraryIsSaidWithItsCause()
{
    // Name and version form the file name: "morvex-no-such-library" and 7 give
    // libmorvex-no-such-library.so.7, which the error must contain.
    RuntimeLibrary library(u"morvex-no-such-library"_s, 7);
    void (*function)() = nullptr;
    // Resolving from a library that failed to load must be harmless: the pointer stays null and
    // the load error is kept.
    library.resolve(function, "anything");
    QVERIFY(!library.isComplete());
    QVERIFY(!function);
    const QString error = library.errorString();
    QVERIFY2(error.contains(u"libmorvex-no-such-library.so.7"_s), qPrintable(error));
    QVERIFY2(error.contains(u"No such file"_s), qPrintable(error));
}

void TestRuntimeLibrary::missingFunctionIsNamed()
{
    RuntimeLibrary library(u"curl"_s, 4);
    const char *(*version)() = nullptr;
    void (*missing)() = nullptr;
    library.resolve(version, "curl_version");
    // Complete means that nothing has failed so far; the failed lookup below turns it false.
    QVERIFY(library.isComplete());
    QVERIFY(QByteArrayView(version()).startsWith("libcurl/"));
    library.resolve(missing, "curl_no_such_function");
    QVERIFY(!missing);
    QVERIFY(!library.isComplete());
    QVERIFY2(library.errorString().contains(u"curl_no_such_function"_s), qPrintable(library.errorString()));
}

QTEST_GUILESS_MAIN(TestRuntimeLibrary)
#include "tst_runtime_library.moc"
