#include "app/log_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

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
    return { QDate(year, month, day), QTime(hour, minute, second) };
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
    void unwritablePlaceFailsCleanly_data();
    void unwritablePlaceFailsCleanly();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_logs;
};

void TestLogFile::initTestCase()
{
    // The expected lines below are the German regional format in Berlin time, which CTest pins.
    QVERIFY2(QLocale::system().name() == QStringLiteral("de_DE"), "run with LANG=de_DE.UTF-8 (as CTest does)");
    QVERIFY2(QDateTime(QDate(2026, 12, 14), QTime(12, 0)).offsetFromUtc() == 3600, "run with TZ=Europe/Berlin");
}

void TestLogFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_logs = m_dir->filePath(QStringLiteral("Logs"));
}

void TestLogFile::logFileName_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("name");

    QTest::newRow("two-digit day and month") << QDate(2026, 12, 14) << QStringLiteral("14122026.log");
    QTest::newRow("single-digit day and month padded") << QDate(2026, 2, 1) << QStringLiteral("01022026.log");
    QTest::newRow("last day of a year") << QDate(1999, 12, 31) << QStringLiteral("31121999.log");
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

    QTest::newRow("de_DE") << QStringLiteral("de_DE") << afternoon << QStringLiteral("14.12.2026 13:05:22");
    QTest::newRow("de_DE keeps leading zeros")
        << QStringLiteral("de_DE") << morning << QStringLiteral("05.03.2026 08:04:03");
    QTest::newRow("de_DE from a UTC moment")
        << QStringLiteral("de_DE") << QDateTime(QDate(2026, 12, 14), QTime(12, 5, 22), Qt::UTC)
        << QStringLiteral("14.12.2026 13:05:22");
    QTest::newRow("en_US afternoon") << QStringLiteral("en_US") << afternoon << QStringLiteral("12/14/2026 1:05:22 PM");
    QTest::newRow("en_US morning") << QStringLiteral("en_US") << morning << QStringLiteral("3/5/2026 8:04:03 AM");
    QTest::newRow("en_GB four-digit year already")
        << QStringLiteral("en_GB") << afternoon << QStringLiteral("14/12/2026 13:05:22");
    QTest::newRow("zh_CN zone before the time")
        << QStringLiteral("zh_CN") << afternoon << QStringLiteral("2026/12/14 13:05:22");
    QTest::newRow("es_ES zone in brackets")
        << QStringLiteral("es_ES") << afternoon << QStringLiteral("14/12/2026 13:05:22");
    QTest::newRow("bg_BG quoted literals kept")
        << QStringLiteral("bg_BG") << afternoon << QStringLiteral("14.12.2026 г. 13:05:22 ч.");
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
    QCOMPARE(::logLinePrefix(local(2026, 12, 14, 13, 5, 22)), QStringLiteral("[14.12.2026 13:05:22] "));
}

void TestLogFile::linesGoToTheFileOfTheirDay()
{
    QString error;
    QVERIFY2(appendLogLine(m_logs, local(2026, 12, 14, 23, 59, 59), QStringLiteral("vor Mitternacht"), &error),
        qPrintable(error));
    QVERIFY2(appendLogLine(m_logs, local(2026, 12, 15, 0, 0, 1), QStringLiteral("nach Mitternacht"), &error),
        qPrintable(error));

    QCOMPARE(QDir(m_logs).entryList(QDir::Files, QDir::Name),
        (QStringList { QStringLiteral("14122026.log"), QStringLiteral("15122026.log") }));
    QCOMPARE(readBytes(m_logs + QStringLiteral("/14122026.log")),
        QByteArrayLiteral("[14.12.2026 23:59:59] vor Mitternacht\r\n"));
    QCOMPARE(readBytes(m_logs + QStringLiteral("/15122026.log")),
        QByteArrayLiteral("[15.12.2026 00:00:01] nach Mitternacht\r\n"));
}

void TestLogFile::umlautLineIsCodePageWithCrLf()
{
    const QString message = QStringLiteral("Größe geändert: Übergabe an Jürgen");
    QVERIFY(appendLogLine(m_logs, local(2026, 12, 14, 13, 5, 22), message));

    const QByteArray bytes = readBytes(m_logs + QStringLiteral("/14122026.log"));
    QCOMPARE(bytes, QByteArrayLiteral("[14.12.2026 13:05:22] ") + message.toLocal8Bit() + QByteArrayLiteral("\r\n"));
    QCOMPARE(bytes.count('\n'), 1);
}

void TestLogFile::appendingKeepsEarlierLines()
{
    QVERIFY(QDir().mkpath(m_logs));
    const QString path = m_logs + QStringLiteral("/14122026.log");
    QVERIFY(writeBytes(path, QByteArrayLiteral("[14.12.2026 08:00:00] Programmstart\r\n")));

    QVERIFY(appendLogLine(m_logs, local(2026, 12, 14, 9, 0, 0), QStringLiteral("erste")));
    QVERIFY(appendLogLine(m_logs, local(2026, 12, 14, 9, 0, 1), QStringLiteral("zweite")));

    QCOMPARE(readBytes(path),
        QByteArrayLiteral("[14.12.2026 08:00:00] Programmstart\r\n"
                          "[14.12.2026 09:00:00] erste\r\n"
                          "[14.12.2026 09:00:01] zweite\r\n"));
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
        QVERIFY(QDir().mkpath(m_logs + QStringLiteral("/14122026.log")));

    QString error;
    QVERIFY(!appendLogLine(m_logs, local(2026, 12, 14, 13, 5, 22), QStringLiteral("Zeile"), &error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(m_logs + QStringLiteral("/14122026.log"))), qPrintable(error));
    if (logsIsFile)
        QCOMPARE(readBytes(m_logs), blocker);
    else
        QVERIFY(QFileInfo(m_logs + QStringLiteral("/14122026.log")).isDir());
}

QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_log_file.moc"
