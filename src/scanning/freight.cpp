#include "scanning/freight.h"

#include "base/int_conversion.h"

using namespace Qt::StringLiterals;

QStringList freightListItems(const QByteArray &body)
{
    QStringList items{QString()};
    const QStringList parts = QString::fromUtf8(body).split(u'|', Qt::SkipEmptyParts);
    items.append(parts);
    return items;
}

SeriesTotal readSeriesTotal(const QString &text)
{
    if (text.isEmpty())
        return {SeriesTotal::Check::OutOfRange, 0};
    const std::optional<int> number = strToInt(text);
    if (!number)
        return {SeriesTotal::Check::NotANumber, 0};
    if (*number < kMinSeriesTotal || *number > kMaxSeriesTotal)
        return {SeriesTotal::Check::OutOfRange, *number};
    return {SeriesTotal::Check::Valid, *number};
}
