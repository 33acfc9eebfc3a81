#pragma once

#include <QString>

// How a list or download request of a document kind retries: the shared pattern with each
// kind's limit, wait and session check as data.
struct RetryPolicy
{
    enum class Guard { None, BeforeWait, AfterWait };
    enum class FailureLine { Attempt, Timeout }; // "Fehler bei der Abfrage: Versuch n" / "Abfrage-Timeout. Versuch: n"

    QString logPrefix;        // operation name for the log file, e.g. "download_bill"
    int limit = 3;            // gives up when this many requests in a row failed
    unsigned waitMs = 3000;
    Guard guard = Guard::None;
    FailureLine failureLine = FailureLine::Attempt;
    bool failureLineOnGiveUp = true;
};

namespace retrypolicies {
RetryPolicy billList();
RetryPolicy billDownload();
} // namespace retrypolicies
