#include "documents/download_kind.h"

#include "server/back_office.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace downloadkinds {

using GiveUp = DownloadKind::GiveUpLogLine;
using Arrived = DownloadKind::ArrivedLogLine;

const DownloadKind &bill()
{
    static const DownloadKind kind{
        .kind = DownloadKind::Kind::Bill,
        .operation = u"download_bill"_s,
        .folder = u"Rechnungen"_s,
        .extension = u".pdf"_s,
        .noun = u"Rechnung"_s,
        .failureNoun = u"Rechnung"_s,
        .action = CommandAction::Bill,
        .url = &backoffice::billUrl,
        .retry = retrypolicies::billDownload(),
        .emptyNameIgnored = true,
        .carriesBillType = true,
        .announcedBeforeRequest = true,
        .urlLoggedBeforeRequest = true,
        .giveUpLogLine = GiveUp::BeforePane,
        .arrivedLogLine = Arrived::WithSize,
        .printAnnounced = false,
        .notPrintedInLogFile = true,
        .missingInLogFile = true,
        .billFollows = false,
    };
    return kind;
}

const DownloadKind &dhlLabel()
{
    static const DownloadKind kind{
        .kind = DownloadKind::Kind::DhlLabel,
        .operation = u"download_label"_s,
        .folder = u"Versandlabel"_s,
        .extension = u".pdf"_s,
        .noun = u"Versandlabel"_s,
        .failureNoun = u"Versandlabel"_s,
        .action = CommandAction::DhlLabel,
        .url = &backoffice::labelUrl,
        .retry = retrypolicies::labelDownload(),
        .emptyNameIgnored = false,
        .carriesBillType = false,
        .announcedBeforeRequest = false,
        .urlLoggedBeforeRequest = true,
        .giveUpLogLine = GiveUp::AfterPane,
        .arrivedLogLine = Arrived::Plain,
        .printAnnounced = true,
        .notPrintedInLogFile = false,
        .missingInLogFile = true,
        .billFollows = true,
    };
    return kind;
}

const DownloadKind &glsLabel()
{
    // The back office answers the DHL label request with the order's GLS label data.
    static const DownloadKind kind{
        .kind = DownloadKind::Kind::GlsLabel,
        .operation = u"download_label_gls"_s,
        .folder = u"Versandlabel"_s,
        .extension = u".txt"_s,
        .noun = u"GLS-Label"_s,
        .failureNoun = u"GLS-Versandlabel"_s,
        .action = CommandAction::GlsLabel,
        .url = &backoffice::labelUrl,
        .retry = retrypolicies::glsDownload(),
        .emptyNameIgnored = false,
        .carriesBillType = false,
        .announcedBeforeRequest = false,
        .urlLoggedBeforeRequest = false,
        .giveUpLogLine = GiveUp::LastAttempt,
        .arrivedLogLine = Arrived::None,
        .printAnnounced = true,
        .notPrintedInLogFile = false,
        .missingInLogFile = false,
        .billFollows = true,
    };
    return kind;
}

} // namespace downloadkinds

QString downloadFileName(const DownloadKind &kind, const QString &name)
{
    return kind.folder + u'/' + name + kind.extension;
}

namespace downloadlines {

namespace {

using Sink = DownloadLine::Sink;

QString document(const DownloadKind &kind, const QString &name)
{
    return kind.noun + u' ' + name + kind.extension;
}

DownloadLine logFileLine(const DownloadKind &kind, const QString &line)
{
    return {Sink::LogFile, kind.operation + u": "_s + line};
}

// The pane line, followed by the same line in the log file when the kind keeps it there.
DownloadLines paneLine(const DownloadKind &kind, const QString &line, bool alsoInLogFile)
{
    DownloadLines lines{{Sink::Pane, line}};
    if (alsoInLogFile)
        lines.append(logFileLine(kind, line));
    return lines;
}

} // namespace

DownloadLines beforeRequest(const DownloadKind &kind, const QString &name, const QString &url)
{
    DownloadLines lines;
    if (kind.announcedBeforeRequest)
        lines = paneLine(kind, document(kind, name) + u" wird heruntergeladen."_s, true);
    if (kind.urlLoggedBeforeRequest)
        lines.append(logFileLine(kind, url));
    return lines;
}

DownloadLines givenUp(const DownloadKind &kind, const QString &name)
{
    // Every kind names a PDF here, GLS label data included.
    const DownloadLine pane{Sink::Pane, u"Konnte "_s + kind.failureNoun + u' ' + name + u".pdf nicht herunterladen."_s};
    switch (kind.giveUpLogLine) {
    case DownloadKind::GiveUpLogLine::AfterPane: return {pane, logFileLine(kind, pane.text)};
    case DownloadKind::GiveUpLogLine::BeforePane: return {logFileLine(kind, pane.text), pane};
    case DownloadKind::GiveUpLogLine::LastAttempt: break;
    }
    return {pane,
            {Sink::LogFile,
             kind.retry.logPrefix + u": Fehler bei der Abfrage: Versuch "_s + QString::number(kind.retry.limit)}};
}

QString givenUpAlert(const DownloadKind &kind, const QString &name)
{
    return u"Client-Fehler: "_s + kind.failureNoun + u' ' + name
        + u" konnte nicht heruntergeladen werden. Bitte Druck kontrollieren"_s;
}

DownloadLines arrived(const DownloadKind &kind, const QString &name, qint64 bytes)
{
    const QString line = document(kind, name) + u" wurde heruntergeladen."_s;
    DownloadLines lines = paneLine(kind, line, kind.arrivedLogLine == DownloadKind::ArrivedLogLine::Plain);
    if (kind.arrivedLogLine == DownloadKind::ArrivedLogLine::WithSize)
        lines.append(logFileLine(
            kind, document(kind, name) + u" ("_s + QString::number(bytes) + u" byte) wurde heruntergeladen."_s));
    return lines;
}

DownloadLines printing(const DownloadKind &kind, const QString &name)
{
    if (!kind.printAnnounced)
        return {};
    return {{Sink::Pane, document(kind, name) + u" wird gedruckt."_s}};
}

DownloadLines notPrinted(const DownloadKind &kind, const QString &name)
{
    return paneLine(kind, document(kind, name) + u" wird nicht gedruckt."_s, kind.notPrintedInLogFile);
}

DownloadLines missing(const DownloadKind &kind, const QString &path)
{
    return paneLine(kind, kind.noun + u" ("_s + QDir::toNativeSeparators(path) + u") nicht vorhanden."_s,
                    kind.missingInLogFile);
}

} // namespace downloadlines
