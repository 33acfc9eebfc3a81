#pragma once

#include <QString>

#include <curl/curl.h>
#include <openssl/ssl.h>

// The functions of libcurl the request helper calls, and the one of libssl: curl's OpenSSL connections get the
// shared store of trusted certificates with it.
#define MORVEX_CURL_FUNCTIONS(X)                                                                                       \
    X(curl_global_init)                                                                                                \
    X(curl_version_info)                                                                                               \
    X(curl_easy_init)                                                                                                  \
    X(curl_easy_cleanup)                                                                                               \
    X(curl_easy_reset)                                                                                                 \
    X(curl_easy_setopt)                                                                                                \
    X(curl_easy_getinfo)                                                                                               \
    X(curl_easy_strerror)                                                                                              \
    X(curl_multi_init)                                                                                                 \
    X(curl_multi_cleanup)                                                                                              \
    X(curl_multi_setopt)                                                                                               \
    X(curl_multi_add_handle)                                                                                           \
    X(curl_multi_remove_handle)                                                                                        \
    X(curl_multi_socket_action)                                                                                        \
    X(curl_multi_info_read)                                                                                            \
    X(curl_share_init)                                                                                                 \
    X(curl_share_setopt)                                                                                               \
    X(curl_share_cleanup)                                                                                              \
    X(curl_slist_append)                                                                                               \
    X(curl_slist_free_all)

struct CurlLibrary
{
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is the name being declared
#define MORVEX_CURL_POINTER(name) decltype(&::name) name = nullptr;
    MORVEX_CURL_FUNCTIONS(MORVEX_CURL_POINTER)
#undef MORVEX_CURL_POINTER
    decltype(&::SSL_CTX_set1_cert_store) SSL_CTX_set1_cert_store = nullptr;
};

// libcurl (curl_global_init() done) and libssl, loaded at the first call from any thread: the first paint does not
// wait for them and the many libraries they bring. nullptr when they cannot be, with the reason in `error`; the same
// answer for the life of the process.
const CurlLibrary *curlLibrary(QString *error = nullptr);
