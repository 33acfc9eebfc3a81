#pragma once

#include <QString>

// What the bill list request reads from the window, as plain values.
struct BillFilterInput
{
    QString fromDay, toDay;
    int fromMonthIndex = -1, toMonthIndex = -1; // position in the month list, -1: none selected
    QString fromYear, toYear;                   // empty: none selected
    QString fromOrder, toOrder;
    QString storagePosition;
    QString filterOperator, filterValues;
    QString keywords;
    bool skipStoragePositions = false;
    bool onlyStoragePositions = false;
};

struct BillFilter
{
    QString parameters;            // appended to the list address, not yet encoded
    bool dateRange = false;        // the parameters carry a date range
    bool usedOrderNumbers = false; // the order number fields must be emptied now
    // Months and years are chosen but a day is missing or not above 0: the list goes out without the dates.
    bool dateRangeIncomplete = false;
};

BillFilter buildBillFilter(const BillFilterInput &input);

// "&op=" + operator + "&opf=" + values when both are set; shared by every document list.
QString documentFilterParameters(const QString &filterOperator, const QString &filterValues);

// True when year and month are chosen on both sides: the user asks for a date range.
bool dateRangeChosen(const BillFilterInput &input);
