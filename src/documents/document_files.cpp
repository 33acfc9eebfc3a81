#include "documents/document_files.h"

#include <QRegularExpression>

bool isSafeDocumentName(const QString &name)
{
    if (name.isEmpty() || name == u"." || name.contains(u".."))
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 32 || c.unicode() == 127)
            return false;
        if (QStringView(u"/\\:*?\"<>|").contains(c))
            return false;
    }
    return true;
}

QList<DateRangeLine> parseDateRangeList(const QString &body)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QList<DateRangeLine> lines;
    for (const QString &line : body.split(lineBreak)) {
        const qsizetype comma = line.indexOf(u',');
        if (comma < 0)
            continue;
        lines.append({line.left(comma), line.mid(comma + 1)});
    }
    return lines;
}
