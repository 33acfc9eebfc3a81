#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>
#include <QUrl>

class QIODevice;

struct HttpResult
{
    bool ok = false;       // transfer complete and a 2xx status
    int httpStatus = 0;    // 0 when no answer arrived
    QString errorClass;    // kind of failure, for the log
    QString errorText;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;       // empty when the body went into a device
    qint64 bytesWritten = 0;

    // Value of a response header (case-insensitive name); empty when missing.
    QByteArray header(const QByteArray &name) const;
};

// The blocking request helper: sends a GET and runs a nested event loop until the answer is
// complete, so the window keeps being served meanwhile. One instance per operation.
// Every request: HTTP/1.1, "Connection: close", "Accept-Encoding: identity", TLS 1.2 or newer
// with certificate verification, no redirects followed, no transfer timeout.
class HttpClient
{
public:
    explicit HttpClient(QString userAgent = QString());
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    void setUserAgent(const QString &userAgent);

    HttpResult get(const QUrl &url);
    // Streams the body into `sink` as it arrives; memory stays bounded by the read buffer.
    HttpResult getInto(const QUrl &url, QIODevice *sink);

    // A URL string exactly as built: percent-escapes it contains stay as they are.
    static QUrl urlAsBuilt(const QString &url);

private:
    HttpResult run(const QUrl &url, QIODevice *sink);

    QNetworkAccessManager m_manager;
    QString m_userAgent;
};
