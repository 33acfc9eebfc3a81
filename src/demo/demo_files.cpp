#include "demo/demo_files.h"

#include <QDir>
#include <QRegularExpression>

namespace demo {

int highestFileNumber(const QString &folder, const QString &pattern)
{
    const QRegularExpression expression(pattern);
    int highest = 0;
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        const QRegularExpressionMatch match = expression.match(name);
        if (match.hasMatch())
            highest = qMax(highest, match.captured(1).toInt());
    }
    return highest;
}

} // namespace demo
