#pragma once

#include "documents/retry_policy.h"
#include "server/command_dispatch.h"

#include <QList>
#include <QString>

// One line a download writes: to the main log pane, or to the log file with the operation already in front.
struct DownloadLine
{
    enum class Sink { Pane, LogFile };

    Sink sink;
    QString text;

    bool operator==(const DownloadLine &) const = default;
};
using DownloadLines = QList<DownloadLine>;

// Bills, DHL labels and GLS labels are downloaded, stored and handed to their printers alike;
// everything in which they differ is this data.
struct DownloadKind
{
    enum class Kind { Bill, DhlLabel, GlsLabel };
    // What the log file gets when a download is given up.
    enum class GiveUpLogLine {
        AfterPane,  // the pane line with the operation in front, written after the pane line
        BeforePane, // the same, written before it
        LastAttempt // the counted failure line of the last try once more
    };
    // What the log file gets when the file arrived; WithSize puts "(n byte)" after the file name.
    enum class ArrivedLogLine { None, Plain, WithSize };

    Kind kind;           // picks the window's print switch and print operation
    QString operation;   // log prefix, e.g. "download_bill"
    QString folder;      // below the program folder
    QString extension;   // of the stored file
    QString noun;        // in the lines about the stored file: "Rechnung 123.pdf wurde heruntergeladen."
    QString failureNoun; // in the give-up line and the alert
    CommandAction action;
    QString (*url)(const QString &address, const QString &sessionId, const QString &name);
    RetryPolicy retry;
    bool emptyNameIgnored;       // an empty name ends the download without a line; else the name check refuses it
    bool carriesBillType;        // the request ends with the bill type, which the logged address leaves out
    bool announcedBeforeRequest; // "… wird heruntergeladen." in the pane and the log file
    bool urlLoggedBeforeRequest;
    GiveUpLogLine giveUpLogLine;
    ArrivedLogLine arrivedLogLine;
    bool printAnnounced;      // "… wird gedruckt." in the pane before the print operation runs
    bool notPrintedInLogFile; // "… wird nicht gedruckt."
    bool missingInLogFile;    // "… nicht vorhanden."
    bool billFollows;         // "Rechnung nach Versandlabel anfordern" applies
};

namespace downloadkinds {
const DownloadKind &bill();
const DownloadKind &dhlLabel();
const DownloadKind &glsLabel();
} // namespace downloadkinds

// The stored file below the program folder, e.g. "Rechnungen/123.pdf".
QString downloadFileName(const DownloadKind &kind, const QString &name);

// The lines of each step of one download, in the order they are written.
namespace downloadlines {
DownloadLines beforeRequest(const DownloadKind &kind, const QString &name, const QString &url);
DownloadLines givenUp(const DownloadKind &kind, const QString &name);
QString givenUpAlert(const DownloadKind &kind, const QString &name);
DownloadLines arrived(const DownloadKind &kind, const QString &name, qint64 bytes);
DownloadLines printing(const DownloadKind &kind, const QString &name);
DownloadLines notPrinted(const DownloadKind &kind, const QString &name);
DownloadLines missing(const DownloadKind &kind, const QString &path);
} // namespace downloadlines
