#include "app/version_check.h"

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

std::optional<QString> newVersionMessage(const QByteArray &answerBody, const QString &versionLabel)
{
    const QString published = trimBlanksAndControls(QString::fromUtf8(answerBody));
    if (published == trimBlanksAndControls(versionLabel))
        return std::nullopt;
    return u"Es wurde eine neue Version (" % published
        % u") veröffentlicht. Besuchen Sie das morvex Helpcenter um zu aktualisieren!";
}

} // namespace helpcentre
