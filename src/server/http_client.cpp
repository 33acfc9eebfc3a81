#include "server/http_client.h"

#include "base/shutdown.h"
#include "platform/crypto_library.h"
#include "server/curl_library.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QNetworkProxy>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kDefaultIdleTimeoutMs = 60000;
constexpr int kDefaultLowSpeedTimeMs = 60000;
// The low-speed window is checked this many times per window length.
constexpr int kLowSpeedChecksPerWindow = 10;
// PDF readers look for the end marker within the last 1024 bytes of a file.
constexpr qsizetype kPdfTailSize = 1024;
// curl's receive buffer: large pieces keep a big download cheap, one buffer per transfer.
constexpr long kReceiveBufferSize = 128L * 1024;
// A stored body is written in blocks of this size: TLS hands it over in records of 16 KiB, and a system call for each
// costs a large download a tenth of its time.
constexpr qsizetype kFileBlockSize = qsizetype{256} * 1024;

std::atomic<int> g_idleTimeoutMs{kDefaultIdleTimeoutMs};
std::atomic<int> g_lowSpeedTimeMs{kDefaultLowSpeedTimeMs};
std::atomic<quint64> g_requestsSent{0};
std::atomic<quint64> g_handleSetsMade{0};
std::atomic<quint64> g_sessionCachesMade{0};

// The loaded libraries: run() has made sure that they are before any code below is reached.
const CurlLibrary &curl()
{
    return *curlLibrary();
}

const CryptoLibrary &crypto()
{
    return *platform::cryptoLibrary();
}

// Bytes received within the last window, from totals sampled at fixed steps (as curl's low-speed limit does).
class LowSpeedWatch
{
public:
    // True when a whole window has passed and fewer than the limit arrived in it, but not none: silence is the idle
    // timeout's to report.
    bool tooSlow(qint64 total)
    {
        m_samples.push_back(total);
        if (m_samples.size() <= kLowSpeedChecksPerWindow)
            return false;
        m_samples.pop_front();
        const qint64 inWindow = total - m_samples.front();
        return inWindow > 0 && inWindow < HttpClient::kLowSpeedLimitBytes;
    }

private:
    // The total at the start of the window and at each step since.
    std::deque<qint64> m_samples{0};
};

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// Seconds as the operator reads them: "60", or "0,3" when a test shortened the wait.
QString secondsText(int ms)
{
    return QLocale(QLocale::German).toString(ms / 1000.0, 'g', 6);
}

// What the completeness rules need to know of a body that is not kept in memory: its size, how it begins and
// how it ends.
class BodyTracker
{
public:
    void add(QByteArrayView chunk)
    {
        if (m_head.size() < 5)
            m_head.append(chunk.first(qMin(5 - m_head.size(), chunk.size())));
        if (chunk.size() >= kPdfTailSize) {
            m_tail = chunk.last(kPdfTailSize).toByteArray();
        } else {
            m_tail.append(chunk);
            if (m_tail.size() > kPdfTailSize)
                m_tail.remove(0, m_tail.size() - kPdfTailSize);
        }
        m_size += chunk.size();
    }

    qint64 size() const { return m_size; }
    bool lacksPdfEnd() const { return m_head == "%PDF-" && !m_tail.contains("%%EOF"); }

private:
    QByteArray m_head;
    QByteArray m_tail;
    qint64 m_size = 0;
};

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

QByteArray headerValue(const HeaderList &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool hasHeader(const HeaderList &headers, QByteArrayView name)
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A body that may come after the head of this status at all.
bool mayHaveBody(int status)
{
    return status != 204 && status != 304;
}

// The Content-Length a finished 2xx answer declared, or -1 when its framing is another one (or there is no body).
qint64 declaredLength(const HeaderList &headers, int status)
{
    if (!mayHaveBody(status) || hasHeader(headers, "Transfer-Encoding"))
        return -1;
    const QByteArray value = headerValue(headers, "Content-Length");
    if (value.isEmpty())
        return -1;
    // Repeated headers are joined with ", "; repeated values must be equal anyway.
    bool ok = false;
    const qint64 length = value.split(',').first().trimmed().toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}

// A body that ends where the connection ends: neither a length nor chunks frame it.
bool isCloseDelimited(const HeaderList &headers, int status)
{
    return mayHaveBody(status) && !hasHeader(headers, "Transfer-Encoding") && !hasHeader(headers, "Content-Length");
}

QString shortBodyText(qint64 received, qint64 declared)
{
    return u"Antwort unvollständig: "_s + QString::number(received) + u" von "_s + QString::number(declared)
        + u" Byte"_s;
}

// The program is closing: the caller unwinds without reporting a failure.
HttpResult cancelledResult()
{
    HttpResult result;
    result.cancelled = true;
    result.errorClass = u"Aborted"_s;
    result.errorText = u"Abfrage abgebrochen"_s;
    return result;
}

// "de-DE,en,*": the languages the client has always asked for, from the system's locale.
QByteArray acceptLanguage()
{
    const QString locale = QLocale::system().name().replace(u'_', u'-');
    if (locale == u"C")
        return "en,*";
    if (locale.startsWith(u"en-"))
        return (locale + u",*"_s).toLatin1();
    return (locale + u",en,*"_s).toLatin1();
}

// The certificates a TLS peer is checked against: those of QSslConfiguration::defaultConfiguration(), or, while
// that lists none, the system's (which Qt looks up on demand in that case). Built once per change of the list and
// shared by every transfer, so a request costs no parsing or copying of certificates.
class TrustAnchors
{
public:
    TrustAnchors(const TrustAnchors &) = delete;
    TrustAnchors &operator=(const TrustAnchors &) = delete;

    static TrustAnchors &instance()
    {
        static TrustAnchors anchors;
        return anchors;
    }

    // True when curl verifies with OpenSSL, whose SSL_CTX the shared store is put into.
    static bool sharedStoreUsable()
    {
        static const bool usable = [] {
            const curl_version_info_data *info = curl().curl_version_info(CURLVERSION_NOW);
            return info && info->ssl_version && QByteArrayView(info->ssl_version).startsWith("OpenSSL/");
        }();
        return usable;
    }

    // A number for the list that changes whenever the list does (back to an earlier list included): what was learnt
    // while another list applied, a TLS session above all, must not be used under this one.
    quint64 serial(const QList<QSslCertificate> &cas)
    {
        const QMutexLocker locker(&m_mutex);
        if (m_serial == 0 || cas != m_serialKey) {
            ++m_serial;
            m_serialKey = cas;
        }
        return m_serial;
    }

    // The store for the current list, with a reference of the caller's own (X509_STORE_free() it); nullptr when
    // OpenSSL cannot make one.
    X509_STORE *store(const QList<QSslCertificate> &cas)
    {
        const QMutexLocker locker(&m_mutex);
        if (!m_store || cas != m_storeKey) {
            X509_STORE *fresh = buildStore(cas);
            if (!fresh)
                return nullptr;
            if (m_store)
                crypto().X509_STORE_free(m_store);
            m_store = fresh;
            m_storeKey = cas;
        }
        crypto().X509_STORE_up_ref(m_store);
        return m_store;
    }

    // The list in PEM, for TLS backends other than OpenSSL; empty while the system's certificates apply.
    QByteArray pem(const QList<QSslCertificate> &cas)
    {
        const QMutexLocker locker(&m_mutex);
        if (cas != m_pemKey || m_pem.isEmpty()) {
            m_pem.clear();
            for (const QSslCertificate &certificate : cas)
                m_pem += certificate.toPem();
            m_pemKey = cas;
        }
        return m_pem;
    }

private:
    TrustAnchors() = default;
    ~TrustAnchors()
    {
        if (m_store)
            crypto().X509_STORE_free(m_store);
    }

    static X509_STORE *buildStore(const QList<QSslCertificate> &cas)
    {
        X509_STORE *store = crypto().X509_STORE_new();
        if (!store)
            return nullptr;
        if (cas.isEmpty()) {
            // The bundle and folder curl itself would read, else OpenSSL's own defaults.
            const curl_version_info_data *info = curl().curl_version_info(CURLVERSION_NOW);
            const bool bundle = info && info->cainfo && crypto().X509_STORE_load_file(store, info->cainfo) == 1;
            const bool folder = info && info->capath && crypto().X509_STORE_load_path(store, info->capath) == 1;
            if (!bundle && !folder)
                crypto().X509_STORE_set_default_paths(store);
        }
        for (const QSslCertificate &certificate : cas) {
            const QByteArray der = certificate.toDer();
            const auto *bytes = reinterpret_cast<const unsigned char *>(der.constData());
            if (X509 *x509 = crypto().d2i_X509(nullptr, &bytes, der.size())) {
                crypto().X509_STORE_add_cert(store, x509);
                crypto().X509_free(x509);
            }
        }
        // As curl sets up its own stores: the trusted store is searched first, and a trusted intermediate
        // certificate is enough to end a chain.
        crypto().X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
        // Duplicates and unreadable entries leave errors in this thread's queue; they must not be taken for a
        // later connection's.
        crypto().ERR_clear_error();
        return store;
    }

    QMutex m_mutex;
    quint64 m_serial = 0;
    QList<QSslCertificate> m_serialKey;
    X509_STORE *m_store = nullptr;
    QList<QSslCertificate> m_storeKey;
    QByteArray m_pem;
    QList<QSslCertificate> m_pemKey;
};

// Puts the shared store into the SSL_CTX curl made for one connection.
CURLcode installStore(CURL *, void *sslContext, void *store)
{
    curl().SSL_CTX_set1_cert_store(static_cast<SSL_CTX *>(sslContext), static_cast<X509_STORE *>(store));
    return CURLE_OK;
}

// The verification's problem as the log has always named it (Qt's words for it).
QString certificateProblem(long verifyResult, const QString &detail)
{
    // curl checks the name itself once the chain held, and says so in its message.
    if (verifyResult == X509_V_ERR_HOSTNAME_MISMATCH || detail.contains(u"target host name"))
        return QSslError(QSslError::HostNameMismatch).errorString();
    switch (verifyResult) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT: return QSslError(QSslError::UnableToGetIssuerCertificate).errorString();
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        return QSslError(QSslError::UnableToGetLocalIssuerCertificate).errorString();
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return QSslError(QSslError::UnableToVerifyFirstCertificate).errorString();
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT: return QSslError(QSslError::SelfSignedCertificate).errorString();
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: return QSslError(QSslError::SelfSignedCertificateInChain).errorString();
    case X509_V_ERR_CERT_NOT_YET_VALID: return QSslError(QSslError::CertificateNotYetValid).errorString();
    case X509_V_ERR_CERT_HAS_EXPIRED: return QSslError(QSslError::CertificateExpired).errorString();
    case X509_V_ERR_CERT_REVOKED: return QSslError(QSslError::CertificateRevoked).errorString();
    case X509_V_ERR_CERT_UNTRUSTED: return QSslError(QSslError::CertificateUntrusted).errorString();
    case X509_V_ERR_CERT_REJECTED: return QSslError(QSslError::CertificateRejected).errorString();
    case X509_V_ERR_INVALID_CA: return QSslError(QSslError::InvalidCaCertificate).errorString();
    case X509_V_ERR_CERT_SIGNATURE_FAILURE: return QSslError(QSslError::CertificateSignatureFailed).errorString();
    default: return QString::fromUtf8(crypto().X509_verify_cert_error_string(verifyResult));
    }
}

struct Failure
{
    QString errorClass;
    QString errorText;
};

// The certificates one https request verifies against, as prepared for curl.
struct Trust
{
    Trust() = default;
    ~Trust()
    {
        if (store)
            crypto().X509_STORE_free(store);
    }
    Trust(const Trust &) = delete;
    Trust &operator=(const Trust &) = delete;

    quint64 serial = 0;          // TrustAnchors::serial() of the list; 0 for plain http
    X509_STORE *store = nullptr; // a reference of its own, for OpenSSL, until the transfer takes it
    QByteArray pem;              // for other TLS backends; empty while the system's certificates apply
};

// A multi handle with the easy handle of the one transfer it runs. Kept from one request to the next (reset in
// between), so that a request does not build curl's state afresh: its buffers, its handle set-up.
class Handles
{
public:
    Handles()
        : m_multi(curl().curl_multi_init())
        , m_easy(curl().curl_easy_init())
    {
        ++g_handleSetsMade;
    }
    ~Handles()
    {
        if (m_easy)
            curl().curl_easy_cleanup(m_easy);
        if (m_multi)
            curl().curl_multi_cleanup(m_multi);
    }
    Handles(const Handles &) = delete;
    Handles &operator=(const Handles &) = delete;

    CURLM *multi() const { return m_multi; }
    CURL *easy() const { return m_easy; }
    bool valid() const { return m_multi && m_easy; }

private:
    CURLM *m_multi;
    CURL *m_easy;
};

// The DNS answers and TLS sessions the handles of one thread share, so that the next connection to the same server
// resolves nothing and may resume its session. A resumed session skips the certificate check, and curl cannot tell
// that the certificates trusted through the shared store changed: a cache lives only as long as the list it was
// filled under (see KeptState).
class SessionCache
{
public:
    explicit SessionCache(quint64 trustSerial)
        : m_share(curl().curl_share_init())
        , m_trustSerial(trustSerial)
    {
        ++g_sessionCachesMade;
        // Connections are not shared: every request has one of its own.
        for (const curl_lock_data data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
            if (m_share && curl().curl_share_setopt(m_share, CURLSHOPT_SHARE, data) != CURLSHE_OK) {
                curl().curl_share_cleanup(m_share);
                m_share = nullptr;
            }
        }
    }
    ~SessionCache()
    {
        if (m_share)
            curl().curl_share_cleanup(m_share);
    }
    SessionCache(const SessionCache &) = delete;
    SessionCache &operator=(const SessionCache &) = delete;

    CURLSH *share() const { return m_share; }
    // The trusted list it was filled under; 0 until an https request used it.
    quint64 trustSerial() const { return m_trustSerial; }
    void setTrustSerial(quint64 serial) { m_trustSerial = serial; }

private:
    CURLSH *m_share;
    quint64 m_trustSerial;
};

// The handles and the cache one request uses. The cache goes last: curl lets it go only once no easy handle holds
// it any more.
struct Lease
{
    std::shared_ptr<SessionCache> cache;
    std::unique_ptr<Handles> handles;
};

// What one thread keeps from one request to the next: the handles of finished requests, reset and waiting, and the
// cache they share. Only a request that succeeded gives its handles back; any failure, a cancellation, or a request
// that finds the trusted certificates changed drops everything kept, so that nothing of a broken or distrusted
// exchange reaches the next one. A request nested inside another's loop leases handles of its own; when it drops the
// state, the outer one finishes on what it holds and lets it go afterwards.
class KeptState
{
public:
    static KeptState &forThisThread()
    {
        thread_local KeptState state;
        return state;
    }

    Lease lease(quint64 trustSerial)
    {
        if (m_cache && trustSerial != 0 && m_cache->trustSerial() != 0 && m_cache->trustSerial() != trustSerial)
            drop();
        if (!m_cache)
            m_cache = std::make_shared<SessionCache>(trustSerial);
        else if (trustSerial != 0 && m_cache->trustSerial() == 0)
            m_cache->setTrustSerial(trustSerial);
        Lease lease{m_cache, nullptr};
        if (!m_idle.empty()) {
            lease.handles = std::move(m_idle.back());
            m_idle.pop_back();
        } else {
            lease.handles = std::make_unique<Handles>();
        }
        return lease;
    }

    // `succeeded`: the request got its whole answer; its handles (already reset) wait for the next one.
    void giveBack(Lease lease, bool succeeded)
    {
        if (!succeeded) {
            drop();
            return;
        }
        if (lease.cache == m_cache && lease.handles && lease.handles->valid() && m_idle.size() < kIdleHandlesKept)
            m_idle.push_back(std::move(lease.handles));
    }

    void drop()
    {
        m_idle.clear();
        m_cache.reset();
    }

private:
    KeptState() = default;
    ~KeptState() = default;

    // More than nested requests ever hold at once.
    static constexpr size_t kIdleHandlesKept = 4;
    // The handles go before the cache they hold.
    std::shared_ptr<SessionCache> m_cache;
    std::vector<std::unique_ptr<Handles>> m_idle;
};

// Hands a request's lease back when the request ends, however it returns; kept only when it succeeded.
class LeaseReturn
{
public:
    explicit LeaseReturn(Lease lease)
        : m_lease(std::move(lease))
    {
    }
    ~LeaseReturn() { KeptState::forThisThread().giveBack(std::move(m_lease), succeeded); }
    LeaseReturn(const LeaseReturn &) = delete;
    LeaseReturn &operator=(const LeaseReturn &) = delete;

    const Lease &lease() const { return m_lease; }
    bool succeeded = false;

private:
    Lease m_lease;
};

// One GET on a multi handle of its own, driven by the calling thread's event loop: curl says which sockets to
// watch and when to wake it, QSocketNotifiers and a timer tell it when that happened. A nested transfer inside this
// one's loop has a multi handle of its own, so the two never share curl's transfer state.
class Transfer
{
public:
    Transfer(QEventLoop &loop, const Lease &lease)
        : m_loop(loop)
        , m_multi(lease.handles->multi())
        , m_easy(lease.handles->easy())
        , m_share(lease.cache->share())
    {
        m_wake.setSingleShot(true);
        m_wake.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_wake, &QTimer::timeout, &m_wake, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
        m_errorBuffer[0] = '\0';
    }

    ~Transfer()
    {
        if (m_added)
            curl().curl_multi_remove_handle(m_multi, m_easy);
        // The handles outlive this transfer: nothing of it may stay reachable from them (callbacks, the error
        // buffer, the header list freed below).
        if (m_multi) {
            curl().curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, nullptr);
            curl().curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, nullptr);
            curl().curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, nullptr);
            curl().curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, nullptr);
        }
        if (m_easy)
            curl().curl_easy_reset(m_easy);
        if (m_headerList)
            curl().curl_slist_free_all(m_headerList);
        if (m_store)
            crypto().X509_STORE_free(m_store);
        // The notifiers go with m_sockets and m_retired, after curl closed its sockets.
    }

    Transfer(const Transfer &) = delete;
    Transfer &operator=(const Transfer &) = delete;

    // Body bytes received so far, kept or not.
    std::function<void(QByteArrayView)> onBody;
    // Any byte of the answer: its head or its body.
    std::function<void()> onBytes;

    // Takes over trust.store's reference.
    bool prepare(const QUrl &url, const QString &userAgent, Trust &trust);
    bool start();

    bool finished() const { return m_finished; }
    CURLcode outcome() const { return m_outcome; }
    int status() const { return m_status; }
    const QByteArray &reason() const { return m_reason; }
    const HeaderList &headers() const { return m_headers; }
    // Stops receiving: the body callback refuses further bytes and curl ends the transfer with CURLE_WRITE_ERROR.
    void refuseBody() { m_refuseBody = true; }
    Failure failure(const QUrl &url) const;

private:
    struct Watch
    {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    static int onSocket(CURL *, curl_socket_t socket, int what, void *self, void *)
    {
        static_cast<Transfer *>(self)->watch(socket, what);
        return 0;
    }

    static int onTimer(CURLM *, long timeoutMs, void *self)
    {
        auto *transfer = static_cast<Transfer *>(self);
        if (timeoutMs < 0)
            transfer->m_wake.stop();
        else
            transfer->m_wake.start(static_cast<int>(qMin<long>(timeoutMs, INT_MAX)));
        return 0;
    }

    static size_t onHeaderLine(char *data, size_t size, size_t count, void *self)
    {
        static_cast<Transfer *>(self)->headerLine(QByteArrayView(data, static_cast<qsizetype>(size * count)));
        return size * count;
    }

    static size_t onBodyBytes(char *data, size_t size, size_t count, void *self)
    {
        auto *transfer = static_cast<Transfer *>(self);
        if (transfer->m_refuseBody)
            return 0;
        const QByteArrayView bytes(data, static_cast<qsizetype>(size * count));
        if (transfer->onBytes)
            transfer->onBytes();
        if (transfer->onBody)
            transfer->onBody(bytes);
        return transfer->m_refuseBody ? 0 : size * count;
    }

    void watch(curl_socket_t socket, int what)
    {
        if (what == CURL_POLL_REMOVE) {
            const auto found = m_sockets.find(socket);
            if (found == m_sockets.end())
                return;
            // Disabled now, deleted with the transfer: this may run inside one of the notifiers' own signals.
            for (auto *notifier : {found->second.read.get(), found->second.write.get()}) {
                if (notifier)
                    notifier->setEnabled(false);
            }
            m_retired.push_back(std::move(found->second));
            m_sockets.erase(found);
            return;
        }
        Watch &entry = m_sockets[socket];
        const auto ensure
            = [&](std::unique_ptr<QSocketNotifier> &notifier, QSocketNotifier::Type type, int mask, bool wanted) {
                  if (!notifier) {
                      if (!wanted)
                          return;
                      notifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(socket), type);
                      QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                                       [this, socket, mask] { act(socket, mask); });
                  }
                  notifier->setEnabled(wanted);
              };
        ensure(entry.read, QSocketNotifier::Read, CURL_CSELECT_IN, what == CURL_POLL_IN || what == CURL_POLL_INOUT);
        ensure(entry.write, QSocketNotifier::Write, CURL_CSELECT_OUT, what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
    }

    void act(curl_socket_t socket, int mask)
    {
        if (m_finished)
            return;
        int running = 0;
        curl().curl_multi_socket_action(m_multi, socket, mask, &running);
        int queued = 0;
        while (CURLMsg *message = curl().curl_multi_info_read(m_multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy) {
                m_finished = true;
                m_outcome = message->data.result;
            }
        }
        if (m_finished) {
            m_wake.stop();
            // Nothing is asked of curl any more: no notifier may keep firing until the loop has ended.
            for (auto &watched : m_sockets) {
                for (auto *notifier : {watched.second.read.get(), watched.second.write.get()}) {
                    if (notifier)
                        notifier->setEnabled(false);
                }
            }
            m_loop.quit();
        }
    }

    void headerLine(QByteArrayView line)
    {
        if (onBytes)
            onBytes();
        const QByteArrayView text = line.trimmed();
        if (line.startsWith("HTTP/")) {
            // A new answer begins (after an interim 1xx one, say): only the last one counts.
            m_headers.clear();
            m_status = 0;
            m_reason.clear();
            const qsizetype space = text.indexOf(' ');
            if (space > 0) {
                QByteArrayView rest = text.sliced(space + 1).trimmed();
                const qsizetype end = rest.indexOf(' ');
                bool ok = false;
                const int code = (end < 0 ? rest : rest.first(end)).toInt(&ok);
                if (ok) {
                    m_status = code;
                    m_reason = end < 0 ? QByteArray() : rest.sliced(end + 1).trimmed().toByteArray();
                }
            }
            m_lastHeader = -1;
            return;
        }
        if (text.isEmpty())
            return;
        if ((line.startsWith(' ') || line.startsWith('\t')) && m_lastHeader >= 0) {
            // A folded line continues the value before it.
            m_headers[m_lastHeader].second += ' ' + text.toByteArray();
            return;
        }
        const qsizetype colon = text.indexOf(':');
        if (colon <= 0)
            return;
        const QByteArray name = text.first(colon).trimmed().toByteArray();
        const QByteArray value = text.sliced(colon + 1).trimmed().toByteArray();
        // A repeated header is one entry, its values joined as HTTP allows (cookies line by line).
        for (qsizetype i = 0; i < m_headers.size(); ++i) {
            if (m_headers[i].first.compare(name, Qt::CaseInsensitive) == 0) {
                m_headers[i].second += (name.compare("set-cookie", Qt::CaseInsensitive) == 0 ? "\n" : ", ") + value;
                m_lastHeader = i;
                return;
            }
        }
        m_headers.append({name, value});
        m_lastHeader = m_headers.size() - 1;
    }

    QEventLoop &m_loop;
    CURLM *m_multi = nullptr;
    CURL *m_easy = nullptr;
    CURLSH *m_share = nullptr;
    curl_slist *m_headerList = nullptr;
    X509_STORE *m_store = nullptr;
    QByteArray m_proxyHost;
    bool m_viaProxy = false;
    bool m_added = false;
    bool m_finished = false;
    bool m_refuseBody = false;
    CURLcode m_outcome = CURLE_OK;
    QTimer m_wake;
    std::map<curl_socket_t, Watch> m_sockets;
    std::vector<Watch> m_retired;
    int m_status = 0;
    QByteArray m_reason;
    HeaderList m_headers;
    qsizetype m_lastHeader = -1;
    char m_errorBuffer[CURL_ERROR_SIZE];
};

bool Transfer::prepare(const QUrl &url, const QString &userAgent, Trust &trust)
{
    m_store = std::exchange(trust.store, nullptr);
    if (!m_multi || !m_easy)
        return false;
    // Every option must take: one curl does not know would silently drop a rule of this client.
    bool ok = true;
    const auto set = [this, &ok](CURLoption option, auto value) {
        ok = curl().curl_easy_setopt(m_easy, option, value) == CURLE_OK && ok;
    };
    const auto setMulti = [this, &ok](CURLMoption option, auto value) {
        ok = curl().curl_multi_setopt(m_multi, option, value) == CURLM_OK && ok;
    };
    if (m_share)
        set(CURLOPT_SHARE, m_share);
    set(CURLOPT_URL, url.toEncoded().constData());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // The path goes out exactly as built, "/./" and "/../" included.
    set(CURLOPT_PATH_AS_IS, 1L);
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    // "Connection: close": a connection is never kept, nor taken from an earlier request.
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_FRESH_CONNECT, 1L);
    set(CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    set(CURLOPT_ERRORBUFFER, m_errorBuffer);
    set(CURLOPT_USERAGENT, userAgent.isEmpty() ? "Mozilla/5.0" : userAgent.toUtf8().constData());
    // No CURLOPT_ACCEPT_ENCODING: the body arrives exactly as the server sent it.
    const QByteArray language = "Accept-Language: " + acceptLanguage();
    // Never an answer from a cache on the way; no "Accept" header, as before.
    // "Proxy-Connection:" keeps curl from adding one to a plain request through a proxy.
    for (const char *line : {"Accept:", "Proxy-Connection:", "Cache-Control: no-cache", "Pragma: no-cache",
                             "Accept-Encoding: identity", "Connection: close", language.constData()})
        m_headerList = curl().curl_slist_append(m_headerList, line);
    set(CURLOPT_HTTPHEADER, m_headerList);
    // The headers above are the server's; a proxy sees only its own.
    set(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));

    // TLS 1.2 or newer; the peer's chain and its name are verified.
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (url.scheme() == u"https") {
        if (TrustAnchors::sharedStoreUsable()) {
            if (!m_store)
                return false;
            // Nothing for curl to load: the shared store takes the place of its own.
            set(CURLOPT_CAINFO, static_cast<const char *>(nullptr));
            set(CURLOPT_CAPATH, static_cast<const char *>(nullptr));
            // curl would keep the store of a multi handle's first connection and put it in the place of the one
            // installed below on every later connection of that handle, whatever is trusted by then.
            set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
            set(CURLOPT_SSL_CTX_FUNCTION, &installStore);
            set(CURLOPT_SSL_CTX_DATA, static_cast<void *>(m_store));
        } else if (!trust.pem.isEmpty()) {
            curl_blob blob{const_cast<char *>(trust.pem.constData()), static_cast<size_t>(trust.pem.size()),
                           CURL_BLOB_COPY};
            set(CURLOPT_CAINFO_BLOB, &blob);
        }
    }

    // Qt's proxy settings, the application proxy included; curl never looks at the environment for one.
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    const QNetworkProxy proxy = proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first();
    QUrl proxyUrl;
    if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy)
        proxyUrl.setScheme(u"http"_s);
    else if (proxy.type() == QNetworkProxy::Socks5Proxy)
        proxyUrl.setScheme(u"socks5h"_s);
    if (!proxyUrl.scheme().isEmpty() && !proxy.hostName().isEmpty()) {
        proxyUrl.setHost(proxy.hostName());
        proxyUrl.setPort(proxy.port());
        m_proxyHost = proxy.hostName().toUtf8();
        m_viaProxy = true;
        set(CURLOPT_PROXY, proxyUrl.toEncoded().constData());
        // https goes through a CONNECT tunnel; plain http as a request in absolute form, as before.
        set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (!proxy.user().isEmpty()) {
            set(CURLOPT_PROXYUSERNAME, proxy.user().toUtf8().constData());
            set(CURLOPT_PROXYPASSWORD, proxy.password().toUtf8().constData());
            set(CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_ANY));
        }
        set(CURLOPT_NOPROXY, "");
    } else {
        set(CURLOPT_PROXY, "");
    }

    set(CURLOPT_HEADERFUNCTION, &Transfer::onHeaderLine);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &Transfer::onBodyBytes);
    set(CURLOPT_WRITEDATA, this);
    setMulti(CURLMOPT_SOCKETFUNCTION, &Transfer::onSocket);
    setMulti(CURLMOPT_SOCKETDATA, this);
    setMulti(CURLMOPT_TIMERFUNCTION, &Transfer::onTimer);
    setMulti(CURLMOPT_TIMERDATA, this);
    return ok;
}

bool Transfer::start()
{
    // Adding the handle asks for a timeout of 0 through onTimer(): the transfer begins in the event loop.
    m_added = curl().curl_multi_add_handle(m_multi, m_easy) == CURLM_OK;
    return m_added;
}

Failure Transfer::failure(const QUrl &url) const
{
    const QString detail
        = m_errorBuffer[0] ? QString::fromUtf8(m_errorBuffer) : QString::fromUtf8(curl().curl_easy_strerror(m_outcome));
    const QString hostNotFound = u"Host "_s + url.host() + u" not found"_s;
    long connectCode = 0;
    curl().curl_easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    if (m_viaProxy && connectCode != 0 && connectCode != 200) {
        // The proxy's answer to CONNECT: a server that is down or unknown reads as it does without a proxy.
        switch (connectCode) {
        case 503: return {u"SocketError"_s, u"Connection refused"_s};
        case 404: return {u"SocketError"_s, hostNotFound};
        case 407: return {u"ProxyError"_s, u"Proxy requires authentication"_s};
        case 403:
        case 405: return {u"ProxyError"_s, u"Proxy connection refused"_s};
        default: return {u"ProxyError"_s, u"Proxy protocol error (HTTP "_s + QString::number(connectCode) + u')'};
        }
    }
    switch (m_outcome) {
    case CURLE_COULDNT_RESOLVE_PROXY:
        return {u"ProxyError"_s, u"Proxy host "_s + QString::fromUtf8(m_proxyHost) + u" not found"_s};
    case CURLE_COULDNT_RESOLVE_HOST: return {u"SocketError"_s, hostNotFound};
    case CURLE_COULDNT_CONNECT: {
        if (m_viaProxy)
            return {u"ProxyError"_s, u"Proxy connection refused"_s};
        long osError = 0;
        curl().curl_easy_getinfo(m_easy, CURLINFO_OS_ERRNO, &osError);
        if (osError == ENETUNREACH || osError == EHOSTUNREACH)
            return {u"SocketError"_s, u"Network unreachable"_s};
        if (osError == ETIMEDOUT)
            return {u"SocketError"_s, u"Socket operation timed out"_s};
        return {u"SocketError"_s, u"Connection refused"_s};
    }
    case CURLE_OPERATION_TIMEDOUT: return {u"SocketError"_s, u"Socket operation timed out"_s};
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        // Closed or reset before an answer began.
        return {u"SocketError"_s, u"Connection closed"_s};
    case CURLE_PEER_FAILED_VERIFICATION: {
        long verifyResult = X509_V_OK;
        curl().curl_easy_getinfo(m_easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        return {u"TlsError"_s, u"SSL handshake failed: "_s + certificateProblem(verifyResult, detail)};
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED: return {u"TlsError"_s, u"SSL handshake failed: "_s + detail};
    default:
        // An answer that is no HTTP (an invalid status line, say), and whatever else curl reports, in its words.
        return {u"SocketError"_s, detail};
    }
}

} // namespace

QString HttpResult::cause() const
{
    return u"Exception: "_s + errorClass + u" Value: "_s + errorText;
}

QString HttpResult::failedTryLine(int attempt) const
{
    const QString count = u"Versuch: "_s + QString::number(attempt);
    if (errorClass == u"IdleTimeout")
        return u"Abfrage-Timeout. "_s + count;
    return u"Abfrage fehlgeschlagen ("_s + errorText + u"). "_s + count;
}

QByteArray HttpResult::header(const QByteArray &name) const
{
    return headerValue(headers, name);
}

HttpClient::HttpClient(QString userAgent)
    : m_userAgent(std::move(userAgent))
{
}

HttpClient::~HttpClient() = default;

void HttpClient::setUserAgent(const QString &userAgent)
{
    m_userAgent = userAgent;
}

namespace {
HttpClient::OutcomeObserver g_outcomeObserver;

HttpResult reported(const QUrl &url, HttpResult result)
{
    if (g_outcomeObserver)
        g_outcomeObserver(url, result);
    return result;
}
} // namespace

void HttpClient::setOutcomeObserver(OutcomeObserver observer)
{
    g_outcomeObserver = std::move(observer);
}

HttpResult HttpClient::get(const QUrl &url)
{
    return reported(url, run(url, nullptr));
}

HttpResult HttpClient::download(const QUrl &url, const QString &targetPath)
{
    return reported(url, store(url, targetPath));
}

HttpResult HttpClient::store(const QUrl &url, const QString &targetPath)
{
    if (Shutdown::requested())
        return cancelledResult(); // before a temporary file exists
    // QSaveFile writes a temporary file in the target's folder (on Linux an unnamed one, else "<target>.XXXXXX")
    // and renames it over the target on commit(); destroyed without commit(), it removes the temporary file and
    // the target stays as it was.
    QSaveFile file(targetPath);
    if (!file.open(QIODevice::WriteOnly)) {
        HttpResult result;
        result.errorClass = u"FileError"_s;
        result.errorText = u"Datei "_s + QFileInfo(targetPath).absoluteFilePath() + u" kann nicht angelegt werden: "_s
            + file.errorString();
        return result;
    }
    HttpResult result = run(url, &file);
    if (!result.ok)
        return result; // the temporary file is discarded with `file`
    if (!file.commit()) {
        result.ok = false;
        result.bytesWritten = 0;
        result.errorClass = u"FileError"_s;
        result.errorText = u"Datei "_s + QFileInfo(targetPath).absoluteFilePath()
            + u" kann nicht geschrieben werden: "_s + file.errorString();
    }
    return result;
}

QUrl HttpClient::urlAsBuilt(const QString &url)
{
    return QUrl(url, QUrl::TolerantMode);
}

void HttpClient::setIdleTimeoutMs(int ms)
{
    g_idleTimeoutMs = ms;
}

void HttpClient::setLowSpeedTimeMs(int ms)
{
    g_lowSpeedTimeMs = ms;
}

int HttpClient::lowSpeedTimeMs()
{
    return g_lowSpeedTimeMs;
}

int HttpClient::idleTimeoutMs()
{
    return g_idleTimeoutMs;
}

quint64 HttpClient::requestsSent()
{
    return g_requestsSent;
}

quint64 HttpClient::handleSetsMade()
{
    return g_handleSetsMade;
}

quint64 HttpClient::sessionCachesMade()
{
    return g_sessionCachesMade;
}

HttpResult HttpClient::run(const QUrl &url, QSaveFile *file)
{
    if (Shutdown::requested())
        return cancelledResult();
    HttpResult result;
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"http" && url.scheme() != u"https")) {
        result.errorClass = u"UrlError"_s;
        result.errorText = u"Ungültige Adresse: "_s + url.toString();
        return result;
    }
    QString unavailable;
    if (!curlLibrary(&unavailable) || !platform::cryptoLibrary(&unavailable)) {
        result.errorClass = u"LibraryError"_s;
        result.errorText = u"Bibliothek für Anfragen kann nicht geladen werden: "_s + unavailable;
        return result;
    }

    Trust trust;
    if (url.scheme() == u"https") {
        const QList<QSslCertificate> cas = QSslConfiguration::defaultConfiguration().caCertificates();
        TrustAnchors &anchors = TrustAnchors::instance();
        trust.serial = anchors.serial(cas);
        if (TrustAnchors::sharedStoreUsable())
            trust.store = anchors.store(cas);
        else if (!cas.isEmpty())
            trust.pem = anchors.pem(cas);
    }
    // Declared before the transfer, so that the handles go back only once the transfer has let them go.
    LeaseReturn kept(KeptState::forThisThread().lease(trust.serial));
    QEventLoop loop;
    Transfer transfer(loop, kept.lease());
    BodyTracker tracked;
    bool writeFailed = false;
    qint64 bodyBytes = 0; // received so far, kept or not, for the low-speed limit
    // Body bytes for the file, not written yet: they go in blocks, not one system call per TLS record.
    QByteArray block;
    if (file)
        block.reserve(kFileBlockSize + kReceiveBufferSize);
    const auto writeBlock = [&] {
        if (!writeFailed && !block.isEmpty() && file->write(block) != block.size())
            writeFailed = true;
        block.resize(0);
        return !writeFailed;
    };

    enum class Stop { None, IdleTimeout, LowSpeed, Cancelled };
    Stop stop = Stop::None;
    const int idleMs = idleTimeoutMs();
    const int lowSpeedMs = lowSpeedTimeMs();
    // Context of every connection made here, so that they all go before the transfer does.
    QObject receiver;
    QTimer idle;
    idle.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the rule is "no byte for the whole time".
    idle.setTimerType(Qt::PreciseTimer);
    idle.setInterval(idleMs);
    QObject::connect(&idle, &QTimer::timeout, &receiver, [&] {
        if (!transfer.finished())
            stop = Stop::IdleTimeout;
        loop.quit();
    });
    // Every byte of the answer starts the wait anew.
    transfer.onBytes = [&idle] { idle.start(); };
    transfer.onBody = [&](QByteArrayView bytes) {
        bodyBytes += bytes.size();
        // An error answer's body is never stored, nor kept.
        if (!isSuccess(transfer.status()))
            return;
        tracked.add(bytes);
        if (!file) {
            result.body.append(bytes);
            return;
        }
        block.append(bytes);
        if (block.size() >= kFileBlockSize && !writeBlock())
            transfer.refuseBody(); // nothing more can be stored: the transfer ends here
    };
    LowSpeedWatch lowSpeedWatch;
    QTimer lowSpeed;
    lowSpeed.setInterval(qMax(1, lowSpeedMs / kLowSpeedChecksPerWindow));
    QObject::connect(&lowSpeed, &QTimer::timeout, &receiver, [&] {
        if (!transfer.finished() && lowSpeedWatch.tooSlow(bodyBytes)) {
            stop = Stop::LowSpeed;
            loop.quit();
        }
    });
    const auto cancel = [&] {
        stop = Stop::Cancelled;
        loop.quit();
    };
    QObject::connect(Shutdown::instance(), &Shutdown::started, &receiver, cancel);
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &receiver, cancel);

    if (!transfer.prepare(url, m_userAgent, trust) || !transfer.start()) {
        result.errorClass = u"SocketError"_s;
        result.errorText = u"libcurl kann die Abfrage nicht starten"_s;
        return result;
    }
    ++g_requestsSent;
    idle.start();
    lowSpeed.start();
    if (!transfer.finished())
        loop.exec();
    idle.stop();
    lowSpeed.stop();

    if (stop == Stop::Cancelled || Shutdown::requested() || !transfer.finished()) {
        // The body read so far is dropped here, and the caller's temporary file with the caller's QSaveFile; the
        // connection closes with the transfer.
        HttpResult timedOut;
        timedOut.httpStatus = transfer.status();
        timedOut.headers = transfer.headers();
        // Anything but the two limits means the program is closing: Shutdown, or QCoreApplication::exit(), which
        // ends every running event loop, this one included.
        if ((stop != Stop::IdleTimeout && stop != Stop::LowSpeed) || Shutdown::requested())
            return cancelledResult();
        if (stop == Stop::LowSpeed) {
            timedOut.errorClass = u"LowSpeed"_s;
            timedOut.errorText = u"Weniger als "_s + QString::number(kLowSpeedLimitBytes) + u" Byte in "_s
                + secondsText(lowSpeedMs) + u" s vom Server: Abfrage abgebrochen"_s;
            return timedOut;
        }
        timedOut.errorClass = u"IdleTimeout"_s;
        timedOut.errorText = u"Keine Daten vom Server seit "_s + secondsText(idleMs) + u" s: Abfrage abgebrochen"_s;
        return timedOut;
    }

    if (file)
        writeBlock();
    result.httpStatus = transfer.status();
    result.headers = transfer.headers();
    const CURLcode outcome = transfer.outcome();
    const bool success = isSuccess(result.httpStatus);
    const qint64 declared = success ? declaredLength(result.headers, result.httpStatus) : -1;
    // A body delimited by the close alone ends with the connection, however it ended: a reset, or a TLS stream cut
    // without close_notify, reads like an orderly close, and the PDF rule below is what catches a cut document.
    const bool endedByClose = success && isCloseDelimited(result.headers, result.httpStatus)
        && (outcome == CURLE_RECV_ERROR || outcome == CURLE_PARTIAL_FILE);
    if (writeFailed) {
        result.errorClass = u"FileError"_s;
        result.errorText = u"Datei "_s + QFileInfo(file->fileName()).absoluteFilePath()
            + u" kann nicht geschrieben werden: "_s + file->errorString();
    } else if (outcome != CURLE_OK && success && !endedByClose) {
        // The head of a success arrived and then the transfer broke off.
        result.errorClass = u"IncompleteBody"_s;
        if (declared >= 0)
            result.errorText = shortBodyText(tracked.size(), declared);
        else
            result.errorText = u"Antwort unvollständig: Verbindung nach "_s + QString::number(tracked.size())
                + u" Byte abgebrochen"_s;
    } else if (result.httpStatus != 0 && !success) {
        result.errorClass = u"HttpStatusError"_s;
        result.errorText
            = u"HTTP/1.1 "_s + QString::number(result.httpStatus) + u' ' + QString::fromLatin1(transfer.reason());
    } else if (outcome != CURLE_OK && !endedByClose) {
        const Failure failure = transfer.failure(url);
        result.errorClass = failure.errorClass;
        result.errorText = failure.errorText;
    } else if (declared >= 0 && declared != tracked.size()) {
        // curl ends a body at its Content-Length; checked here all the same, since a short one must never pass.
        result.errorClass = u"IncompleteBody"_s;
        result.errorText = shortBodyText(tracked.size(), declared);
    } else if (tracked.lacksPdfEnd()) {
        result.errorClass = u"IncompleteBody"_s;
        result.errorText = u"PDF unvollständig: %%EOF fehlt"_s;
    } else {
        result.ok = true;
        if (file)
            result.bytesWritten = tracked.size();
    }
    if (!result.ok)
        result.body.clear(); // a failed answer counts as having no body
    kept.succeeded = result.ok;
    return result;
}
