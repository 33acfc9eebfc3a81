/*
 * Rewrites the query of an address byte by byte in UTF-8, copying everything up to and including
 * the first "?" unchanged, and leaves the encoding of single values to Qt.
 */
#include "server/url_encoding.h"

#include <QUrl>

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool mustEncode(unsigned char c)
{
    if (c <= 32 || c >= 127)
        return true;
    static constexpr char kSpecial[] = "*<>#%{}|\\^[]\"`";
    for (const char s : kSpecial) {
        // The loop also visits the literal's closing NUL, which is not one of the special
        // characters.
        if (s != '\0' && c == static_cast<unsigned char>(s))
            return true;
    }
    return false;
}

} // namespace

QString encodeListUrl(const QString &url)
{
    const qsizetype queryStart = url.indexOf(u'?');
    if (queryStart < 0)
        return url;
    const QByteArray query = url.mid(queryStart + 1).toUtf8();
    QString encoded = url.left(queryStart + 1);
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (qsizetype i = 0; i < query.size(); ++i) {
        const auto c = static_cast<unsigned char>(query.at(i));
        // Both digits must lie inside the query: "%41" passes unchanged, while a final "%4"
        // becomes "%254".
        const bool validEscape
            = c == '%' && i + 2 < query.size() && isHexDigit(query.at(i + 1)) && isHexDigit(query.at(i + 2));
        if (validEscape || !mustEncode(c)) {
            encoded += QChar::fromLatin1(static_cast<char>(c));
        } else {
            // High half first, then low: the byte 0xC3 gives "C" and "3", so "%C3".
            encoded += u'%';
            encoded += QChar::fromLatin1(kHex[c >> 4]);
            encoded += QChar::fromLatin1(kHex[c & 0xF]);
        }
    }
    return encoded;
}

QString encodeQueryValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}
