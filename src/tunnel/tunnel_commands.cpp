#include "tunnel/tunnel_commands.h"

#include "server/back_office.h"
#include "services/settings_file.h"

#include <QFileInfo>
#include <QUrl>

#include <array>

using namespace Qt::StringLiterals;

namespace tunnel {

namespace {

struct Keyword
{
    QLatin1StringView text;
    CommandKind kind;
};

constexpr std::array<Keyword, 5> kPrefixKeywords{{
    {"get_http"_L1, CommandKind::LabelDocument},
    {"get_wne"_L1, CommandKind::DeliveryNote},
    {"get_label"_L1, CommandKind::LabelOrder},
    {"get_fehler"_L1, CommandKind::ServerError},
    {"get_logfile"_L1, CommandKind::LogFile},
}};

constexpr int kHighestDocumentNumber = 65535;

} // namespace

Command parseCommand(const QString &message)
{
    if (message == "get_config"_L1)
        return {CommandKind::Config, QString()};
    for (const Keyword &keyword : kPrefixKeywords) {
        if (message.startsWith(keyword.text))
            return {keyword.kind, message.mid(keyword.text.size() + 1)};
    }
    return {};
}

QString configReply(const IniFile &ini, const ShownPrinters &printers)
{
    const auto text = [&ini](const QString &section, const QString &key, const QString &def) {
        return ini.readString(section, key, def);
    };
    const auto flag = [&ini](const QString &section, const QString &key) {
        return ini.readBool(section, key, false) ? u"1"_s : u"0"_s;
    };
    const QString access = u"Zugangsdaten"_s;
    const QString printing = u"Drucker"_s;
    const QString user = text(access, u"Benutzername"_s, u"Benutzername"_s);
    const QStringList lines{
        u"current_config"_s,
        u"Benutzername="_s + user,
        u"Passwort="_s + user,
        u"Instanzname="_s + text(access, u"Instanzname"_s, u"Instanzname"_s),
        u"Server="_s + text(access, u"Server"_s, QString::fromUtf16(backoffice::kFirstDomain) + u"/admin/"_s),
        u"Rechnungsdrucker="_s + printers.documents,
        u"Labeldrucker="_s + printers.labels,
        u"Ettikettendrucker="_s + printers.realtimeLabels,
        u"GLSLabeldrucker="_s + printers.glsLabels,
        u"RechnungenRunterladen="_s + flag(printing, u"RechnungenRunterladen"_s),
        u"RechnungenDrucken="_s + flag(printing, u"RechnungenDrucken"_s),
        u"LabelRunterladen="_s + flag(printing, u"LabelRunterladen"_s),
        u"LabelDrucken="_s + flag(printing, u"LabelDrucken"_s),
        u"GLSRunterladen="_s + flag(printing, u"GLSRunterladen"_s),
        u"GLSDrucken="_s + flag(printing, u"GLSDrucken"_s),
        u"GutschriftenRunterladen="_s + flag(printing, u"GutschriftenRunterladen"_s),
        u"GutschriftenDrucken="_s + flag(printing, u"GutschriftenDrucken"_s),
        u"DATEV="_s + flag(u"DATEV"_s, u"active"_s),
        u"EtikettenRunterladen="_s + flag(printing, u"EtikettenRunterladen"_s),
        u"EtikettenDrucken="_s + flag(printing, u"EtikettenDrucken"_s),
    };
    QString reply;
    for (const QString &line : lines)
        reply += line + u"\r\n"_s;
    return reply;
}

bool acceptableLogName(const QString &name)
{
    for (const QString &part : {u"\\"_s, u"/"_s, u":"_s, u".."_s}) {
        if (name.contains(part))
            return false;
    }
    // A zero character would end the file name early below the file system.
    return !name.contains(QChar(0));
}

int nextFreeDocumentNumber(const QString &folder, const QString &prefix)
{
    for (int n = 0; n <= kHighestDocumentNumber; ++n) {
        if (!QFileInfo::exists(folder + u'/' + prefix + QString::number(n) + u".pdf"_s))
            return n;
    }
    return -1;
}

bool acceptableDocumentAddress(const QString &address)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http"_L1 || scheme == "https"_L1) && !url.host().isEmpty();
}

} // namespace tunnel
