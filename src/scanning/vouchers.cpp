// Voucher labels on the toolbox page: a scanned voucher barcode is fetched as a PDF label, kept in the label
// folder and printed on the realtime label printer.
#include "app/tmorvex.h"

#include "base/program_folder.h"
#include "base/shutdown.h"
#include "documents/document_files.h"
#include "server/back_office.h"
#include "server/http_client.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {
constexpr int kScannedBarcodeLength = 8;
} // namespace

void TMORVEX::setupVouchers()
{
    connect(gutschein_barcode, &QLineEdit::textChanged, this, &TMORVEX::gutschein_barcodeChange);
    connect(gutschein_absenden, &QPushButton::clicked, this, &TMORVEX::gutschein_absendenClick);
    gutschein_barcode->installEventFilter(this);
}

void TMORVEX::gutschein_barcodeChange()
{
    if (suffix_checkbox->isChecked())
        return;
    if (gutschein_barcode->text().size() >= kScannedBarcodeLength)
        gutschein_starten();
}

bool TMORVEX::gutschein_barcodeKeyDown(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    if (!gutschein_barcode->text().isEmpty())
        gutschein_starten();
    return true;
}

void TMORVEX::gutschein_absendenClick()
{
    gutschein_starten();
}

void TMORVEX::gutschein_starten()
{
    HttpClient http(user_agent);
    ++run_request_count;
    const QString barcode = gutschein_barcode->text();
    if (barcode.isEmpty())
        return;
    const QString fileName = u"gts_"_s + barcode + u".pdf"_s;
    // The barcode becomes part of a file name in the label folder; one that could leave it is refused.
    if (!isSafeDocumentName(fileName)) {
        const QString line = u"Ungültiger Barcode abgelehnt: \""_s + barcode + u'"';
        logger(line);
        AddToLog(u"download_gts: "_s + line);
        gutschein_barcode->clear();
        return;
    }
    gutschein_barcode->setEnabled(false);
    const QString path = ProgramFolder::filePath(u"Etiketten/"_s + fileName);
    const QString url = backoffice::voucherUrl(back_office_address(), session_id, barcode);
    logger(url);
    logger(u"DATEI: "_s + QDir::toNativeSeparators(path));
    AddToLog(u"download_gts: "_s + url);
    // Complete or absent: the label lands at its path only when the whole answer arrived, so the printer never
    // gets half a voucher and a failed fetch leaves no empty file behind.
    make_folder_again(QFileInfo(path).absolutePath(), u"download_gts"_s);
    const HttpResult answer = http.download(HttpClient::urlAsBuilt(url), path);
    if (answer.cancelled || Shutdown::requested())
        return;
    if (answer.ok) {
        if (answer.bytesWritten > 0)
            PrintDocument(path, combobox_ettikettendrucker->currentText(), check_ett_adobe->isChecked());
        if (Shutdown::requested())
            return;
    } else {
        ++attempt_count;
        logger(u"Fehler bei der Abfrage."_s);
        AddToLog(u"download_gutschein: Fehler bei der Abfrage"_s);
        AddToLog(u"download_gutschein: "_s + answer.cause());
        Mbox(u"Fehler bei der Abfrage! Konnte Server nicht erreichen"_s);
    }
    report_server_message(answer, QString());
    gutschein_barcode->setEnabled(true);
    gutschein_barcode->clear();
}
