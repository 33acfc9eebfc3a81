// GLS labels: printer-language data fetched as they come and sent unchanged as raw jobs.
#include "app/tmorvex.h"

#include "base/program_folder.h"
#include "documents/download_kind.h"
#include "documents/raw_printer.h"
#include "documents/retry_policy.h"
#include "platform/printing.h"
#include "printing/print_desk.h"
#include "server/back_office.h"
#include "server/delimited_text.h"
#include "server/http_client.h"
#include "server/url_encoding.h"
#include "services/dialogs.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

QString glsLabelPath(const QString &order)
{
    return ProgramFolder::filePath(downloadFileName(downloadkinds::glsLabel(), order));
}

} // namespace

void TMORVEX::request_labels_gls()
{
    logger(u"Rufe GLS Label ab"_s);
    HttpClient http(user_agent);
    const QString url
        = backoffice::documentListUrl(back_office_address(), session_id, u"label_gls"_s, document_filter());
    AddToLog(u"request_labels_gls: "_s + url);
    const HttpResult answer = http.get(HttpClient::urlAsBuilt(encodeListUrl(url)));
    if (answer.ok) {
        AddToLog(QString::fromUtf8(answer.body));
        attempt_count = 0;
    } else {
        const RetryPolicy policy = retrypolicies::glsList();
        switch (retry_after_failure(policy, answer)) {
        case RetryStep::Stop: return;
        case RetryStep::Again: request_labels_gls(); return;
        case RetryStep::GiveUp: break;
        }
        logger(u"Konnte GLS-Versandlabelliste nicht anfordern."_s);
        AddToLog(policy.logPrefix + u": Fehler bei der Abfrage: Versuch "_s + QString::number(policy.limit));
        const int shown = newest_alert();
        repaint();
        wait_ms(4000);
        release_alert(shown);
        return;
    }
    report_server_message(answer, u"request_labels_gls"_s);
    const QStringList orders = splitListBody(QString::fromUtf8(answer.body));
    if (orders.isEmpty()) {
        AddToLog(u"request_labels_gls: Keine GLS-Label vorhanden."_s);
        logger(u"Keine GLS-Label vorhanden."_s);
        return;
    }
    download_each(orders, &TMORVEX::download_label_gls);
}

void TMORVEX::download_label_gls(const QString &labels)
{
    download_document(downloadkinds::glsLabel(), labels);
}

void TMORVEX::print_label_gls(const QString &labels)
{
    print_label_gls_as(labels, 0);
}

void TMORVEX::print_label_gls_as(const QString &labels, qint64 journalRow, const QString &chosenPrinter)
{
    const QString printerName = chosenPrinter.isEmpty() ? combobox_labeldrucker_gls->currentText() : chosenPrinter;
    const QString path = glsLabelPath(labels);
    const PrintDesk::Order order{u"GLS-Label"_s, labels, path, printerName};
    const qint64 row = journalRow > 0 ? journalRow : m_printDesk->begin(order);
    // The whole raw job, from open to finish, on the spooler's thread: the window keeps serving its events.
    const platform::PrintJobResult outcome = platform::runOnSpooler(
        labels + u".txt auf "_s + printerName, [labels, path, printerName, hooks = m_printDesk->hooks(row, order)] {
            TSvRawPrinter printer;
            printer.setJobTitle(labels);
            printer.setPrinterName(printerName);
            printer.setHooks(hooks);
            platform::PrintJobResult result;
            result.ok = printer.FilePrint(path);
            result.jobId = printer.jobId();
            result.error = printer.errorString();
            return result;
        });
    m_printDesk->handedOver(row, order, outcome);
    if (outcome.ok) {
        log_both(u"print_label_gls"_s, u"GLS-Label "_s + labels + u".txt wird zum Drucker geschickt."_s);
    } else {
        // The label file stays; the operator must know that nothing reached the printer.
        report_print_failure(u"print_label_gls"_s,
                             u"GLS-Label "_s + labels + u".txt konnte nicht gedruckt werden: "_s + outcome.error);
    }
    wait_ms(4000);
}

void TMORVEX::gls_testdruck_buttonClick()
{
    if (QFile::exists(glsLabelPath(u"testlabel"_s)))
        print_label_gls(u"testlabel"_s);
    else
        dialogs::showMessage(u"Bitte ein Label mit den Dateinamen testlabel.txt im Versandlabelordner platzieren."_s,
                             dialogs::Placement::ScreenCentre);
}
