// Bills and delivery notes: the list request with the window's filters, the download and the print.
#include "app/tmorvex.h"

#include "base/program_folder.h"
#include "base/shutdown.h"
#include "documents/bill_filter.h"
#include "documents/document_files.h"
#include "documents/download_kind.h"
#include "documents/retry_policy.h"
#include "server/back_office.h"
#include "server/delimited_text.h"
#include "server/http_client.h"
#include "server/url_encoding.h"

#include <QFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString billPath(const QString &name)
{
    return ProgramFolder::filePath(downloadFileName(downloadkinds::bill(), name));
}

} // namespace

QString TMORVEX::bill_type_suffix() const
{
    return bill_instead_orderbill->isChecked() ? u"&t=only_bill"_s : QString();
}

BillFilterInput TMORVEX::bill_filter_input() const
{
    BillFilterInput input;
    input.fromDay = rechnung_von_tag->text();
    input.toDay = rechnung_bis_tag->text();
    // The first entry of the month and year lists is empty and stands for no choice.
    input.fromMonthIndex = std::max(rechnung_von_monat->currentIndex(), 0) - 1;
    input.toMonthIndex = std::max(rechnung_bis_monat->currentIndex(), 0) - 1;
    input.fromYear = rechnung_von_jahr->currentText();
    input.toYear = rechnung_bis_jahr->currentText();
    input.fromOrder = Inputodsvon->text();
    input.toOrder = inputodsbis->text();
    input.storagePosition = lzu_pos_filter->text();
    input.filterOperator = combobox_filter_operator->currentText();
    input.filterValues = edit_filter_wert->text();
    input.keywords = bill_keyword->text();
    input.skipStoragePositions = check_skip_lagerpos->isChecked();
    input.onlyStoragePositions = check_only_lagerpos->isChecked();
    return input;
}

void TMORVEX::request_bills()
{
    HttpClient http(user_agent);
    const BillFilter filter = buildBillFilter(bill_filter_input());
    // Once per query: a retry repeats the request, not the notice.
    if (filter.dateRangeIncomplete && attempt_count == 0)
        AddToLog(u"request_bill: Der Zeitraum ist unvollständig (Tag fehlt oder ist nicht größer als 0), die "
                 u"Rechnungsliste wird ohne Zeitraum abgefragt."_s);
    if (filter.usedOrderNumbers) {
        Inputodsvon->clear();
        inputodsbis->clear();
    }
    const QString address
        = backoffice::documentListUrl(back_office_address(), session_id, QString(), filter.parameters);
    if (filter.dateRange)
        log_both(u"request_bill"_s, address);
    const QString encoded = encodeListUrl(address);
    logger(encoded);

    HttpResult answer = http.get(HttpClient::urlAsBuilt(encoded));
    if (answer.ok) {
        AddToLog(u"request_bill: "_s + encoded);
        AddToLog(u"request_bill: Rechnungsliste: "_s + QString::fromUtf8(answer.body));
    } else {
        switch (retry_after_failure(retrypolicies::billList(), answer)) {
        case RetryStep::Stop: return;
        case RetryStep::Again: request_bills(); return;
        case RetryStep::GiveUp: break;
        }
        log_both(u"request_bill"_s, u"Fehler bei der Abfrage der Rechnungsliste: Abbruch"_s);
    }
    attempt_count = 0;

    report_server_message(answer, QString());
    const QString body = QString::fromUtf8(answer.body);
    if (body.isEmpty()) {
        log_both(u"request_bill"_s, u"Keine Rechnungen vorhanden."_s);
        return;
    }

    if (buildBillFilter(bill_filter_input()).dateRange) {
        const QList<DateRangeLine> lines = parseDateRangeList(body);
        for (const DateRangeLine &line : lines) {
            download_bill_with(line.name, true);
            if (Shutdown::requested())
                return;
        }
        wait_ms(10000);
        if (Shutdown::requested())
            return;
        for (const DateRangeLine &line : lines) {
            const QString renamed = line.label + u'_' + line.name;
            if (!isSafeDocumentName(line.name) || !accept_document_name(renamed, u"request_bill"_s))
                continue;
            // An existing file of the new name is kept; the document then keeps its own name.
            if (QFile::exists(billPath(line.name)))
                QFile::rename(billPath(line.name), billPath(renamed));
        }
        rechnung_von_tag->clear();
        rechnung_bis_tag->clear();
        for (QComboBox *list : {rechnung_von_monat, rechnung_bis_monat, rechnung_von_jahr, rechnung_bis_jahr})
            list->setCurrentIndex(-1);
    } else {
        download_each(splitListBody(body), &TMORVEX::download_bill);
        if (Shutdown::requested())
            return;
    }
    log_both(u"request_bill"_s, u"Alle Rechnungen wurden gedruckt."_s);
}

void TMORVEX::download_bill(const QString &bill)
{
    download_bill_with(bill, false);
}

bool TMORVEX::download_bill_with(const QString &bill, bool forceBill)
{
    // "123e" stands for two documents: 123 first, printed on its own once it arrived, then 123e.
    // A name that is refused is refused by its own fetch; its chain is never built.
    const QStringList chain = isSafeDocumentName(bill) ? doubleDocumentChain(bill) : QStringList{bill};
    for (qsizetype i = 0; i + 1 < chain.size(); ++i) {
        const bool arrived = fetch_bill(chain.at(i), forceBill);
        wait_ms(200);
        if (Shutdown::requested())
            return false;
        if (arrived)
            print_bill(chain.at(i));
        wait_ms(200);
        if (Shutdown::requested())
            return false;
    }
    return fetch_bill(bill, forceBill);
}

bool TMORVEX::fetch_bill(const QString &bill, bool forceBill)
{
    return download_document(downloadkinds::bill(), bill, forceBill);
}

void TMORVEX::print_bill(const QString &bill)
{
    const QString path = billPath(bill);
    const qint64 size = file_size_of(path);
    const bool handedOver
        = PrintDocument(path, combobox_rechnungsdrucker->currentText(), check_bill_adobe->isChecked(), u"Rechnung"_s);
    // "wird gedruckt" claims a print: after a refusal the failure line stands alone.
    if (Shutdown::requested() || !handedOver)
        return;
    logger(u"Rechnung "_s + bill + u".pdf wird gedruckt"_s);
    AddToLog(u"print_bill: Rechnung "_s + bill + u".pdf ("_s + QString::number(size) + u" byte) wird gedruckt"_s);
}
