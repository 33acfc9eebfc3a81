#include "services/log_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QDateTime local(int year, int month, int day, int hour, int minute, int second)
{
    return {QDate(year, month, day), QTime(hour, minute, second)};
}

} // namespace

class TestLogFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void logFileName_data();
    void logFileName();
    void formatLogTimestamp_data();
    void formatLogTimestamp();
    void logLinePrefix();

    void linesGoToTheFileOfTheirDay();
    void umlautLineIsCodePageWithCrLf();
    void appendingKeepsEarlierLines();
    void folderRemovedMeanwhileIsMadeAgain();
    void unwritablePlaceFailsCleanly_data();
    void unwritablePlaceFailsCleanly();
    void fullDiskLeavesNoCutLine();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_logs;
};

void TestLogFile::initTestCase()
{
    // The expected lines below are the German regional format in Berlin time, which CTest pins.
    QVERIFY2(QLocale::system().name() == u"de_DE"_s, "run with LANG=de_DE.UTF-8 (as CTest does)");
    QVERIFY2(QDateTime(QDate(2026, 12, 14), QTime(12, 0)).offsetFromUtc() == 3600, "run with TZ=Europe/Berlin");
}

void TestLogFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_logs = m_dir->filePath(u"Logs"_s);
}

void TestLogFile::logFileName_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("name");

    QTest::newRow("two-digit day and month") << QDate(2026, 12, 14) << u"14122026.log"_s;
    QTest::newRow("single-digit day and month padded") << QDate(2026, 2, 1) << u"01022026.log"_s;
    QTest::newRow("last day of a year") << QDate(1999, 12, 31) << u"31121999.log"_s;
}

void TestLogFile::logFileName()
{
    QFETCH(QDate, day);
    QFETCH(QString, name);

    QCOMPARE(::logFileName(day), name);
}

void TestLogFile::formatLogTimestamp_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("expected");

    const QDateTime afternoon = local(2026, 12, 14, 13, 5, 22);
    const QDateTime morning = local(2026, 3, 5, 8, 4, 3);

    QTest::newRow("de_DE") << u"de_DE"_s << afternoon << u"14.12.2026 13:05:22"_s;
    QTest::newRow("de_DE keeps leading zeros") << u"de_DE"_s << morning << u"05.03.2026 08:04:03"_s;
    QTest::newRow("de_DE from a UTC moment")
        << u"de_DE"_s << QDateTime(QDate(2026, 12, 14), QTime(12, 5, 22), Qt::UTC) << u"14.12.2026 13:05:22"_s;
    QTest::newRow("en_US afternoon") << u"en_US"_s << afternoon << u"12/14/2026 1:05:22 PM"_s;
    QTest::newRow("en_US morning") << u"en_US"_s << morning << u"3/5/2026 8:04:03 AM"_s;
    QTest::newRow("en_GB four-digit year already") << u"en_GB"_s << afternoon << u"14/12/2026 13:05:22"_s;
    QTest::newRow("zh_CN zone before the time") << u"zh_CN"_s << afternoon << u"2026/12/14 13:05:22"_s;
    QTest::newRow("es_ES zone in brackets") << u"es_ES"_s << afternoon << u"14/12/2026 13:05:22"_s;
    QTest::newRow("bg_BG quoted literals kept") << u"bg_BG"_s << afternoon << u"14.12.2026 г. 13:05:22 ч."_s;
}

void TestLogFile::formatLogTimestamp()
{
    QFETCH(QString, locale);
    QFETCH(QDateTime, moment);
    QFETCH(QString, expected);

    QCOMPARE(::formatLogTimestamp(moment, QLocale(locale)), expected);
}

void TestLogFile::logLinePrefix()
{
    QCOMPARE(::logLinePrefix(local(2026, 12, 14, 13, 5, 22)), u"[14.12.2026 13:05:22] "_s);
}

void TestLogFile::linesGoToTheFileOfTheirDay()
{
    QString error;
    QVERIFY2(appendLogLine(m_logs, local(2026, 12, 14, 23, 59, 59), u"vor Mitternacht"_s, &error), qPrintable(error));
    QVERIFY2(appendLogLine(m_logs, local(2026, 12, 15, 0, 0, 1), u"nach Mitternacht"_s, &error), qPrintable(error));

    QCOMPARE(QDir(m_logs).entryList(QDir::Files, QDir::Name), (QStringList{u"14122026.log"_s, u"15122026.log"_s}));
    QCOMPARE(readBytes(m_logs + u"/14122026.log"_s), QByteArrayLiteral("[14.12.2026 23:59:59] vor Mitternacht\r\n"));
    QCOMPARE(readBytes(m_logs + u"/15122026.log"_s), QByteArrayLiteral("[15.12.2026 00:00:01] nach Mitternacht\r\n"));
}

void TestLogFile::umlautLineIsCodePageWithCrLf()
{
    const QString message = u"Größe geändert: Übergabe an Jürgen"_s;
    QVERIFY(appendLogLine(m_logs, local(2026, 12, 14, 13, 5, 22), message));

    const QByteArray bytes = readBytes(m_logs + u"/14122026.log"_s);
    QCOMPARE(bytes, QByteArrayLiteral("[14.12.2026 13:05:22] ") + message.toLocal8Bit() + QByteArrayLiteral("\r\n"));
    QCOMPARE(bytes.count('\n'), 1);
}

void TestLogFile::appendingKeepsEarlierLines()
{
    QVERIFY(QDir().mkpath(m_logs));
    const QString path = m_logs + u"/14122026.log"_s;
    QVERIFY(writeBytes(path, QByteArrayLiteral("[14.12.2026 08:00:00] Programmstart\r\n")));

    QVERIFY(appendLogLine(m_logs, local(2026, 12, 14, 9, 0, 0), u"erste"_s));
    QVERIFY(appendLogLine(m_logs, local(2026, 12, 14, 9, 0, 1), u"zweite"_s));

    QCOMPARE(readBytes(path),
             QByteArrayLiteral("[14.12.2026 08:00:00] Programmstart\r\n"
                               "[14.12.2026 09:00:00] erste\r\n"
                               "[14.12.2026 09:00:01] zweite\r\n"));
}

void TestLogFile::folderRemovedMeanwhileIsMadeAgain()
{
    // The writer makes the folder once, not for every line: a folder deleted during the day comes back with the
    // next line.
    QVERIFY(appendLogLine(m_logs, local(2026, 12, 14, 9, 0, 0), u"erste"_s));
    QVERIFY(QDir(m_logs).removeRecursively());
    QString error;
    QVERIFY2(appendLogLine(m_logs, local(2026, 12, 14, 9, 0, 1), u"zweite"_s, &error), qPrintable(error));
    QCOMPARE(readBytes(m_logs + u"/14122026.log"_s), QByteArrayLiteral("[14.12.2026 09:00:01] zweite\r\n"));
}

void TestLogFile::unwritablePlaceFailsCleanly_data()
{
    QTest::addColumn<bool>("logsIsFile");

    // Both block every user, root included, unlike folder permissions.
    QTest::newRow("logs path is a regular file") << true;
    QTest::newRow("day's file name is taken by a folder") << false;
}

void TestLogFile::unwritablePlaceFailsCleanly()
{
    QFETCH(bool, logsIsFile);

    const QByteArray blocker = QByteArrayLiteral("not a folder");
    if (logsIsFile)
        QVERIFY(writeBytes(m_logs, blocker));
    else
        QVERIFY(QDir().mkpath(m_logs + u"/14122026.log"_s));

    QString error;
    QVERIFY(!appendLogLine(m_logs, local(2026, 12, 14, 13, 5, 22), u"Zeile"_s, &error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(m_logs + u"/14122026.log"_s)), qPrintable(error));
    if (logsIsFile)
        QCOMPARE(readBytes(m_logs), blocker);
    else
        QVERIFY(QFileInfo(m_logs + u"/14122026.log"_s).isDir());
}

void TestLogFile::fullDiskLeavesNoCutLine()
{
    QVERIFY(QDir().mkpath(m_logs));
    const QString path = m_logs + u"/14122026.log"_s;
    const QByteArray first = QByteArrayLiteral("[14.12.2026 08:00:00] Programmstart\r\n");
    QVERIFY(writeBytes(path, first));
    // A file size limit a few bytes above the file stands in for a full disk: the next write goes in part-way, the
    // one after it fails (EFBIG instead of ENOSPC, and no signal once SIGXFSZ is ignored).
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(first.size() + 10);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
    QString error;
    const bool written = appendLogLine(m_logs, local(2026, 12, 14, 9, 0, 0), u"eine zu lange Zeile"_s, &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!written);
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QCOMPARE(readBytes(path), first);
    QVERIFY(appendLogLine(m_logs, local(2026, 12, 14, 9, 0, 1), u"zweite"_s));
    QCOMPARE(readBytes(path), first + QByteArrayLiteral("[14.12.2026 09:00:01] zweite\r\n"));
}

QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_log_file.moc"
