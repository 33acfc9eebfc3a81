// DHL shipping labels: the list, the download and the print, with the optional A5 conversion.
#include "app/tmorvex.h"

#include "base/int_conversion.h"
#include "base/program_folder.h"
#include "base/shutdown.h"
#include "documents/download_kind.h"
#include "documents/label_conversion.h"
#include "documents/retry_policy.h"
#include "platform/pdf_print.h"
#include "printing/print_desk.h"
#include "server/back_office.h"
#include "server/delimited_text.h"
#include "server/http_client.h"
#include "server/url_encoding.h"
#include "services/dialogs.h"

using namespace Qt::StringLiterals;

namespace {

constexpr unsigned kConversionMinWaitMs = 2000;
// A Ghostscript that hangs must not hold the packing table forever.
constexpr unsigned kConversionMaxWaitMs = 120000;

QString labelPath(const QString &order, const QString &suffix = QString())
{
    return ProgramFolder::filePath(downloadFileName(downloadkinds::dhlLabel(), order + suffix));
}

} // namespace

void TMORVEX::request_labels()
{
    HttpClient http(user_agent);
    const QString url = backoffice::documentListUrl(back_office_address(), session_id, u"label"_s, document_filter());
    AddToLog(u"request_labels: "_s + url);
    const HttpResult answer = http.get(HttpClient::urlAsBuilt(encodeListUrl(url)));
    if (!answer.ok) {
        if (!answer.cancelled)
            AddToLog(u"Label-Liste ERR: "_s + answer.errorText);
        switch (retry_after_failure(retrypolicies::labelList(), answer)) {
        case RetryStep::Stop: return;
        case RetryStep::Again: request_labels(); return;
        case RetryStep::GiveUp: break;
        }
        log_both(u"request_labels"_s, u"Konnte Versandlabelliste nicht herunterladen."_s);
        repaint();
        return;
    }
    attempt_count = 0;
    report_server_message(answer, u"request_labels"_s);
    const QStringList orders = splitListBody(QString::fromUtf8(answer.body));
    // Every answered list replaces the kept one, an empty one included.
    Flabels = orders;
    if (orders.isEmpty()) {
        log_both(u"request_labels"_s, u"Keine Label vorhanden."_s);
        return;
    }
    download_each(orders, &TMORVEX::download_label);
}

void TMORVEX::download_label(const QString &labels)
{
    download_document(downloadkinds::dhlLabel(), labels);
}

void TMORVEX::print_label(const QString &labels)
{
    print_label_as(labels, 0);
}

void TMORVEX::print_label_as(const QString &labels, qint64 journalRow, const QString &chosenPrinter)
{
    const QString printer = chosenPrinter.isEmpty() ? combobox_labeldrucker->currentText() : chosenPrinter;
    const QString label = labelPath(labels);
    const PrintDesk::Order order{u"Versandlabel"_s, labels, label, printer};
    QString badText;
    const std::optional<LabelTransform> transform
        = labelTransform(scale->text(), move_x->text(), move_y->text(), &badText);
    if (!transform) {
        dialogs::postError(conversionErrorMessage(badText));
        return;
    }
    if (transform->scaleWithoutNumber)
        AddToLog(u"print_label: Skalierung \""_s + scale->text()
                 + u"\" enthält keine Zahl, das Versandlabel wird mit 100 % umgewandelt."_s);
    // The row names the downloaded label: handed over again, it is converted again.
    const qint64 row = journalRow > 0 ? journalRow : m_printDesk->begin(order);
    if (!transform->convert) {
        if (!print_pdf_recorded(row, order.kind, label, printer, check_label_adobe->isChecked())) {
            if (Shutdown::requested())
                return;
            logger(u"Versandlabel "_s + labels + u".pdf wurde nicht gedruckt."_s);
            return;
        }
    } else {
        const QString converted = labelPath(labels, u"_conv"_s);
        const QStringList arguments = ghostscriptArguments(converted, label, Edit1->text(), *transform);
        logger(argumentsForLog(arguments));
        const QString ghostscript
            = platform::ghostscriptProgram(ProgramFolder::filePath(u"GhostView/gsscript/bin/gswin32c.exe"_s));
        const ConversionRun run = runGhostscript(ghostscript, arguments, kConversionMinWaitMs, kConversionMaxWaitMs);
        if (!run.ok) {
            m_printDesk->failedBeforeHandover(row, run.error);
            report_print_failure(u"print_label"_s,
                                 u"Versandlabel "_s + labels + u".pdf konnte nicht umgewandelt werden: "_s + run.error);
            return;
        }
        PrintDesk::Order convertedOrder = order;
        if (m_printDesk->mayReportMedia(printer))
            convertedOrder.labelSizeMm = label_page_size(converted);
        if (Shutdown::requested())
            return;
        const platform::PrintJobResult job = platform::startPrintTool(gsprintexe, ghostscript, printer, converted,
                                                                      m_printDesk->hooks(row, convertedOrder));
        m_printDesk->handedOver(row, order, job);
        if (!job.ok) {
            report_print_failure(u"print_label"_s,
                                 u"Versandlabel "_s + labels + u".pdf konnte nicht gedruckt werden: "_s + job.error);
            return;
        }
    }
    // Taken by the spooler, but a stopped queue holds it: that is no print yet.
    if (m_printDesk->follower().isBlocked(printer))
        logger(u"Versandlabel "_s + labels + u".pdf wartet im Druckdienst, bis der Drucker "_s + printer
               + u" wieder druckt."_s);
    else
        logger(u"Versandlabel "_s + labels + u".pdf wurde gedruckt."_s);
    wait_ms(4000);
}
