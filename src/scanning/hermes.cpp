// The Hermes hand-over: shipment data of an order as a CSV file in the folder the carrier's own
// client program watches.
#include "app/tmorvex.h"

#include "app/dialogs.h"
#include "base/shutdown.h"
#include "documents/document_files.h"
#include "documents/retry_policy.h"
#include "server/back_office.h"
#include "server/http_client.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

void TMORVEX::setupHermes()
{
    connect(Button3, &QPushButton::clicked, this, &TMORVEX::Button3Click);
    connect(Edit2, &QLineEdit::returnPressed, this, &TMORVEX::Button3Click);
    Edit3->installEventFilter(this);
}

void TMORVEX::Edit3Click()
{
    const QString folder = dialogs::chooseFolder(u"Select Directory"_s, u"Select"_s);
    if (!folder.isEmpty())
        Edit3->setText(QDir::toNativeSeparators(folder));
    button_saveClick();
}

void TMORVEX::Button3Click()
{
    const QString barcode = Edit2->text();
    const QString folder = Edit3->text();
    // "Hermespfad" is the setting's placeholder, not a folder the carrier's program watches.
    if (barcode.isEmpty() || folder.isEmpty() || folder == u"Hermespfad") {
        h_logger(u"Bitte Pfad wählen und Barcode Scannen!"_s);
        return;
    }
    // The barcode becomes a file name in the watched folder; one that could leave it is refused.
    if (!isSafeDocumentName(barcode + u".csv"_s)) {
        const QString line = u"Ungültiger Barcode abgelehnt: \""_s + barcode + u'"';
        h_logger(line);
        AddToLog(u"hermes_client: "_s + line);
        return;
    }
    session_guard();
    if (Shutdown::requested())
        return;
    h_logger(u"Daten für Barcode "_s + barcode + u" werden heruntergeladen."_s);
    const QString path = QDir(QDir::fromNativeSeparators(folder)).filePath(barcode + u".csv"_s);
    const QString url
        = backoffice::hermesUrl(back_office_address(), session_id, barcode, combobox_labeldrucker->currentText());
    AddToLog(u"hermes_client: "_s + url);
    HttpClient http(user_agent);
    // Written under a temporary name beside the file and renamed only when the answer is whole:
    // the carrier's program never sees a part of it.
    const HttpResult answer = http.download(HttpClient::urlAsBuilt(url), path);
    if (!answer.ok) {
        switch (retry_after_failure(retrypolicies::hermesTransfer(), answer)) {
        case RetryStep::Stop: return;
        case RetryStep::Again: Button3Click(); return;
        case RetryStep::GiveUp: break;
        }
        const QString line = u"Konnte Versandlabel "_s + barcode + u".csv nicht herunterladen."_s;
        logger(line);
        AddToLog(u"hermes_client: "_s + line);
        show_download_failure(u"Client-Fehler: Versandlabel "_s + barcode
                              + u" konnte nicht heruntergeladen werden. Bitte Druck kontrollieren"_s);
        return;
    }
    attempt_count = 0;
    const QString message = QString::fromUtf8(answer.header("X-Error-Message"));
    if (!message.isEmpty()) {
        h_logger(u"Server meldet: "_s + message);
        AddToLog(u"hermes_client: Server meldet: "_s + message);
        Mbox(message);
    } else {
        h_logger(u"Gespeichert unter: "_s + QDir::toNativeSeparators(path));
        AddToLog(u"hermes_client: Server meldet: "_s);
    }
    Edit2->clear();
    command_parser(QString::fromUtf8(answer.header("X-Morvex-Command")));
}
