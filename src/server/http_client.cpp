#include "server/http_client.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QIODevice>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kReadBufferSize = 256 * 1024;

QNetworkRequest makeRequest(const QUrl &url, const QString &userAgent)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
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

} // namespace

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

HttpResult HttpClient::getInto(const QUrl &url, QIODevice *sink)
{
    return run(url, sink);
}

QUrl HttpClient::urlAsBuilt(const QString &url)
{
    return QUrl(url, QUrl::TolerantMode);
}

HttpResult HttpClient::run(const QUrl &url, QIODevice *sink)
{
    HttpResult result;
    if (!url.isValid() || url.host().isEmpty()) {
        result.errorClass = u"UrlError"_s;
        result.errorText = u"Ungültige Adresse: "_s + url.toString();
        return result;
    }

    QNetworkReply *reply = m_manager.get(makeRequest(url, m_userAgent));
    reply->setReadBufferSize(kReadBufferSize);
    bool writeFailed = false;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        const QByteArray chunk = reply->readAll();
        if (sink) {
            if (!writeFailed && sink->write(chunk) != chunk.size())
                writeFailed = true;
            result.bytesWritten += chunk.size();
        } else {
            result.body += chunk;
        }
    });

    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();

    if (!reply->isFinished()) {
        // The application is shutting down: drop the transfer and let the caller unwind.
        reply->disconnect();
        reply->abort();
        result.errorClass = u"Aborted"_s;
        result.errorText = u"Abfrage abgebrochen"_s;
        delete reply;
        return result;
    }

    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.headers = reply->rawHeaderPairs();
    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::NoError) {
        result.errorClass = errorClassOf(error);
        if (result.httpStatus != 0) {
            result.errorText = u"HTTP/1.1 "_s + QString::number(result.httpStatus) + u' '
                + reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        } else {
            result.errorText = reply->errorString();
        }
    } else if (result.httpStatus < 200 || result.httpStatus > 299) {
        result.errorClass = u"HttpStatusError"_s;
        result.errorText = u"HTTP/1.1 "_s + QString::number(result.httpStatus) + u' '
            + reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    } else if (writeFailed) {
        result.errorClass = u"FileError"_s;
        result.errorText = sink->errorString();
    } else {
        result.ok = true;
    }
    if (!result.ok)
        result.body.clear(); // a failed answer counts as having no body
    reply->disconnect();
    delete reply;
    return result;
}
