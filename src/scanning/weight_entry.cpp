#include "scanning/weight_entry.h"

#include "server/http_client.h"

using namespace Qt::StringLiterals;

WeightAnswer readWeightAnswer(const QByteArray &body, const QByteArray &errorMessage, const QByteArray &gls)
{
    WeightAnswer answer;
    // The order number is the label's key: a line end or blank around it is framing, not part of the key.
    answer.order = QString::fromUtf8(body).trimmed();
    answer.recorded = !body.contains("false") && !answer.order.isEmpty();
    answer.serverMessage = QString::fromUtf8(errorMessage);
    answer.glsLabel = !gls.isEmpty();
    return answer;
}

WeightAnswer readWeightAnswer(const HttpResult &answer)
{
    return readWeightAnswer(answer.body, answer.header("X-Error-Message"), answer.header("X-GLS"));
}

QString weightOrDefault(const QString &typed)
{
    return typed.isEmpty() ? u"1"_s : typed;
}

QString scannerWeightOption(bool scannerWarenpost, bool scaleWarenpost)
{
    return scannerWarenpost || scaleWarenpost ? u"&warenpost=1"_s : QString();
}

QString scaleWeightOption(bool furtherLabel, bool warenpost)
{
    if (warenpost)
        return u"&warenpost=1"_s;
    return furtherLabel ? u"&another=1"_s : QString();
}
