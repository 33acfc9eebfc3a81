#pragma once

#include <QList>
#include <QString>

// Document names come from the back office and become file names: a name that could leave its
// folder or is no valid file name (separators, "..", control characters, a drive colon, the
// characters Windows forbids) is refused.
bool isSafeDocumentName(const QString &name);

struct DateRangeLine
{
    QString name;
    QString label; // the field after the first comma
};
// Lines of a date-range list answer (CR LF, LF or CR); lines without a comma are left out.
QList<DateRangeLine> parseDateRangeList(const QString &body);
