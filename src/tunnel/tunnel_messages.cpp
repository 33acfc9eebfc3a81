// The commands the back office sends over the tunnel.
#include "tunnel/tunnel.h"

#include "base/clock.h"
#include "base/program_folder.h"
#include "base/serial_worker.h"
#include "server/http_client.h"
#include "services/dialogs.h"
#include "services/log_file.h"
#include "services/services.h"
#include "services/settings_file.h"
#include "tunnel/log_transfer.h"
#include "tunnel/tunnel_client.h"
#include "tunnel/tunnel_commands.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

// What tells a label document ("get_http") from a delivery note ("get_wne").
struct TunnelDocumentJob
{
    QString folder; // below the program folder
    QString prefix; // of the numbered file name
    QString logLine;
    // The printer and its way of printing as the settings say: the realtime label printer, or the bill printer.
    bool (Services::*print)(const QString &path);
    bool sayWhenBusy; // "pdf is assigned" when another download runs
};

namespace {

TunnelDocumentJob labelDocumentJob()
{
    return {u"Etiketten"_s, u"ettik"_s, u"WSClientConnect: Sockserver Ettiketten Download: "_s,
            &Services::printRealtimeLabel, true};
}

TunnelDocumentJob deliveryNoteJob()
{
    return {u"Lieferscheine"_s, u"ls-"_s, u"WSClientConnect: Websocket Lieferschein download: "_s,
            &Services::printOnBillPrinter, false};
}

} // namespace

void Tunnel::WSClientMessage(const QString &message)
{
    const tunnel::Command command = tunnel::parseCommand(message);
    switch (command.kind) {
    case tunnel::CommandKind::None: return;
    case tunnel::CommandKind::Config: tunnel_config(); return;
    case tunnel::CommandKind::LabelDocument: tunnel_document(labelDocumentJob(), command.argument); return;
    case tunnel::CommandKind::DeliveryNote: tunnel_document(deliveryNoteJob(), command.argument); return;
    case tunnel::CommandKind::LabelOrder: Q_EMIT labelOrderReceived(command.argument); return;
    case tunnel::CommandKind::ServerError:
        m_services.alert(command.argument);
        m_services.logFile(u"WSClientConnect: "_s + command.argument);
        return;
    case tunnel::CommandKind::LogFile:
        m_services.logFile(u"WSClientConnect: WebSocket Server fragt nach Log-Dateien: "_s + message);
        tunnel_logfile(command.argument);
        return;
    }
}

void Tunnel::tunnel_config()
{
    m_services.logFile(u"WSClientConnect: WebSocket Server fragt nach der Config"_s);
    const IniFile ini(settingsFilePath());
    const Services::Printers shown = m_services.printers();
    WebSocketClient->send(
        tunnel::configReply(ini, {shown.documents, shown.labels, shown.realtimeLabels, shown.glsLabels}));
}

void Tunnel::tunnel_document(const TunnelDocumentJob &job, const QString &address)
{
    // One tunnel download at a time: the second is refused, the back office is not told.
    if (!pdf.isEmpty()) {
        if (job.sayWhenBusy)
            m_services.mainLog(u"pdf is assigned"_s);
        return;
    }
    const QString folder = ProgramFolder::filePath(job.folder);
    if (!QFileInfo::exists(folder))
        m_documentNumbers.forget(folder); // made anew below: what it held is gone
    m_services.makeFolderAgain(folder, u"WSClientConnect"_s);
    const int number = m_documentNumbers.next(folder, job.prefix);
    if (number < 0) {
        const QString line
            = u"Im Ordner "_s + QDir::toNativeSeparators(folder) + u" ist keine Dateinummer mehr frei."_s;
        m_services.logFile(job.logLine + address + u' ' + line);
        dialogs::postError(line);
        return;
    }
    const QString path = folder + u'/' + job.prefix + QString::number(number) + u".pdf"_s;
    pdf = path;
    m_services.mainLog(u"Lade Daten nach Websocket Aufforderung"_s);
    m_services.logFile(job.logLine + address);
    HttpResult answer;
    if (tunnel::acceptableDocumentAddress(address)) {
        HttpClient http(m_services.userAgent());
        answer = http.download(HttpClient::urlAsBuilt(address), path);
    } else {
        answer.errorClass = u"UrlError"_s;
        answer.errorText = u"Keine Web-Adresse: \""_s + address + u'"';
    }
    pdf.clear();
    if (answer.cancelled)
        return;
    if (!answer.ok) {
        m_services.logFile(job.logLine + answer.cause());
        dialogs::postError(u"Fehler bei der Abfrage: "_s + answer.errorText);
        return;
    }
    m_services.mainLog(u"Daten wurden herunter geladen"_s);
    m_services.mainLog(u"Datei als "_s + QDir::toNativeSeparators(path) + u" gespeichert"_s);
    (m_services.*job.print)(path);
}

void Tunnel::learn_document_numbers()
{
    for (const TunnelDocumentJob &job : {labelDocumentJob(), deliveryNoteJob()}) {
        const QString folder = ProgramFolder::filePath(job.folder);
        const QString prefix = job.prefix;
        m_folderLister->post(
            this, [folder, prefix] { return tunnel::DocumentNumbers::list(folder, prefix); },
            [this, folder, prefix](tunnel::DocumentNumbers::Taken taken) {
                m_documentNumbers.learn(folder, prefix, std::move(taken));
            });
    }
}

void Tunnel::tunnel_logfile(const QString &name)
{
    const bool today = name.isEmpty();
    const QString sent = today ? logName(Clock::now().date()) : name;
    const QString path = ProgramFolder::filePath(u"Logs/"_s + sent + u".log"_s);
    if (!today && (!tunnel::acceptableLogName(name) || !QFileInfo::exists(path))) {
        WebSocketClient->send(LogTransfer::missingFileMessage(name));
        return;
    }
    auto transfer
        = std::make_unique<LogTransfer>(path, sent, today ? LogTransfer::Header::Size : LogTransfer::Header::Lines, 1);
    QString error;
    if (!transfer->open(&error)) {
        m_services.logFile(u"WSClientConnect: Log-Datei "_s + sent + u".log nicht lesbar: "_s + error);
        dialogs::postError(u"Log-Datei "_s + sent + u".log kann nicht gelesen werden: "_s + error);
        return;
    }
    WebSocketClient->sendTransfer(std::move(transfer));
}
