#include "server/curl_library.h"

#include "base/runtime_library.h"

using namespace Qt::StringLiterals;

namespace {

bool fill(CurlLibrary &library, QString &reason)
{
#ifdef Q_OS_WIN
    // Linked as usual: Windows loads a program's libraries on demand anyway.
#define MORVEX_CURL_LINKED(name) library.name = &::name;
    MORVEX_CURL_FUNCTIONS(MORVEX_CURL_LINKED)
#undef MORVEX_CURL_LINKED
    library.SSL_CTX_set1_cert_store = &::SSL_CTX_set1_cert_store;
#else
    RuntimeLibrary curl(u"curl"_s, 4);
#define MORVEX_CURL_RESOLVE(name) curl.resolve(library.name, #name);
    MORVEX_CURL_FUNCTIONS(MORVEX_CURL_RESOLVE)
#undef MORVEX_CURL_RESOLVE
    if (!curl.isComplete()) {
        reason = curl.errorString();
        return false;
    }
    // The libssl libcurl itself was linked with, already loaded with it.
    RuntimeLibrary ssl(u"ssl"_s, 3);
    ssl.resolve(library.SSL_CTX_set1_cert_store, "SSL_CTX_set1_cert_store");
    if (!ssl.isComplete()) {
        reason = ssl.errorString();
        return false;
    }
#endif
    // Once per process, before the first handle. Never undone: other threads may still hold handles while the
    // process ends, and the operating system takes everything back then anyway.
    const CURLcode init = library.curl_global_init(CURL_GLOBAL_DEFAULT);
    if (init != CURLE_OK) {
        reason = u"curl_global_init: "_s + QString::fromUtf8(library.curl_easy_strerror(init));
        return false;
    }
    return true;
}

} // namespace

const CurlLibrary *curlLibrary(QString *error)
{
    return loadedOnce<CurlLibrary>(error, fill);
}
