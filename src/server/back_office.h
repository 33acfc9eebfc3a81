#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Addressing of the back office and the pieces of the login exchange that need no window.
namespace backoffice {

inline constexpr char16_t kFirstDomain[] = u"morvex.de";
inline constexpr char16_t kSecondDomain[] = u"morvex.net";
inline constexpr char16_t kAlternateDomain[] = u"morvex-alt.de";

// The entries of the server list, in order.
QStringList serverListEntries();

// scheme + "://" + instance + "." + domain
QString address(bool ssl, const QString &instance, const QString &domain);

QString sessionPageUrl(const QString &address);
// User name and password are percent-encoded so "&", "#", "?" and blanks reach the server intact.
QString loginUrl(const QString &address, const QString &sessionId, const QString &user, const QString &password);
QString sessionCheckUrl(const QString &address, const QString &sessionId);

struct ExtractedSession
{
    QString id;
    bool fromPage = false; // false: taken from the "X-Session" header
};
// The id of the attribute pair "sid" value="..." in the page, else the header less its last character.
ExtractedSession extractSessionId(const QByteArray &page, const QByteArray &xSessionHeader);

bool accessGranted(const QByteArray &body);

QString userAgent(const QString &versionLabel, qint64 processId, const QString &instance, const QString &server);

// Session ids and passwords never reach a log whole: every "sid=" value, every session
// attribute of a page and every occurrence of the known ids is masked, "usr_pwd=" values are hidden.
QString maskSecrets(const QString &text, const QStringList &knownSessionIds);
QString maskedSessionId(const QString &id);

} // namespace backoffice
