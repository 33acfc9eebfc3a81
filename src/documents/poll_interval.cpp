#include "documents/poll_interval.h"

#include "base/int_conversion.h"

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

std::optional<PollWait> pollWait(const QString &intervalText, bool seconds)
{
    const auto number = strToInt(intervalText);
    if (!number)
        return std::nullopt;
    constexpr qint64 maxMs = std::numeric_limits<int>::max();
    if (seconds) {
        const qint64 ms = std::clamp<qint64>(qint64(*number) * 1000, 0, maxMs);
        return PollWait{int(ms), *number, u"Sekunden"_s};
    }
    const qint64 ms = std::clamp<qint64>(qint64(*number) * 60000, 60000, maxMs);
    return PollWait{int(ms), ms / 60000, u"Minuten"_s};
}
