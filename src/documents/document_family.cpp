#include "documents/document_family.h"

using namespace Qt::StringLiterals;

namespace documentfamilies {

const DocumentFamily &creditNotes()
{
    static const DocumentFamily family{
        .kind = DocumentFamily::Kind::CreditNotes,
        .listOperation = u"request_gutschriften"_s,
        .downloadOperation = u"download_gutschrift"_s,
        .printOperation = u"print_gutschrift"_s,
        .listFilter = u"gutschrift"_s,
        .downloadQuery = u"gut_print_gutschrift&gut="_s,
        .folder = u"Gutschriften"_s,
        .noun = u"Gutschrift"_s,
        .noneAvailable = u"Keine Gutschriften vorhanden."_s,
        .listGiveUpLine = u"Konnte Gutschriftenliste nicht anfordern."_s,
        .listGiveUpGoesOnAsEmpty = false,
        .downloadUrlLoggedBeforeRequest = true,
        .downloadServerMessageInLogFile = false,
        .downloadResultInLogFile = true,
        .printedLine = u" wird gedruckt."_s,
        .listRetry = retrypolicies::creditNoteList(),
        .downloadRetry = retrypolicies::creditNoteDownload(),
    };
    return family;
}

const DocumentFamily &dunningLetters()
{
    static const DocumentFamily family{
        .kind = DocumentFamily::Kind::DunningLetters,
        .listOperation = u"request_mahnungen"_s,
        .downloadOperation = u"download_mahnung"_s,
        .printOperation = QString(),
        .listFilter = u"mahnung"_s,
        .downloadQuery = u"ods_print_mahnung&mahnung="_s,
        .folder = u"Mahnungen"_s,
        .noun = u"Mahnung"_s,
        .noneAvailable = u"Keine Mahnungen vorhanden."_s,
        .listGiveUpLine = u"Fehler bei der Abfrage der Mahnungsliste: Abbruch"_s,
        .listGiveUpGoesOnAsEmpty = true,
        .downloadUrlLoggedBeforeRequest = false,
        .downloadServerMessageInLogFile = true,
        .downloadResultInLogFile = false,
        .printedLine = u" wurde gedruckt."_s,
        .listRetry = retrypolicies::dunningList(),
        .downloadRetry = retrypolicies::dunningDownload(),
    };
    return family;
}

} // namespace documentfamilies
