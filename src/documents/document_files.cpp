#include "documents/document_files.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kMaxFileNameBytes = 255; // ext4 and most Unix file systems
constexpr qsizetype kMaxFileNameUnits = 255; // NTFS, in UTF-16 code units

bool isWindowsDeviceName(const QString &name)
{
    // The device is opened whatever follows the first dot, and blanks before the dot are ignored.
    const QString stem = name.section(u'.', 0, 0).trimmed().toUpper();
    static const QStringList devices = {u"CON"_s, u"PRN"_s, u"AUX"_s, u"NUL"_s, u"CONIN$"_s, u"CONOUT$"_s};
    if (devices.contains(stem))
        return true;
    if (stem.size() == 4 && (stem.startsWith(u"COM") || stem.startsWith(u"LPT"))) {
        // COM1 to COM9 and LPT1 to LPT9, also written with the superscript digits ¹ ² ³.
        const QChar digit = stem.at(3);
        return (digit >= u'1' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
    }
    return false;
}

} // namespace

bool isValidFileName(const QString &name, FileNameRules rules)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    if (rules == FileNameRules::Posix)
        return !name.contains(u'/') && !name.contains(QChar(0)) && name.toUtf8().size() <= kMaxFileNameBytes;

    if (name.size() > kMaxFileNameUnits || name.endsWith(u'.') || name.endsWith(u' '))
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 32 || QStringView(u"<>:\"/\\|?*").contains(c))
            return false;
    }
    return !isWindowsDeviceName(name);
}

bool isSafeDocumentName(const QString &name)
{
    if (name.contains(u"..") || name.contains(QChar(127)) || name.toUtf8().size() > kMaxDocumentNameBytes)
        return false;
    return isValidFileName(name, FileNameRules::Posix) && isValidFileName(name, FileNameRules::Windows);
}

QList<DateRangeLine> parseDateRangeList(const QString &body)
{
    static const QRegularExpression lineBreak(u"\r\n|\n|\r"_s);
    QList<DateRangeLine> lines;
    for (const QString &line : body.split(lineBreak)) {
        const qsizetype comma = line.indexOf(u',');
        if (comma < 0)
            continue;
        lines.append({line.left(comma), line.mid(comma + 1)});
    }
    return lines;
}

QStringList doubleDocumentChain(const QString &name)
{
    qsizetype stem = name.size();
    while (stem > 0 && name.at(stem - 1) == u'e')
        --stem;
    QStringList chain;
    for (qsizetype length = stem; length <= name.size(); ++length)
        chain << name.left(length);
    return chain;
}
