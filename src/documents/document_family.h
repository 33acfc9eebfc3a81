#pragma once

#include "documents/retry_policy.h"

#include <QString>

// Credit notes and dunning letters work alike; everything in which they differ is this data.
struct DocumentFamily
{
    enum class Kind { CreditNotes, DunningLetters };

    Kind kind;
    QString listOperation;     // log prefix of the list request
    QString downloadOperation; // log prefix of the download
    QString printOperation;    // log prefix of the print line; empty: the print line goes to the pane only
    QString listFilter;        // the "fc" of the list request
    QString downloadQuery;     // after "&do=", up to the number
    QString folder;
    QString noun; // "Gutschrift", "Mahnung"
    QString noneAvailable;
    QString listGiveUpLine;
    bool listGiveUpGoesOnAsEmpty;        // else: repaint, hold 4 s, clear the alert window, end
    bool downloadUrlLoggedBeforeRequest; // else after a successful request only
    bool downloadServerMessageInLogFile;
    bool downloadResultInLogFile; // "wurde heruntergeladen." and "nicht vorhanden." lines
    QString printedLine;          // after the number and ".pdf", e.g. " wird gedruckt."
    RetryPolicy listRetry;
    RetryPolicy downloadRetry;
};

namespace documentfamilies {
const DocumentFamily &creditNotes();
const DocumentFamily &dunningLetters();
} // namespace documentfamilies
