#include "server/http_client.h"

#include "base/shutdown.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTimer>

#include <atomic>
#include <deque>

using namespace Qt::StringLiterals;

namespace {

constexpr int kDefaultIdleTimeoutMs = 60000;
constexpr int kDefaultLowSpeedTimeMs = 60000;
// The low-speed window is checked this many times per window length.
constexpr int kLowSpeedChecksPerWindow = 10;
// PDF readers look for the end marker within the last 1024 bytes of a file.
constexpr qsizetype kPdfTailSize = 1024;
constexpr qsizetype kDrainPieceSize = qsizetype{256} * 1024;

std::atomic<int> g_idleTimeoutMs{kDefaultIdleTimeoutMs};
std::atomic<int> g_lowSpeedTimeMs{kDefaultLowSpeedTimeMs};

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

QNetworkRequest makeRequest(const QUrl &url, const QString &userAgent)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Qt's own transfer timeout stays off: the idle timeout in run() replaces it and names its failure.
    request.setTransferTimeout(0);
    if (!userAgent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    // Qt would otherwise ask for gzip and hand back decompressed bytes that differ from what the
    // server sent.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setRawHeader("Connection", "close");
    if (url.scheme() == u"https") {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setProtocol(QSsl::TlsV1_2OrLater);
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(tls);
    }
    return request;
}

QString errorClassOf(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::SslHandshakeFailedError)
        return u"TlsError"_s;
    if (error >= QNetworkReply::ProxyConnectionRefusedError && error < QNetworkReply::ContentAccessDenied)
        return u"ProxyError"_s;
    if (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownServerError)
        return u"HttpStatusError"_s;
    return u"SocketError"_s;
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

QString statusLine(QNetworkReply *reply, int status)
{
    return u"HTTP/1.1 "_s + QString::number(status) + u' '
        + reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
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

// The Content-Length a finished 2xx answer declared, or -1 when its framing is another one (or there is no body).
qint64 declaredLength(QNetworkReply *reply, int status)
{
    if (status == 204 || status == 304 || reply->hasRawHeader("Transfer-Encoding"))
        return -1;
    const QByteArray value = reply->rawHeader("Content-Length");
    if (value.isEmpty())
        return -1;
    // Qt joins repeated headers with ", "; repeated values must be equal anyway.
    bool ok = false;
    const qint64 length = value.split(',').first().trimmed().toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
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
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpClient::HttpClient(QString userAgent)
    : m_userAgent(std::move(userAgent))
{
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpClient::~HttpClient() = default;

void HttpClient::setUserAgent(const QString &userAgent)
{
    m_userAgent = userAgent;
}

HttpResult HttpClient::get(const QUrl &url)
{
    return run(url, nullptr);
}

HttpResult HttpClient::download(const QUrl &url, const QString &targetPath)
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

HttpResult HttpClient::run(const QUrl &url, QSaveFile *file)
{
    if (Shutdown::requested())
        return cancelledResult();
    HttpResult result;
    if (!url.isValid() || url.host().isEmpty()) {
        result.errorClass = u"UrlError"_s;
        result.errorText = u"Ungültige Adresse: "_s + url.toString();
        return result;
    }

    // No read buffer limit on the reply: with one, Qt's network thread pauses reading and over TLS is not always
    // woken again (streaming runs stalled for good under CPU load). Nothing piles up here instead: every readyRead
    // drains the reply completely, straight into the file.
    QNetworkReply *reply = m_manager.get(makeRequest(url, m_userAgent));
    BodyTracker tracked;
    bool writeFailed = false;
    qint64 bodyBytes = 0; // read so far, kept or not, for the low-speed limit
    // Pieces of a fixed size, so that draining a large backlog costs no copy of the whole backlog.
    QByteArray piece(kDrainPieceSize, Qt::Uninitialized);
    const auto drain = [&] {
        // An error answer's body is never stored, nor kept.
        const bool keep = isSuccess(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
        for (;;) {
            const qint64 size = reply->read(piece.data(), piece.size());
            if (size <= 0)
                return;
            bodyBytes += size;
            if (!keep)
                continue;
            tracked.add(QByteArrayView(piece.constData(), size));
            if (!file)
                result.body.append(piece.constData(), size);
            else if (!writeFailed && file->write(piece.constData(), size) != size)
                writeFailed = true;
        }
    };

    enum class Stop { None, IdleTimeout, LowSpeed, Cancelled };
    Stop stop = Stop::None;
    const int idleMs = idleTimeoutMs();
    const int lowSpeedMs = lowSpeedTimeMs();
    QEventLoop loop;
    // Context of every connection made here, so that they all go before the reply is aborted or deleted.
    QObject receiver;
    QTimer idle;
    idle.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the rule is "no byte for the whole time".
    idle.setTimerType(Qt::PreciseTimer);
    idle.setInterval(idleMs);
    QObject::connect(&idle, &QTimer::timeout, &receiver, [&] {
        if (!reply->isFinished())
            stop = Stop::IdleTimeout;
        loop.quit();
    });
    // Every sign of bytes from the server starts the wait anew.
    const auto received = [&idle] { idle.start(); };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &receiver, received);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &receiver, received);
    LowSpeedWatch lowSpeedWatch;
    QTimer lowSpeed;
    lowSpeed.setInterval(qMax(1, lowSpeedMs / kLowSpeedChecksPerWindow));
    QObject::connect(&lowSpeed, &QTimer::timeout, &receiver, [&] {
        if (!reply->isFinished() && lowSpeedWatch.tooSlow(bodyBytes)) {
            stop = Stop::LowSpeed;
            loop.quit();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &receiver, [&] {
        idle.start();
        drain();
    });
    QObject::connect(reply, &QNetworkReply::finished, &receiver, [&loop] { loop.quit(); });
    const auto cancel = [&] {
        stop = Stop::Cancelled;
        loop.quit();
    };
    QObject::connect(Shutdown::instance(), &Shutdown::started, &receiver, cancel);
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &receiver, cancel);
    idle.start();
    lowSpeed.start();
    if (!reply->isFinished())
        loop.exec();
    idle.stop();
    lowSpeed.stop();

    if (stop == Stop::Cancelled || Shutdown::requested() || !reply->isFinished()) {
        QObject::disconnect(reply, nullptr, &receiver, nullptr);
        HttpResult timedOut;
        timedOut.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        timedOut.headers = reply->rawHeaderPairs();
        // Before the reply goes: the body read so far is dropped with it, and the caller's temporary file with
        // the caller's QSaveFile.
        reply->abort();
        delete reply;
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

    QObject::disconnect(reply, nullptr, &receiver, nullptr);
    drain();
    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.headers = reply->rawHeaderPairs();
    const QNetworkReply::NetworkError error = reply->error();
    const qint64 declared = isSuccess(result.httpStatus) ? declaredLength(reply, result.httpStatus) : -1;
    if (error != QNetworkReply::NoError && isSuccess(result.httpStatus)) {
        // The head of a success arrived and then the transfer broke off: Qt reports a cut Content-Length or chunked
        // body as RemoteHostClosedError, whether the connection was closed or reset.
        result.errorClass = u"IncompleteBody"_s;
        if (declared >= 0)
            result.errorText = shortBodyText(tracked.size(), declared);
        else
            result.errorText = u"Antwort unvollständig: Verbindung nach "_s + QString::number(tracked.size())
                + u" Byte abgebrochen"_s;
    } else if (error != QNetworkReply::NoError) {
        result.errorClass = errorClassOf(error);
        result.errorText = result.httpStatus != 0 ? statusLine(reply, result.httpStatus) : reply->errorString();
    } else if (!isSuccess(result.httpStatus)) {
        result.errorClass = u"HttpStatusError"_s;
        result.errorText = statusLine(reply, result.httpStatus);
    } else if (writeFailed) {
        result.errorClass = u"FileError"_s;
        result.errorText = u"Datei "_s + QFileInfo(file->fileName()).absoluteFilePath()
            + u" kann nicht geschrieben werden: "_s + file->errorString();
    } else if (declared >= 0 && declared != tracked.size()) {
        // Qt ends a body at its Content-Length; checked here all the same, since a short one must never pass.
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
    delete reply;
    return result;
}
