#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The items of a carrier or package-type list answer: an empty item first (no choice), then every non-empty name
// between the vertical bars, in the order received. Only "|" separates; blanks stay part of a name.
QStringList freightListItems(const QByteArray &body);

// The number of packages typed for a freight series.
struct SeriesTotal
{
    enum class Check { Valid, OutOfRange, NotANumber };
    Check check = Check::OutOfRange;
    int value = 0;
};
inline constexpr int kMinSeriesTotal = 1;
inline constexpr int kMaxSeriesTotal = 99;
// Valid from 1 to 99; an empty field counts as out of range, text that is no integer as NotANumber.
SeriesTotal readSeriesTotal(const QString &text);
