// The commands the back office sends over the tunnel.
#include "app/tmorvex.h"

#include "app/dialogs.h"
#include "app/log_file.h"
#include "app/settings_file.h"
#include "base/clock.h"
#include "base/program_folder.h"
#include "server/http_client.h"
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
    QComboBox *printer;
    QCheckBox *byPdfApplication;
    bool sayWhenBusy; // "pdf is assigned" when another download runs
};

void TMORVEX::WSClientMessage(const QString &message)
{
    const tunnel::Command command = tunnel::parseCommand(message);
    switch (command.kind) {
    case tunnel::CommandKind::None: return;
    case tunnel::CommandKind::Config: tunnel_config(); return;
    case tunnel::CommandKind::LabelDocument:
        tunnel_document({u"Etiketten"_s, u"ettik"_s, u"WSClientConnect: Sockserver Ettiketten Download: "_s,
                         combobox_ettikettendrucker, check_ett_adobe, true},
                        command.argument);
        return;
    case tunnel::CommandKind::DeliveryNote:
        tunnel_document({u"Lieferscheine"_s, u"ls-"_s, u"WSClientConnect: Websocket Lieferschein download: "_s,
                         combobox_rechnungsdrucker, check_bill_adobe, false},
                        command.argument);
        return;
    case tunnel::CommandKind::LabelOrder: receive_label_order(command.argument); return;
    case tunnel::CommandKind::ServerError:
        Mbox(command.argument);
        AddToLog(u"WSClientConnect: "_s + command.argument);
        return;
    case tunnel::CommandKind::LogFile:
        AddToLog(u"WSClientConnect: WebSocket Server fragt nach Log-Dateien: "_s + message);
        tunnel_logfile(command.argument);
        return;
    }
}

void TMORVEX::tunnel_config()
{
    AddToLog(u"WSClientConnect: WebSocket Server fragt nach der Config"_s);
    const IniFile ini(settingsFilePath());
    WebSocketClient->send(
        tunnel::configReply(ini,
                            {combobox_rechnungsdrucker->currentText(), combobox_labeldrucker->currentText(),
                             combobox_ettikettendrucker->currentText(), combobox_labeldrucker_gls->currentText()}));
}

void TMORVEX::tunnel_document(const TunnelDocumentJob &job, const QString &address)
{
    // One tunnel download at a time: the second is refused, the back office is not told.
    if (!pdf.isEmpty()) {
        if (job.sayWhenBusy)
            logger(u"pdf is assigned"_s);
        return;
    }
    const QString folder = ProgramFolder::filePath(job.folder);
    make_folder_again(folder, u"WSClientConnect"_s);
    const int number = tunnel::nextFreeDocumentNumber(folder, job.prefix);
    if (number < 0) {
        const QString line
            = u"Im Ordner "_s + QDir::toNativeSeparators(folder) + u" ist keine Dateinummer mehr frei."_s;
        AddToLog(job.logLine + address + u' ' + line);
        dialogs::postError(line);
        return;
    }
    const QString path = folder + u'/' + job.prefix + QString::number(number) + u".pdf"_s;
    pdf = path;
    logger(u"Lade Daten nach Websocket Aufforderung"_s);
    AddToLog(job.logLine + address);
    HttpResult answer;
    if (tunnel::acceptableDocumentAddress(address)) {
        HttpClient http(user_agent);
        answer = http.download(HttpClient::urlAsBuilt(address), path);
    } else {
        answer.errorClass = u"UrlError"_s;
        answer.errorText = u"Keine Web-Adresse: \""_s + address + u'"';
    }
    pdf.clear();
    if (answer.cancelled)
        return;
    if (!answer.ok) {
        AddToLog(job.logLine + answer.cause());
        dialogs::postError(u"Fehler bei der Abfrage: "_s + answer.errorText);
        return;
    }
    logger(u"Daten wurden herunter geladen"_s);
    logger(u"Datei als "_s + QDir::toNativeSeparators(path) + u" gespeichert"_s);
    PrintDocument(path, job.printer->currentText(), job.byPdfApplication->isChecked());
}

void TMORVEX::tunnel_logfile(const QString &name)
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
        AddToLog(u"WSClientConnect: Log-Datei "_s + sent + u".log nicht lesbar: "_s + error);
        dialogs::postError(u"Log-Datei "_s + sent + u".log kann nicht gelesen werden: "_s + error);
        return;
    }
    WebSocketClient->sendTransfer(std::move(transfer));
}
