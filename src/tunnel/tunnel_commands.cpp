#include "tunnel/tunnel_commands.h"

#include "server/back_office.h"
#include "services/settings_file.h"

#include <QDirIterator>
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
// After this many files in a row that the last listing did not show, the folder is listed again.
constexpr int kUnknownFilesBeforeListing = 64;

// Names compare as the file system compares them.
#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity kNameCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kNameCase = Qt::CaseSensitive;
#endif

QString documentPath(const QString &folder, const QString &prefix, int number)
{
    return folder + u'/' + prefix + QString::number(number) + u".pdf"_s;
}

// The n of a name exactly as documentPath() builds it (no sign, no leading zero), else -1.
int numberIn(QStringView name, QStringView prefix)
{
    constexpr QStringView suffix = u".pdf";
    if (name.size() <= prefix.size() + suffix.size() || !name.startsWith(prefix, kNameCase)
        || !name.endsWith(suffix, kNameCase))
        return -1;
    const QStringView digits = name.sliced(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() > 5 || (digits.size() > 1 && digits.front() == u'0'))
        return -1;
    int number = 0;
    for (const QChar digit : digits) {
        if (digit < u'0' || digit > u'9')
            return -1;
        number = number * 10 + (digit.unicode() - u'0');
    }
    return number <= kHighestDocumentNumber ? number : -1;
}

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
        if (!QFileInfo::exists(documentPath(folder, prefix, n)))
            return n;
    }
    return -1;
}

DocumentNumbers::Taken DocumentNumbers::list(const QString &folder, const QString &prefix)
{
    Taken taken(kHighestDocumentNumber + 1, false);
    // System: FIFOs, sockets and devices are files to the rule, and so are links, which are checked below.
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        const int n = numberIn(entries.fileName(), prefix);
        if (n < 0)
            continue;
        const QFileInfo entry = entries.fileInfo();
        if (entry.isSymLink() && !entry.exists())
            continue;
        taken[n] = true;
    }
    return taken;
}

void DocumentNumbers::learn(const QString &folder, const QString &prefix, Taken taken)
{
    taken.resize(kHighestDocumentNumber + 1, false);
    for (Known &entry : m_known) {
        if (entry.folder == folder && entry.prefix == prefix) {
            entry.taken = std::move(taken);
            entry.from = 0;
            return;
        }
    }
    m_known.push_back({folder, prefix, std::move(taken), 0});
}

void DocumentNumbers::forget(const QString &folder)
{
    std::erase_if(m_known, [&folder](const Known &entry) { return entry.folder == folder; });
}

DocumentNumbers::Known &DocumentNumbers::known(const QString &folder, const QString &prefix)
{
    for (Known &entry : m_known) {
        if (entry.folder == folder && entry.prefix == prefix)
            return entry;
    }
    learn(folder, prefix, list(folder, prefix));
    return m_known.back();
}

int DocumentNumbers::next(const QString &folder, const QString &prefix)
{
    Known &entry = known(folder, prefix);
    bool listed = false;
    int unknownFiles = 0;
    for (int n = entry.from; n <= kHighestDocumentNumber; ++n) {
        if (entry.taken[static_cast<size_t>(n)])
            continue;
        // Stored by the push that took it last, or made by someone else since the listing.
        if (!QFileInfo::exists(documentPath(folder, prefix, n))) {
            entry.from = n;
            return n;
        }
        entry.taken[static_cast<size_t>(n)] = true;
        // Many files that the listing did not show: one listing costs less than a status query for each.
        if (++unknownFiles == kUnknownFilesBeforeListing && !listed) {
            entry.taken = list(folder, prefix);
            entry.taken[static_cast<size_t>(n)] = true;
            listed = true;
        }
    }
    // All taken as far as is known: only the folder itself can tell whether a file was deleted since.
    if (!listed) {
        entry.taken = list(folder, prefix);
        entry.from = 0;
        for (int n = 0; n <= kHighestDocumentNumber; ++n) {
            if (!entry.taken[static_cast<size_t>(n)] && !QFileInfo::exists(documentPath(folder, prefix, n))) {
                entry.from = n;
                return n;
            }
        }
    }
    entry.from = kHighestDocumentNumber + 1;
    return -1;
}

bool acceptableDocumentAddress(const QString &address)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http"_L1 || scheme == "https"_L1) && !url.host().isEmpty();
}

} // namespace tunnel
