#include "services/log_file.h"

#include "base/code_page.h"
#include "platform/append_file.h"

#include <QDir>
#include <QList>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Marks the characters of a date/time format that belong to a quoted literal, so that letters
// inside it are never taken for fields. A doubled quote needs no special case: toggling twice
// keeps it inside (or outside) the literal, as Qt reads it.
QList<bool> quotedMask(const QString &format)
{
    QList<bool> mask(format.size(), false);
    bool inQuote = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) == u'\'') {
            mask[i] = true;
            inQuote = !inQuote;
        } else {
            mask[i] = inQuote;
        }
    }
    return mask;
}

// Qt's short date formats often carry a two-digit year, while the Windows short date the log has
// always shown uses four.
QString widenYear(const QString &format)
{
    const QList<bool> quoted = quotedMask(format);
    QString result;
    qsizetype i = 0;
    while (i < format.size()) {
        if (quoted.at(i) || format.at(i) != u'y') {
            result += format.at(i++);
            continue;
        }
        qsizetype end = i;
        while (end < format.size() && !quoted.at(end) && format.at(end) == u'y')
            ++end;
        result += end - i == 2 ? u"yyyy"_s : format.mid(i, end - i);
        i = end;
    }
    return result;
}

bool isZoneSeparator(QChar c)
{
    return c.isSpace() || c == u',' || c == u'(';
}

// Qt's long time formats end with the time zone ("HH:mm:ss t"), which a Windows long time never
// shows. The zone goes together with the blanks, comma or brackets that only set it apart.
QString withoutTimeZone(QString format)
{
    for (;;) {
        const QList<bool> quoted = quotedMask(format);
        qsizetype start = 0;
        while (start < format.size() && (quoted.at(start) || format.at(start) != u't'))
            ++start;
        if (start == format.size())
            return format;

        qsizetype end = start;
        while (end < format.size() && !quoted.at(end) && format.at(end) == u't')
            ++end;

        bool openBracket = false;
        while (start > 0 && !quoted.at(start - 1) && isZoneSeparator(format.at(start - 1))) {
            openBracket = openBracket || format.at(start - 1) == u'(';
            --start;
        }
        if (openBracket && end < format.size() && !quoted.at(end) && format.at(end) == u')')
            ++end;
        if (start == 0) {
            while (end < format.size() && !quoted.at(end) && isZoneSeparator(format.at(end)))
                ++end;
        }
        format.remove(start, end - start);
    }
}

} // namespace

QString logName(const QDate &day)
{
    return day.toString(u"ddMMyyyy"_s);
}

QString logFileName(const QDate &day)
{
    return logName(day) + u".log"_s;
}

QString formatLogTimestamp(const QDateTime &moment, const QLocale &locale)
{
    const QDateTime local = moment.toLocalTime();
    return locale.toString(local.date(), widenYear(locale.dateFormat(QLocale::ShortFormat))) + u' '
        + locale.toString(local.time(), withoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
}

QString logLinePrefix(const QDateTime &moment)
{
    // Lines come in bursts: those of one second share their prefix, which is formatted once.
    thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
    thread_local QString cachedPrefix;
    const qint64 second = moment.toSecsSinceEpoch();
    if (second != cachedSecond || cachedPrefix.isEmpty()) {
        cachedPrefix = u'[' + formatLogTimestamp(moment) + u"] "_s;
        cachedSecond = second;
    }
    return cachedPrefix;
}

bool appendLogLine(const QString &logsFolder, const QDateTime &now, const QString &message, QString *error)
{
    // The lines of one second share their prefix, already encoded, and their file: both are worked out once.
    struct Second
    {
        qint64 number = std::numeric_limits<qint64>::min();
        QString folder;
        QByteArray prefix;
        QString path;
    };
    thread_local Second second;
    // The folder is made when a line first goes to it, and again when it has gone since (the append fails).
    thread_local QString madeFolder;

    const qint64 number = now.toSecsSinceEpoch();
    if (number != second.number || logsFolder != second.folder) {
        const QDateTime local = now.toLocalTime();
        second.prefix = codepage::encode(logLinePrefix(local));
        second.path = QDir(logsFolder).filePath(logFileName(local.date()));
        second.folder = logsFolder;
        second.number = number;
    }
    const bool made = madeFolder == logsFolder;
    if (!made) {
        // A failure here shows up as the append's error below, which names the cause.
        QDir().mkpath(logsFolder);
        madeFolder = logsFolder;
    }

    const QByteArray line = second.prefix + codepage::encode(message) + QByteArrayLiteral("\r\n");
    QString reason;
    if (platform::appendToFile(second.path, line, &reason))
        return true;
    if (made && QDir().mkpath(logsFolder) && platform::appendToFile(second.path, line, &reason))
        return true;
    madeFolder.clear();
    if (error)
        *error = QDir::toNativeSeparators(second.path) + u": "_s + reason;
    return false;
}
