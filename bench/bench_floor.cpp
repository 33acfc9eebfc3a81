// The floor of the download figures: libcurl's easy interface with the options the curl tool sets for
// `curl -q -s --proxy PROXY --cacert FILE -o TARGET URL` (as `curl --libcurl` lists them), one easy handle per
// document and one share handle for DNS, TLS sessions and connections, as the tool keeps them for `curl -K`. Without
// --durable it costs what `curl -K` costs and writes each target as the tool does; with --durable each body goes
// into a temporary file beside its target, which is synced (fdatasync) and renamed over the target once the
// transfer succeeded: what the program pays to keep a stored document whole after a power cut.
//
//   bench_floor --proxy URL --cacert FILE --list FILE [--durable]
//
// The list holds one "URL<TAB>TARGET" per line. The exit status is 0 only when every transfer got a 2xx answer and
// every target was written (and, with --durable, synced and renamed); the caller checks the files' content.
#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct Options
{
    std::string proxy;
    std::string caFile;
    std::string list;
    bool durable = false;
};

bool parse(int argc, char **argv, Options *options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--proxy" && hasValue)
            options->proxy = argv[++i];
        else if (argument == "--cacert" && hasValue)
            options->caFile = argv[++i];
        else if (argument == "--list" && hasValue)
            options->list = argv[++i];
        else if (argument == "--durable")
            options->durable = true;
        else
            return false;
    }
    return !options->proxy.empty() && !options->caFile.empty() && !options->list.empty();
}

size_t writeBody(char *data, size_t size, size_t count, void *stream)
{
    return std::fwrite(data, size, count, static_cast<FILE *>(stream));
}

// One transfer into `target`; false (said on stderr) when it failed.
bool fetch(CURLSH *share, const Options &options, const std::string &url, const std::string &target)
{
    std::string written = target;
    FILE *file = nullptr;
    if (options.durable) {
        // A temporary file in the target's folder, so that the rename stays within one file system.
        std::string pattern = target + ".XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0) {
            std::fprintf(stderr, "bench_floor: %s: %s\n", pattern.c_str(), std::strerror(errno));
            return false;
        }
        written = pattern;
        file = fdopen(fd, "wb");
    } else {
        file = std::fopen(target.c_str(), "wb");
    }
    if (!file) {
        std::fprintf(stderr, "bench_floor: %s: %s\n", written.c_str(), std::strerror(errno));
        return false;
    }

    CURL *easy = curl_easy_init();
    // The options of the curl tool for this command line, in its order.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 102400L);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, options.proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "curl/" LIBCURL_VERSION);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 50L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(easy, CURLOPT_CAINFO, options.caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, file);
    const CURLcode outcome = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(easy);

    bool ok = outcome == CURLE_OK && status >= 200 && status <= 299;
    if (!ok)
        std::fprintf(stderr, "bench_floor: %s: %s, HTTP %ld\n", url.c_str(), curl_easy_strerror(outcome), status);
    ok = std::fflush(file) == 0 && ok;
    if (options.durable && ok && fdatasync(fileno(file)) != 0) {
        std::fprintf(stderr, "bench_floor: sync %s: %s\n", written.c_str(), std::strerror(errno));
        ok = false;
    }
    ok = std::fclose(file) == 0 && ok;
    if (options.durable) {
        if (ok && std::rename(written.c_str(), target.c_str()) != 0) {
            std::fprintf(stderr, "bench_floor: rename %s: %s\n", written.c_str(), std::strerror(errno));
            ok = false;
        }
        if (!ok)
            std::remove(written.c_str());
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse(argc, argv, &options)) {
        std::fprintf(stderr, "usage: bench_floor --proxy URL --cacert FILE --list FILE [--durable]\n");
        return 2;
    }
    std::ifstream list(options.list);
    std::vector<std::pair<std::string, std::string>> transfers;
    for (std::string line; std::getline(list, line);) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            std::fprintf(stderr, "bench_floor: no tab in a line of %s\n", options.list.c_str());
            return 2;
        }
        transfers.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    if (transfers.empty()) {
        std::fprintf(stderr, "bench_floor: %s lists nothing\n", options.list.c_str());
        return 2;
    }

    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return 1;
    CURLSH *share = curl_share_init();
    for (const curl_lock_data data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_CONNECT})
        curl_share_setopt(share, CURLSHOPT_SHARE, data);
    int failed = 0;
    for (const auto &[url, target] : transfers) {
        if (!fetch(share, options, url, target))
            ++failed;
    }
    curl_share_cleanup(share);
    curl_global_cleanup();
    return failed == 0 ? 0 : 1;
}
