#pragma once

#include <QByteArray>
#include <QString>

struct HttpResult;

// What the back office answered to a weight: whether it recorded the weight and for which order, a message for the
// user, and which label the order has.
struct WeightAnswer
{
    bool recorded = false; // false when the body holds "false" or names no order
    QString order;         // the body, trimmed: the key of the label download
    QString serverMessage; // "X-Error-Message", empty when there is none
    bool glsLabel = false; // "X-GLS" non-empty: a GLS label, else a DHL label
};

WeightAnswer readWeightAnswer(const QByteArray &body, const QByteArray &errorMessage, const QByteArray &gls);
WeightAnswer readWeightAnswer(const HttpResult &answer);

// The weight field as sent: its text as it stands, "1" when it is empty.
QString weightOrDefault(const QString &typed);

// The option of a scanner entry: "&warenpost=1" when either Warenpost box is on, else nothing.
QString scannerWeightOption(bool scannerWarenpost, bool scaleWarenpost);

// The option of a scale or command weight: "&warenpost=1" wins over "&another=1"; never both.
QString scaleWeightOption(bool furtherLabel, bool warenpost);
