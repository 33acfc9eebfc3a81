#pragma once

#include <QList>
#include <QString>

// The file-name rules of the systems the program runs on.
enum class FileNameRules { Posix, Windows };

// Whether `name` can stand as one file name (no folder part) under those rules. Windows also
// refuses its device names (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$) with any
// extension and in any case, and names ending in a dot or a blank.
bool isValidFileName(const QString &name, FileNameRules rules);

// Longest document name, in UTF-8 bytes. The names derived from it ("_conv.pdf", a label
// prefix, the temporary file of a download) must still fit the 255 bytes of a file name.
inline constexpr int kMaxDocumentNameBytes = 200;

// Document names come from the back office and become file names on either system: a name
// that could leave its folder, open a device or is no valid file name under both rules is
// refused.
bool isSafeDocumentName(const QString &name);

struct DateRangeLine
{
    QString name;
    QString label; // the field after the first comma
};
// Lines of a date-range list answer (CR LF, LF or CR); lines without a comma are left out.
QList<DateRangeLine> parseDateRangeList(const QString &body);

// A "123e" in a list stands for the document 123 followed by 123e; the rule applies again to
// the shorter name, so "123ee" stands for 123, 123e and 123ee. The names in the order they are
// fetched, the given name last.
QStringList doubleDocumentChain(const QString &name);
