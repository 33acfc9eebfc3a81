#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace helpcentre {

// The help-centre site; the only place its address is written.
inline constexpr char16_t kSite[] = u"https://helpcenter.morvex.de";

QUrl versionFileUrl();
QUrl downloadsPageUrl();

// Removes leading and trailing blanks and control characters (codes up to 32).
QString trimBlanksAndControls(const QString &text);

// Why the answer cannot be a published version ("v1.99u14"): a page of another site, a cut or binary answer.
// Empty when it can be one; an empty answer counts as an (empty) version.
QString notAVersion(const QByteArray &answerBody);

// The pane message when the published version differs from ours (exact, case-sensitive
// after trimming both sides), nullopt when they are equal.
std::optional<QString> newVersionMessage(const QByteArray &answerBody, const QString &versionLabel);

} // namespace helpcentre
