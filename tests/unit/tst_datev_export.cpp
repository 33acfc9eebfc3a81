/*
 * Checks the DATEV export from the chosen period to the file in the export folder. Most tests are
 * pure: text and dates go in, and dates, request addresses or file names come out. The placement
 * test alone works on real files, in temporary folders that are removed afterwards. Its stages
 * build on one another, since each starts from the files the one before has left, so their order
 * matters.
 */
#include "datev/datev_export.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Opening for writing empties an existing file, so a second call replaces the content. The QFile
// closes on return, which flushes the bytes before the code under test reads them. A short write
// counts as failure.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives the same empty result as an empty file, so compare only with
// content that is not empty.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDatevExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseDate_data();
    void parseDate();
    void customPeriod_data();
    void customPeriod();
    void presetToDay_data();
    void presetToDay();
    void addresses();
    void batchesFromLastToFirst();
    void batchDateAndZipName_data();
    void batchDateAndZipName();
    void placeBatch_data();
    void placeBatch();
};

void TestDatevExport::parseDate_data()
{
    QTest::addColumn<QString>("text");
    // An invalid QDate() stands for "no date": the test turns an empty optional into one with
    // value_or().
    QTest::addColumn<QDate>("expected");
    QTest::newRow("stored form") << u"30.11.2026"_s << QDate(2026, 11, 30);
    QTest::newRow("leap day") << u"29.02.2024"_s << QDate(2024, 2, 29);
    QTest::newRow("no such day") << u"29.02.2026"_s << QDate();
    QTest::newRow("none yet") << u"00.00.0000"_s << QDate();
    QTest::newRow("one-digit day") << u"1.12.2026"_s << QDate();
    QTest::newRow("hyphens") << u"01-12-2026"_s << QDate();
    QTest::newRow("trailing text") << u"01.12.2026x"_s << QDate();
}

void TestDatevExport::parseDate()
{
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    const std::optional<QDate> parsed = datev::parseDate(text);
    QCOMPARE(parsed.value_or(QDate()), expected);
    // Writing the date back must give the very text that was read. This holds because only
    // two-digit days and months are accepted; 1.12.2026 would come back as 01.12.2026.
    if (parsed)
        QCOMPARE(datev::storedDate(*parsed), text);
}

void TestDatevExport::customPeriod_data()
{
    using Outcome = datev::CustomPeriod::Outcome;
    // Months are list positions counted from 0, so 10 is November and -1 means that nothing is
    // chosen. The outcome travels as an int, which a test table can hold and print without knowing
    // the enum.
    QTest::addColumn<QString>("fromDay");
    QTest::addColumn<int>("fromMonth");
    QTest::addColumn<QString>("toDay");
    QTest::addColumn<int>("toMonth");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    // Years at position 26: 2026.
    QTest::newRow("November") << u"01"_s << 10 << u"30"_s << 10 << int(Outcome::Valid) << QDate(2026, 11, 1)
                              << QDate(2026, 11, 30);
    // Unlike the stored form, a typed day may have one digit: "5" and "05" are the same day. A
    // period of a single day is valid.
    QTest::newRow("one day") << u"5"_s << 10 << u"05"_s << 10 << int(Outcome::Valid) << QDate(2026, 11, 5)
                             << QDate(2026, 11, 5);
    // A reversed period still carries both dates, whereas the invalid rows below carry none, even
    // if one of the two days is fine.
    QTest::newRow("reversed") << u"05"_s << 10 << u"04"_s << 10 << int(Outcome::Reversed) << QDate(2026, 11, 5)
                              << QDate(2026, 11, 4);
    QTest::newRow("31 November") << u"01"_s << 10 << u"31"_s << 10 << int(Outcome::InvalidDate) << QDate() << QDate();
    QTest::newRow("day 0") << u"00"_s << 10 << u"30"_s << 10 << int(Outcome::InvalidDate) << QDate() << QDate();
    QTest::newRow("no number") << u"1x"_s << 10 << u"30"_s << 10 << int(Outcome::InvalidDate) << QDate() << QDate();
    QTest::newRow("empty day") << u""_s << 10 << u"30"_s << 10 << int(Outcome::InvalidDate) << QDate() << QDate();
    QTest::newRow("no month chosen") << u"01"_s << -1 << u"30"_s << 10 << int(Outcome::InvalidDate) << QDate()
                                     << QDate();
}

void TestDatevExport::customPeriod()
{
    QFETCH(QString, fromDay);
    QFETCH(int, fromMonth);
    QFETCH(QString, toDay);
    QFETCH(int, toMonth);
    QFETCH(int, outcome);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    const datev::CustomPeriod period = datev::customPeriod({fromDay, fromMonth, 26, toDay, toMonth, 26});
    QCOMPARE(int(period.outcome), outcome);
    QCOMPARE(period.period.from, from);
    QCOMPARE(period.period.to.value_or(QDate()), to);
}

void TestDatevExport::presetToDay_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("preset");
    // The preset lies five days before today, written with two digits and never below 1: the 20th
    // gives 15, the 10th 05 and the 6th 01. The 5th would give 0 and the 1st -4, and both are
    // raised to 01.
    QTest::newRow("20 March") << QDate(2026, 3, 20) << u"15"_s;
    QTest::newRow("10th: two digits") << QDate(2026, 3, 10) << u"05"_s;
    QTest::newRow("6th") << QDate(2026, 3, 6) << u"01"_s;
    QTest::newRow("5th: not day 0") << QDate(2026, 3, 5) << u"01"_s;
    QTest::newRow("1st") << QDate(2027, 1, 1) << u"01"_s;
}

void TestDatevExport::presetToDay()
{
    QFETCH(QDate, today);
    QFETCH(QString, preset);
    QCOMPARE(datev::presetToDay(today), preset);
    // The preset with the lists' month and year is a valid day not before the from-day "01".
    const datev::CustomPeriod period = datev::customPeriod(
        {u"01"_s, today.month() - 1, today.year() - 2000, preset, today.month() - 1, today.year() - 2000});
    QCOMPARE(int(period.outcome), int(datev::CustomPeriod::Outcome::Valid));
}

void TestDatevExport::addresses()
{
    const QString address = u"https://acme.morvex.de"_s;
    // The automatic period begins on the day after the given date, here 1 December, and has no
    // end, so the addresses below carry no out_date.
    const datev::Period automatic = datev::automaticPeriod(QDate(2026, 11, 30));
    QCOMPARE(datev::batchListUrl(address, u"S1"_s, automatic),
             u"https://acme.morvex.de/admin/?sid=S1&do=bhk_list_ar&type=6&subdo=morvex_tool&in_date=01-12-2026"_s);
    // Dates of the period are sent with hyphens, while the batch name goes out with its dots, just
    // as the list gave it.
    QCOMPARE(datev::batchUrl(address, u"S1"_s, automatic, u"02.12.2026"_s),
             u"https://acme.morvex.de/admin/?sid=S1&do=bhk_list_ar&type=6&subdo=morvex_tool&in_date=01-12-2026"
             u"&downloadfile=02.12.2026"_s);
    // With an end date out_date is added as the last parameter. In the batch address downloadfile
    // therefore stands between the two dates.
    const datev::Period custom{QDate(2026, 11, 1), QDate(2026, 11, 30)};
    QVERIFY(datev::batchListUrl(address, u"S1"_s, custom).endsWith(u"&in_date=01-11-2026&out_date=30-11-2026"_s));
    QVERIFY(datev::batchUrl(address, u"S1"_s, custom, u"x"_s)
                .endsWith(u"&in_date=01-11-2026&downloadfile=x&out_date=30-11-2026"_s));
    // The year's turn.
    QCOMPARE(datev::requestDate(datev::automaticPeriod(QDate(2026, 12, 31)).from), u"01-01-2027"_s);
}

void TestDatevExport::batchesFromLastToFirst()
{
    // The lines are taken from the bottom up. The extra brackets around the list are needed
    // because QCOMPARE is a macro, and the preprocessor would split its arguments at the commas
    // inside the braces.
    QCOMPARE(datev::batchesToFetch("03.12.2026\r\n02.12.2026\r\n01.12.2026\r\n"),
             (QStringList{u"01.12.2026"_s, u"02.12.2026"_s, u"03.12.2026"_s}));
    // A plain line feed ends a line as well as CR LF does, and empty or blank lines give no batch.
    QCOMPARE(datev::batchesToFetch("b\n\n  \na"), (QStringList{u"a"_s, u"b"_s}));
    QVERIFY(datev::batchesToFetch("").isEmpty());
}

void TestDatevExport::batchDateAndZipName_data()
{
    QTest::addColumn<QString>("batch");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("zip");
    QTest::newRow("date") << u"01.12.2026"_s << u"01.12.2026"_s << u"datev01.12.2026.zip"_s;
    // The date is the first run of digits and dots in the name, whereas the zip name keeps the
    // whole batch name.
    QTest::newRow("date inside a name") << u"Stapel 01.12.2026 A"_s << u"01.12.2026"_s
                                        << u"datevStapel 01.12.2026 A.zip"_s;
    QTest::newRow("no digits") << u"Stapel"_s << u""_s << u"datevStapel.zip"_s;
    // With a slash or backslash the name would be a path and not a file in the export folder, so
    // the zip name comes back empty. The date is still found.
    QTest::newRow("separator") << u"x/01.12.2026"_s << u"01.12.2026"_s << u""_s;
    QTest::newRow("backslash") << u"x\\01.12.2026"_s << u"01.12.2026"_s << u""_s;
    // Here the first run of digits and dots is the ".." before the slash, so the date behind it is
    // not reached.
    QTest::newRow("parent folder") << u"../01.12.2026"_s << u".."_s << u""_s;
}

void TestDatevExport::batchDateAndZipName()
{
    QFETCH(QString, batch);
    QFETCH(QString, date);
    QFETCH(QString, zip);
    QCOMPARE(datev::batchDate(batch), date);
    QCOMPARE(datev::zipFileName(batch), zip);
}

void TestDatevExport::placeBatch_data()
{
    // copyPathOnly calls the copying function directly, so that it is tested even where both
    // folders lie on one file system.
    QTest::addColumn<bool>("acrossFileSystems");
    QTest::addColumn<bool>("copyPathOnly");
    QTest::newRow("same file system") << false << false;
    QTest::newRow("copy path") << false << true;
    QTest::newRow("across file systems") << true << false;
}

void TestDatevExport::placeBatch()
{
    QFETCH(bool, acrossFileSystems);
    QFETCH(bool, copyPathOnly);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    // Declared outside the branches so that the folder lasts until the test returns and is removed
    // then.
    std::unique_ptr<QTemporaryDir> exportDir;
    if (acrossFileSystems) {
        exportDir = std::make_unique<QTemporaryDir>(u"/dev/shm/datev-XXXXXX"_s);
        // On Linux /dev/shm is usually a file system in memory, but it may be missing or on the
        // same device as the work folder. Without a second device the row would prove nothing, so
        // it is skipped.
        if (!exportDir->isValid() || QStorageInfo(exportDir->path()).device() == QStorageInfo(work.path()).device())
            QSKIP("no second file system here; the copy path row covers the same code");
    } else {
        exportDir = std::make_unique<QTemporaryDir>();
    }
    QVERIFY(exportDir->isValid());
    const QByteArray zip = QByteArray("PK\x03\x04", 4) + QByteArray(300000, 'z');
    const QString source = work.filePath(u"datev.tmp"_s);
    const QString target = exportDir->filePath(u"datev01.12.2026.zip"_s);
    // Captures by reference and can be called again: each call works on the files as they are at
    // that moment.
    const auto place
        = [&] { return copyPathOnly ? datev::copyIntoPlace(source, target) : datev::placeBatch(source, target); };

    QVERIFY(writeBytes(source, zip));
    // Success means moved, not copied: the target holds all the bytes and the work file is gone.
    QCOMPARE(int(place().outcome), int(datev::Placement::Outcome::Placed));
    QCOMPARE(readBytes(target), zip);
    QVERIFY(!QFile::exists(source));
    // Nothing but the batch in the export folder: no temporary file is left.
    QCOMPARE(QDir(exportDir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"datev01.12.2026.zip"_s});

    // A second batch of the same name does not replace the first.
    QVERIFY(writeBytes(source, "other"));
    // The refused batch stays in the work folder, and the last check of this test relies on it.
    QCOMPARE(int(place().outcome), int(datev::Placement::Outcome::TargetExists));
    QCOMPARE(readBytes(target), zip);
    QCOMPARE(QDir(exportDir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"datev01.12.2026.zip"_s});

    // A folder that is not there: a failure with its reason, the work file kept.
    const datev::Placement missing = copyPathOnly
        ? datev::copyIntoPlace(source, exportDir->filePath(u"gone/datev.zip"_s))
        : datev::placeBatch(source, exportDir->filePath(u"gone/datev.zip"_s));
    // The folder "gone" is not created on the way. After a failure the work file must still hold
    // its bytes, as it is the only copy of the batch.
    QCOMPARE(int(missing.outcome), int(datev::Placement::Outcome::Failed));
    QVERIFY(!missing.error.isEmpty());
    QCOMPARE(readBytes(source), QByteArray("other"));
}

QTEST_GUILESS_MAIN(TestDatevExport)
#include "tst_datev_export.moc"
