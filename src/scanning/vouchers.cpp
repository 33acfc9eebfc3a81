// Voucher labels on the toolbox page: a scanned voucher barcode is fetched as a PDF label, kept in the label
// folder and printed on the realtime label printer.
#include "scanning/vouchers.h"

#include "base/program_folder.h"
#include "base/shutdown.h"
#include "documents/document_files.h"
#include "server/back_office.h"
#include "server/http_client.h"
#include "server/plain_cause.h"
#include "services/services.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {
constexpr int kScannedBarcodeLength = 8;
} // namespace

Vouchers::Vouchers(QLineEdit *barcode, QPushButton *send, Services &services, QObject *parent)
    : QObject(parent)
    , gutschein_barcode(barcode)
    , gutschein_absenden(send)
    , m_services(services)
{
    connect(gutschein_barcode, &QLineEdit::textChanged, this, &Vouchers::gutschein_barcodeChange);
    connect(gutschein_absenden, &QPushButton::clicked, this, &Vouchers::gutschein_absendenClick);
    gutschein_barcode->installEventFilter(this);
}

bool Vouchers::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == gutschein_barcode && event->type() == QEvent::KeyPress)
        gutschein_barcodeKeyDown(static_cast<QKeyEvent *>(event)->key());
    return QObject::eventFilter(watched, event);
}

void Vouchers::gutschein_barcodeChange()
{
    if (m_services.scannerSendsSuffix())
        return;
    if (gutschein_barcode->text().size() >= kScannedBarcodeLength)
        gutschein_starten();
}

bool Vouchers::gutschein_barcodeKeyDown(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    if (!gutschein_barcode->text().isEmpty())
        gutschein_starten();
    return true;
}

void Vouchers::gutschein_absendenClick()
{
    gutschein_starten();
}

void Vouchers::gutschein_starten()
{
    HttpClient http(m_services.userAgent());
    m_services.countRunRequest();
    const QString barcode = gutschein_barcode->text();
    if (barcode.isEmpty())
        return;
    const QString fileName = u"gts_"_s + barcode + u".pdf"_s;
    // The barcode becomes part of a file name in the label folder; one that could leave it is refused.
    if (!isSafeDocumentName(fileName)) {
        const QString line = u"Ungültiger Barcode abgelehnt: \""_s + barcode + u'"';
        m_services.mainLog(line);
        m_services.logFile(u"download_gts: "_s + line);
        gutschein_barcode->clear();
        return;
    }
    gutschein_barcode->setEnabled(false);
    const QString path = ProgramFolder::filePath(u"Etiketten/"_s + fileName);
    const QString url = backoffice::voucherUrl(m_services.backOfficeAddress(), m_services.sessionId(), barcode);
    m_services.mainLog(url);
    m_services.mainLog(u"DATEI: "_s + QDir::toNativeSeparators(path));
    m_services.logFile(u"download_gts: "_s + url);
    // Complete or absent: the label lands at its path only when the whole answer arrived, so the printer never
    // gets half a voucher and a failed fetch leaves no empty file behind.
    m_services.makeFolderAgain(QFileInfo(path).absolutePath(), u"download_gts"_s);
    const HttpResult answer = http.download(HttpClient::urlAsBuilt(url), path);
    if (answer.cancelled || Shutdown::requested())
        return;
    if (answer.ok) {
        if (answer.bytesWritten > 0)
            m_services.printRealtimeLabel(path);
        if (Shutdown::requested())
            return;
    } else {
        m_services.countFailedAttempt();
        m_services.mainLog(u"Fehler bei der Abfrage."_s);
        m_services.logFile(u"download_gutschein: Fehler bei der Abfrage"_s);
        m_services.logFile(u"download_gutschein: "_s + answer.cause());
        m_services.alertBecause(u"Fehler bei der Abfrage! Konnte Server nicht erreichen"_s, plainCause(answer));
    }
    m_services.reportServerMessage(answer, QString());
    gutschein_barcode->setEnabled(true);
    gutschein_barcode->clear();
}
