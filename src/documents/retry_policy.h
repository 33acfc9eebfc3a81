#pragma once

#include <QString>

// How a list or download request of a document kind retries: the shared pattern with each
// kind's limit, wait, session check and failure lines as data.
struct RetryPolicy
{
    enum class Guard { None, BeforeWait, AfterWait };
    // Attempt: "Fehler bei der Abfrage: Versuch n". Cause: HttpResult::failedTryLine(), "Abfrage-Timeout. Versuch: n"
    // when the server went silent, else "Abfrage fehlgeschlagen (<its error>). Versuch: n".
    enum class FailureLine { None, Attempt, Cause };

    QString logPrefix; // operation name in the log file, e.g. "download_bill"
    int limit = 3;     // gives up when this many requests in a row failed
    unsigned waitMs = 3000;
    Guard guard = Guard::None;
    FailureLine failureLine = FailureLine::Attempt;
    bool failureLineInLogFile = true;
    bool failureLineOnGiveUp = true;
    bool guardLogLines = false; // "…: Session check" and friends in the log file
};

namespace retrypolicies {
RetryPolicy billList();
RetryPolicy billDownload();
RetryPolicy labelList();
RetryPolicy labelDownload();
RetryPolicy glsList();
RetryPolicy glsDownload();
RetryPolicy creditNoteList();
RetryPolicy creditNoteDownload();
RetryPolicy dunningList();
RetryPolicy dunningDownload();
RetryPolicy hermesTransfer();
// The weight of a scale or a server command.
RetryPolicy weight();
} // namespace retrypolicies
