#include "datev/datev_export.h"

#include "base/int_conversion.h"
#include "documents/document_files.h"
#include "server/back_office.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace datev {

namespace {

constexpr int kFirstYear = 2000;
constexpr qint64 kCopyBlockBytes = qint64{256} * 1024;

Placement failed(const QString &error)
{
    return {Placement::Outcome::Failed, error};
}

} // namespace

QString paneStamp(const QTime &time)
{
    return u'[' + time.toString(u"hh:mm:ss"_s) + u']';
}

bool tooEarly(const QTime &time)
{
    return time.hour() < 3;
}

std::optional<QDate> parseDate(const QString &text)
{
    static const QRegularExpression form(u"^\\d\\d\\.\\d\\d\\.\\d\\d\\d\\d$"_s);
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(text, u"dd.MM.yyyy"_s);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString storedDate(const QDate &date)
{
    return date.toString(u"dd.MM.yyyy"_s);
}

QString requestDate(const QDate &date)
{
    return date.toString(u"dd-MM-yyyy"_s);
}

Period automaticPeriod(const QDate &lastDate)
{
    return {lastDate.addDays(1), std::nullopt};
}

CustomPeriod customPeriod(const CustomFields &fields)
{
    CustomPeriod result;
    const std::optional<int> fromDay = strToInt(fields.fromDay);
    const std::optional<int> toDay = strToInt(fields.toDay);
    if (!fromDay || !toDay || fields.fromMonth < 0 || fields.fromYear < 0 || fields.toMonth < 0 || fields.toYear < 0)
        return result;
    const QDate from(kFirstYear + fields.fromYear, fields.fromMonth + 1, *fromDay);
    const QDate to(kFirstYear + fields.toYear, fields.toMonth + 1, *toDay);
    if (!from.isValid() || !to.isValid())
        return result;
    result.period = {from, to};
    result.outcome = from > to ? CustomPeriod::Outcome::Reversed : CustomPeriod::Outcome::Valid;
    return result;
}

QStringList monthItems()
{
    return {u"Januar"_s, u"Februar"_s, u"März"_s,      u"April"_s,   u"Mai"_s,      u"Juni"_s,
            u"Juli"_s,   u"August"_s,  u"September"_s, u"Oktober"_s, u"November"_s, u"Dezember"_s};
}

QStringList yearItems(const QDate &today)
{
    QStringList years;
    for (int year = kFirstYear; year <= today.year(); ++year)
        years << QString::number(year);
    return years;
}

QString presetToDay(const QDate &today)
{
    return QString::number(std::max(today.day() - 5, 1)).rightJustified(2, u'0');
}

QString batchListUrl(const QString &address, const QString &sessionId, const Period &period)
{
    return backoffice::datevBatchListUrl(address, sessionId, requestDate(period.from),
                                         period.to ? requestDate(*period.to) : QString());
}

QString batchUrl(const QString &address, const QString &sessionId, const Period &period, const QString &batch)
{
    return backoffice::datevBatchUrl(address, sessionId, requestDate(period.from),
                                     period.to ? requestDate(*period.to) : QString(), batch);
}

QStringList batchesToFetch(const QByteArray &listBody)
{
    static const QRegularExpression lineBreak(u"\r\n|\n|\r"_s);
    QStringList batches;
    const QStringList lines = QString::fromUtf8(listBody).split(lineBreak);
    for (const QString &line : lines) {
        if (!line.trimmed().isEmpty())
            batches.prepend(line);
    }
    return batches;
}

QString batchDate(const QString &batch)
{
    static const QRegularExpression digitsAndPoints(u"[\\d\\.]+"_s);
    return digitsAndPoints.match(batch).captured();
}

QString zipFileName(const QString &batch)
{
    const QString name = u"datev"_s + batch + u".zip"_s;
    return isSafeDocumentName(batch) && isSafeDocumentName(name) ? name : QString();
}

Placement placeBatch(const QString &source, const QString &target)
{
    if (QFileInfo::exists(target))
        return {Placement::Outcome::TargetExists, {}};
    const QStorageInfo from(QFileInfo(source).absolutePath());
    const QStorageInfo to(QFileInfo(target).absolutePath());
    if (!from.isValid() || !to.isValid() || from.device() != to.device() || from.rootPath() != to.rootPath())
        return copyIntoPlace(source, target);
    // A rename within one file system is whole at once; Qt's rename never replaces an existing file.
    QFile file(source);
    if (file.rename(target))
        return {Placement::Outcome::Placed, {}};
    if (QFileInfo::exists(target))
        return {Placement::Outcome::TargetExists, {}};
    return failed(file.errorString());
}

Placement copyIntoPlace(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return failed(in.errorString());
    QTemporaryFile out(QFileInfo(target).absolutePath() + u"/.datev-XXXXXX.part"_s);
    if (!out.open())
        return failed(out.errorString());
    while (!in.atEnd()) {
        const QByteArray block = in.read(kCopyBlockBytes);
        if (block.isEmpty() && in.error() != QFileDevice::NoError)
            return failed(in.errorString());
        if (out.write(block) != block.size())
            return failed(out.errorString());
    }
    if (!out.flush())
        return failed(out.errorString());
    out.close();
    // The temporary file lies beside the target: this rename is whole at once and replaces nothing.
    if (!QFile::rename(out.fileName(), target)) {
        if (QFileInfo::exists(target))
            return {Placement::Outcome::TargetExists, {}};
        return failed(u"Umbenennen nach "_s + QDir::toNativeSeparators(target) + u" fehlgeschlagen"_s);
    }
    out.setAutoRemove(false);
    in.close();
    // The batch is in place; a work file left behind is emptied by the next run.
    in.remove();
    return {Placement::Outcome::Placed, {}};
}

} // namespace datev
