#include "app/version_check.h"

#include <QStringBuilder>

#include <algorithm>

namespace helpcentre {

QUrl versionFileUrl()
{
    return QUrl(QString::fromUtf16(kSite) + u"/resources/MORVEX_Tool.version");
}

QUrl downloadsPageUrl()
{
    return QUrl(QString::fromUtf16(kSite) + u"/article/downloads/morvex_drucktool.htm");
}

QString trimBlanksAndControls(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

QString notAVersion(const QByteArray &answerBody)
{
    constexpr qsizetype kLongestVersion = 32;
    const QString published = trimBlanksAndControls(QString::fromUtf8(answerBody));
    const bool versionCharacters = std::all_of(published.begin(), published.end(), [](QChar c) {
        return (c.unicode() < 128 && c.isLetterOrNumber()) || c == u'.' || c == u'-' || c == u'_' || c == u'+';
    });
    if (published.size() <= kLongestVersion && versionCharacters)
        return {};
    QString shown = published.simplified().left(40);
    if (shown.size() < published.simplified().size())
        shown += u'…';
    return u"Antwort ist keine Versionsangabe: \"" % shown % u'"';
}

std::optional<QString> newVersionMessage(const QByteArray &answerBody, const QString &versionLabel)
{
    const QString published = trimBlanksAndControls(QString::fromUtf8(answerBody));
    if (published == trimBlanksAndControls(versionLabel))
        return std::nullopt;
    return u"Es wurde eine neue Version (" % published
        % u") veröffentlicht. Besuchen Sie das morvex Helpcenter um zu aktualisieren!";
}

} // namespace helpcentre
