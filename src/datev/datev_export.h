#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>

// The rules of a DATEV booking batch export that need no window: dates and their two spellings,
// the period of a run, the request addresses, the batch list and placing a finished batch.
namespace datev {

// "last_date" and "last_run" before anything was fetched.
inline constexpr char16_t kNoDate[] = u"00.00.0000";
// The folder in the program folder that holds the list and the work file of a run.
inline constexpr char16_t kWorkFolder[] = u"Datev";

// "[hh:mm:ss]", in front of every line of the DATEV log pane.
QString paneStamp(const QTime &time);

// Batches are prepared from three o'clock in the morning on.
bool tooEarly(const QTime &time);

// Dates as stored and shown: dd.mm.yyyy with two-digit day and month; anything else is no date.
std::optional<QDate> parseDate(const QString &text);
QString storedDate(const QDate &date);
// The same date in a request: dd-mm-yyyy.
QString requestDate(const QDate &date);

struct Period
{
    QDate from;
    std::optional<QDate> to; // only in the custom mode
};

// The first day after the last batch fetched.
Period automaticPeriod(const QDate &lastDate);

// The custom fields as the window holds them: day texts, and list positions for months (0 is
// January) and years (0 is 2000).
struct CustomFields
{
    QString fromDay;
    int fromMonth = -1;
    int fromYear = -1;
    QString toDay;
    int toMonth = -1;
    int toYear = -1;
};
struct CustomPeriod
{
    enum class Outcome { Valid, InvalidDate, Reversed };
    Outcome outcome = Outcome::InvalidDate;
    Period period; // the dates read, also when they are reversed
};
CustomPeriod customPeriod(const CustomFields &fields);

// Presets of the custom fields on `today`.
QStringList monthItems();
QStringList yearItems(const QDate &today);
// Five days back, but never before the first of the month the lists show: "01" on the first five days.
QString presetToDay(const QDate &today);

QString batchListUrl(const QString &address, const QString &sessionId, const Period &period);
QString batchUrl(const QString &address, const QString &sessionId, const Period &period, const QString &batch);

// The batch names of a list answer, in the order they are fetched: from the last line to the
// first. Blank lines name no batch.
QStringList batchesToFetch(const QByteArray &listBody);
// The first run of digits and points in the name ("" when it holds none): the new "last_date".
QString batchDate(const QString &batch);
// "datev" + name + ".zip"; empty when the name could leave the export folder or is no file name.
QString zipFileName(const QString &batch);

// Puts a finished batch into the export folder so that the folder never shows a part of it: a
// rename where source and target share a file system, otherwise a copy into a temporary file
// beside the target that is renamed when complete. An existing target is never replaced.
struct Placement
{
    enum class Outcome { Placed, TargetExists, Failed };
    Outcome outcome = Outcome::Failed;
    QString error; // German, for Failed
};
Placement placeBatch(const QString &source, const QString &target);
// The copy path alone (what placeBatch does across file systems).
Placement copyIntoPlace(const QString &source, const QString &target);

} // namespace datev
