#include "documents/retry_policy.h"

using namespace Qt::StringLiterals;

namespace retrypolicies {

using Guard = RetryPolicy::Guard;
using Line = RetryPolicy::FailureLine;

RetryPolicy billList()
{
    return {.logPrefix = u"request_bill"_s,
            .limit = 4,
            .waitMs = 5000,
            .guard = Guard::None,
            .failureLine = Line::Cause,
            .failureLineOnGiveUp = false};
}

RetryPolicy billDownload()
{
    return {
        .logPrefix = u"download_bill"_s, .limit = 3, .waitMs = 3000, .guard = Guard::AfterWait, .guardLogLines = true};
}

RetryPolicy labelList()
{
    // Its failure line quotes the answer and is written by the list request itself.
    return {.logPrefix = u"request_labels"_s,
            .limit = 3,
            .waitMs = 10000,
            .guard = Guard::BeforeWait,
            .failureLine = Line::None};
}

RetryPolicy labelDownload()
{
    return {.logPrefix = u"download_label"_s,
            .limit = 3,
            .waitMs = 10000,
            .guard = Guard::BeforeWait,
            .failureLineInLogFile = false};
}

RetryPolicy glsList()
{
    return {.logPrefix = u"request_label_gls"_s, .limit = 3, .waitMs = 10000, .guard = Guard::AfterWait};
}

RetryPolicy glsDownload()
{
    return {.logPrefix = u"download_label_gls"_s, .limit = 3, .waitMs = 10000, .guard = Guard::AfterWait};
}

RetryPolicy creditNoteList()
{
    return {.logPrefix = u"request_gutschriften"_s,
            .limit = 3,
            .waitMs = 10000,
            .guard = Guard::AfterWait,
            .failureLineInLogFile = false};
}

RetryPolicy creditNoteDownload()
{
    return {.logPrefix = u"download_gutschrift"_s, .limit = 3, .waitMs = 5000};
}

RetryPolicy dunningList()
{
    return {.logPrefix = u"request_mahnungen"_s,
            .limit = 4,
            .waitMs = 5000,
            .failureLine = Line::Cause,
            .failureLineOnGiveUp = false};
}

RetryPolicy dunningDownload()
{
    return {.logPrefix = u"download_mahnung"_s, .limit = 3, .waitMs = 3000};
}

RetryPolicy hermesTransfer()
{
    return {.logPrefix = u"hermes_client"_s,
            .limit = 3,
            .waitMs = 10000,
            .guard = Guard::AfterWait,
            .failureLineInLogFile = false};
}

RetryPolicy weight()
{
    return {.logPrefix = u"gewicht_setzen"_s, .limit = 3, .waitMs = 3000};
}

} // namespace retrypolicies
