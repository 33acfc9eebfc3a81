#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

class QSaveFile;

struct HttpResult
{
    bool ok = false;        // a 2xx status and the whole body arrived (and, for download(), was stored)
    bool cancelled = false; // the program is closing: not a failure to report or to retry
    int httpStatus = 0;     // 0 when no answer arrived
    // Kind of failure, for the log: UrlError, FileError, TlsError, ProxyError, SocketError, HttpStatusError,
    // IdleTimeout, LowSpeed, IncompleteBody, LibraryError (libcurl or libcrypto cannot be opened), Aborted (with
    // cancelled set).
    QString errorClass;
    QString errorText; // German, says what went wrong
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;         // get() only; empty when the request failed
    qint64 bytesWritten = 0; // download() only: the size of the body stored at the target; 0 when nothing was stored

    // Value of a response header (case-insensitive name); empty when missing.
    QByteArray header(const QByteArray &name) const;
    // The failure as the log states it: "Exception: <class> Value: <text>".
    QString cause() const;
    // The counted line of a failed try for the log pane: "Abfrage-Timeout. Versuch: n" only when the server went
    // silent, else "Abfrage fehlgeschlagen (<errorText>). Versuch: n".
    QString failedTryLine(int attempt) const;
};

// The blocking request helper: sends a GET (with libcurl) and runs a nested event loop until the answer is complete,
// so the window keeps being served meanwhile; a request made from inside that loop runs on its own. One instance per
// operation; what outlives it is libcurl's state (see handleSetsMade()), never a connection.
// Every request: HTTP/1.1, "Connection: close", "Accept-Encoding: identity", TLS 1.2 or newer with certificate
// verification, no redirects followed. A transfer that receives no byte for idleTimeoutMs() fails (IdleTimeout);
// one that receives bytes, but fewer than kLowSpeedLimitBytes in any lowSpeedTimeMs(), fails too (LowSpeed), so a
// trickle cannot hold a request for ever; a steady slow answer above that limit may take as long as it needs.
// One try is one request on the wire: nothing sends a request again by itself, the caller's retries are the only ones.
// The proxy is the one Qt's proxy settings name for the URL (the application proxy included; never one from the
// environment). The peer is verified against the CA certificates of QSslConfiguration::defaultConfiguration(), or
// against the system's while that lists none.
//
// A body counts as complete when the framing says so: its Content-Length matched the bytes received, a chunked
// body ended with its last chunk, or a body without either ended with the connection's close. Whatever the framing,
// a body that begins with "%PDF-" must hold "%%EOF" within its last 1024 bytes. A reset connection, and a TLS stream
// cut without close_notify, end a body delimited by the close alone like an orderly close, so such a body that breaks
// off that way counts as complete unless the PDF rule catches it.
//
// Once Shutdown::requested() is true, requests return at once, and a running one is aborted: cancelled is set and
// no file is changed.
class HttpClient
{
public:
    explicit HttpClient(QString userAgent = QString());
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    void setUserAgent(const QString &userAgent);

    // The body in memory.
    HttpResult get(const QUrl &url);
    // Streams the body into a temporary file beside targetPath, renamed over targetPath only when the status was
    // 2xx and the whole body arrived. On any failure the file at targetPath stays as it was and no temporary file
    // remains.
    HttpResult download(const QUrl &url, const QString &targetPath);

    // A URL string exactly as built: percent-escapes it contains stay as they are.
    static QUrl urlAsBuilt(const QString &url);

    // Told of the end of every request (cancelled ones included), on the thread that made it; one for the process.
    using OutcomeObserver = std::function<void(const QUrl &url, const HttpResult &result)>;
    static void setOutcomeObserver(OutcomeObserver observer);

    // Process-wide; 60000 unless a test shortens it.
    static void setIdleTimeoutMs(int ms);
    static int idleTimeoutMs();
    static constexpr qint64 kLowSpeedLimitBytes = 1024;
    // Process-wide; 60000 unless a test shortens it.
    static void setLowSpeedTimeMs(int ms);
    static int lowSpeedTimeMs();

    // Requests sent by this process so far, every try counted (whether or not an answer came).
    static quint64 requestsSent();
    // libcurl state made by this process so far. A thread keeps the handles of a request that succeeded, reset, for
    // its next request, and one cache of DNS answers and TLS sessions they share; a failed or cancelled request, and
    // a change of the trusted certificates, drop both, so that the next request makes them anew. A request nested
    // inside another's loop makes or takes handles of its own.
    static quint64 handleSetsMade();
    static quint64 sessionCachesMade();

private:
    HttpResult run(const QUrl &url, QSaveFile *file);
    HttpResult store(const QUrl &url, const QString &targetPath);

    QString m_userAgent;
};
