#include "documents/document_family.h"

using namespace Qt::StringLiterals;

namespace documentfamilies {

const DocumentFamily &creditNotes()
{
    static const DocumentFamily family{
        DocumentFamily::Kind::CreditNotes,
        u"request_gutschriften"_s,
        u"download_gutschrift"_s,
        u"print_gutschrift"_s,
        u"gutschrift"_s,
        u"gut_print_gutschrift&gut="_s,
        u"Gutschriften"_s,
        u"Gutschrift"_s,
        u"Keine Gutschriften vorhanden."_s,
        u"Konnte Gutschriftenliste nicht anfordern."_s,
        false,
        true,
        false,
        true,
        u" wird gedruckt."_s,
        retrypolicies::creditNoteList(),
        retrypolicies::creditNoteDownload(),
    };
    return family;
}

const DocumentFamily &dunningLetters()
{
    static const DocumentFamily family{
        DocumentFamily::Kind::DunningLetters,
        u"request_mahnungen"_s,
        u"download_mahnung"_s,
        QString(),
        u"mahnung"_s,
        u"ods_print_mahnung&mahnung="_s,
        u"Mahnungen"_s,
        u"Mahnung"_s,
        u"Keine Mahnungen vorhanden."_s,
        u"Fehler bei der Abfrage der Mahnungsliste: Abbruch"_s,
        true,
        false,
        true,
        false,
        u" wurde gedruckt."_s,
        retrypolicies::dunningList(),
        retrypolicies::dunningDownload(),
    };
    return family;
}

} // namespace documentfamilies
