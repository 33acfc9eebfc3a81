#include "documents/retry_policy.h"

using namespace Qt::StringLiterals;

namespace retrypolicies {

using Guard = RetryPolicy::Guard;
using Line = RetryPolicy::FailureLine;

RetryPolicy billList()
{
    return {u"request_bill"_s, 4, 5000, Guard::None, Line::Timeout, true, false, false};
}

RetryPolicy billDownload()
{
    return {u"download_bill"_s, 3, 3000, Guard::AfterWait, Line::Attempt, true, true, true};
}

RetryPolicy labelList()
{
    // Its failure line quotes the answer and is written by the list request itself.
    return {u"request_labels"_s, 3, 10000, Guard::BeforeWait, Line::None, false, false, false};
}

RetryPolicy labelDownload()
{
    return {u"download_label"_s, 3, 10000, Guard::BeforeWait, Line::Attempt, false, true, false};
}

RetryPolicy glsList()
{
    return {u"request_label_gls"_s, 3, 10000, Guard::AfterWait, Line::Attempt, true, true, false};
}

RetryPolicy glsDownload()
{
    return {u"download_label_gls"_s, 3, 10000, Guard::AfterWait, Line::Attempt, true, true, false};
}

RetryPolicy creditNoteList()
{
    return {u"request_gutschriften"_s, 3, 10000, Guard::AfterWait, Line::Attempt, false, true, false};
}

RetryPolicy creditNoteDownload()
{
    return {u"download_gutschrift"_s, 3, 5000, Guard::None, Line::Attempt, true, true, false};
}

RetryPolicy dunningList()
{
    return {u"request_mahnungen"_s, 4, 5000, Guard::None, Line::Timeout, true, false, false};
}

RetryPolicy dunningDownload()
{
    return {u"download_mahnung"_s, 3, 3000, Guard::None, Line::Attempt, true, true, false};
}

} // namespace retrypolicies
