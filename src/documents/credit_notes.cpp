// Credit notes and dunning letters: one family of operations, their differences as data.
#include "app/tmorvex.h"

#include "base/program_folder.h"
#include "base/shutdown.h"
#include "documents/document_family.h"
#include "printing/print_desk.h"
#include "server/back_office.h"
#include "server/delimited_text.h"
#include "server/http_client.h"
#include "server/plain_cause.h"
#include "server/url_encoding.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace {

QString familyPath(const DocumentFamily &family, const QString &number)
{
    return ProgramFolder::filePath(family.folder + u'/' + number + u".pdf"_s);
}

} // namespace

void TMORVEX::request_gutschriften()
{
    request_family(documentfamilies::creditNotes());
}

void TMORVEX::request_mahnungen()
{
    request_family(documentfamilies::dunningLetters());
}

void TMORVEX::download_gutschrift(const QString &gutschrift)
{
    download_family(documentfamilies::creditNotes(), gutschrift);
}

void TMORVEX::download_mahnung(const QString &mahnung)
{
    download_family(documentfamilies::dunningLetters(), mahnung);
}

void TMORVEX::print_gutschrift(const QString &gutschrift)
{
    print_family(documentfamilies::creditNotes(), gutschrift);
}

void TMORVEX::print_mahnung(const QString &mahnung)
{
    print_family(documentfamilies::dunningLetters(), mahnung);
}

QCheckBox *TMORVEX::family_print_switch(const DocumentFamily &family) const
{
    return family.kind == DocumentFamily::Kind::CreditNotes ? check_gutschriften_print : check_mahnungen_print;
}

void TMORVEX::request_family(const DocumentFamily &family)
{
    HttpClient http(user_agent);
    const QString url
        = backoffice::documentListUrl(back_office_address(), session_id, family.listFilter, document_filter());
    AddToLog(family.listOperation + u": "_s + url);
    const HttpResult answer = http.get(HttpClient::urlAsBuilt(encodeListUrl(url)));
    if (answer.ok) {
        AddToLog(family.listOperation + u": "_s + QString::fromUtf8(answer.body));
        attempt_count = 0;
    } else {
        switch (retry_after_failure(family.listRetry, answer)) {
        case RetryStep::Stop: return;
        case RetryStep::Again: request_family(family); return;
        case RetryStep::GiveUp: break;
        }
        logger(family.listGiveUpLine);
        AddToLog(family.listOperation + u": "_s + family.listGiveUpLine);
        if (!family.listGiveUpGoesOnAsEmpty) {
            const int shown = newest_alert();
            repaint();
            wait_ms(4000);
            release_alert(shown);
            return;
        }
    }
    report_server_message(answer, family.listOperation);
    const QStringList numbers = splitListBody(QString::fromUtf8(answer.body));
    if (numbers.isEmpty()) {
        logger(family.noneAvailable);
    } else {
        download_each(numbers,
                      family.kind == DocumentFamily::Kind::CreditNotes ? &TMORVEX::download_gutschrift
                                                                       : &TMORVEX::download_mahnung);
        if (Shutdown::requested())
            return;
    }
    logger(u"Abfrage beendet."_s);
}

void TMORVEX::download_family(const DocumentFamily &family, const QString &number)
{
    HttpClient http(user_agent);
    ++run_request_count;
    if (!accept_document_name(number, family.downloadOperation))
        return;
    const CommandDispatcher::DownloadScope fetching(
        m_commands,
        family.kind == DocumentFamily::Kind::CreditNotes ? CommandAction::CreditNote : CommandAction::DunningLetter,
        number, auto_running);
    const QString path = familyPath(family, number);
    const QString url = backoffice::familyDocumentUrl(back_office_address(), session_id, family.downloadQuery, number);
    const QString urlLine = family.downloadOperation + u": "_s + url;
    const HttpResult answer
        = fetch_document(http, family.downloadOperation, url, path,
                         family.downloadUrlLoggedBeforeRequest ? QStringList{urlLine} : QStringList{});
    if (!answer.ok) {
        switch (retry_after_failure(family.downloadRetry, answer)) {
        case RetryStep::Stop: return;
        case RetryStep::Again: download_family(family, number); return;
        case RetryStep::GiveUp: break;
        }
        const QString line = u"Konnte "_s + family.noun + u' ' + number + u".pdf nicht herunterladen."_s;
        logger(line);
        AddToLog(family.downloadOperation + u": "_s + line);
        show_download_failure(u"Client-Fehler: "_s + family.noun + u' ' + number
                                  + u" konnte nicht heruntergeladen werden. Bitte Druck kontrollieren"_s,
                              plainCause(answer));
        return;
    }
    attempt_count = 0;
    if (!family.downloadUrlLoggedBeforeRequest)
        AddToLog(urlLine);
    report_server_message(answer, family.downloadServerMessageInLogFile ? family.downloadOperation : QString());

    const QString document = family.noun + u' ' + number + u".pdf"_s;
    const auto result = [&](const QString &line) {
        logger(line);
        if (family.downloadResultInLogFile)
            AddToLog(family.downloadOperation + u": "_s + line);
    };
    if (QFile::exists(path)) {
        result(document + u" wurde heruntergeladen."_s);
        if (family_print_switch(family)->isChecked()) {
            logger(document + u" wird gedruckt."_s);
            if (family.kind == DocumentFamily::Kind::CreditNotes)
                print_gutschrift(number);
            else
                print_mahnung(number);
        } else {
            logger(document + u" wird nicht gedruckt."_s);
        }
    } else {
        result(family.noun + u" ("_s + QDir::toNativeSeparators(path) + u") nicht vorhanden."_s);
    }
    command_parser(QString::fromUtf8(answer.header("X-Morvex-Command")));
}

void TMORVEX::print_family(const DocumentFamily &family, const QString &number)
{
    const QString printer = combobox_rechnungsdrucker->currentText();
    const bool handedOver
        = PrintDocument(familyPath(family, number), printer, check_bill_adobe->isChecked(), family.noun);
    // "wird gedruckt" and "wurde gedruckt" claim a print: they stand only when the spooler took the job.
    if (Shutdown::requested() || !handedOver)
        return;
    // Taken by the spooler, but a stopped queue holds it: that is no print yet.
    const QString line = family.noun + u' ' + number + u".pdf"_s
        + (m_printDesk->follower().isBlocked(printer)
               ? u" wartet im Druckdienst, bis der Drucker "_s + printer + u" wieder druckt."_s
               : family.printedLine);
    logger(line);
    if (!family.printOperation.isEmpty())
        AddToLog(family.printOperation + u": "_s + line);
}
