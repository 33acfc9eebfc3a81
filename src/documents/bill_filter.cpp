#include "documents/bill_filter.h"

#include "base/int_conversion.h"

using namespace Qt::StringLiterals;

namespace {

QString isoDate(const QString &year, int monthIndex, int day)
{
    return year % u'-' % QString::number(monthIndex + 1).rightJustified(2, u'0') % u'-'
        % QString::number(day).rightJustified(2, u'0');
}

} // namespace

QString documentFilterParameters(const QString &filterOperator, const QString &filterValues)
{
    if (filterOperator.isEmpty() || filterValues.isEmpty())
        return {};
    return u"&op="_s % filterOperator % u"&opf="_s % filterValues;
}

bool dateRangeChosen(const BillFilterInput &input)
{
    return input.fromMonthIndex >= 0 && input.toMonthIndex >= 0 && !input.fromYear.isEmpty() && !input.toYear.isEmpty();
}

BillFilter buildBillFilter(const BillFilterInput &input)
{
    BillFilter filter;
    const auto fromDay = strToInt(input.fromDay);
    const auto toDay = strToInt(input.toDay);
    const bool daysValid = fromDay && toDay && *fromDay > 0 && *toDay > 0;
    // A half-built date never goes out; a month and year left chosen must not keep the lists from being fetched.
    filter.dateRangeIncomplete = dateRangeChosen(input) && !daysValid;
    if (dateRangeChosen(input) && daysValid) {
        filter.dateRange = true;
        filter.parameters += u"&fromdate="_s % isoDate(input.fromYear, input.fromMonthIndex, *fromDay) % u"&todate="_s
            % isoDate(input.toYear, input.toMonthIndex, *toDay);
    } else if (!input.fromOrder.isEmpty() && !input.toOrder.isEmpty()) {
        filter.usedOrderNumbers = true;
        filter.parameters += u"&fromods="_s % input.fromOrder % u"&toods="_s % input.toOrder;
    }
    if (!input.storagePosition.isEmpty())
        filter.parameters += u"&lzu_pos_filter="_s % input.storagePosition;
    filter.parameters += documentFilterParameters(input.filterOperator, input.filterValues);
    if (!input.keywords.isEmpty())
        filter.parameters += u"&kw="_s % input.keywords;
    if (input.skipStoragePositions)
        filter.parameters += u"&slp=1"_s;
    if (input.onlyStoragePositions)
        filter.parameters += u"&olp=1"_s;
    return filter;
}
