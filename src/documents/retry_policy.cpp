#include "documents/retry_policy.h"

using namespace Qt::StringLiterals;

namespace retrypolicies {

RetryPolicy billList()
{
    return {u"request_bill"_s, 4, 5000, RetryPolicy::Guard::None, RetryPolicy::FailureLine::Timeout, false};
}

RetryPolicy billDownload()
{
    return {u"download_bill"_s, 3, 3000, RetryPolicy::Guard::AfterWait, RetryPolicy::FailureLine::Attempt, true};
}

} // namespace retrypolicies
