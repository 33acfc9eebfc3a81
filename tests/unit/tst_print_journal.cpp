// The print journal: rows kept across runs, job numbers written from the spooler's thread, a day's rows newest first
// and filtered by document, rows older than 90 days removed.
#include "base/clock.h"
#include "printing/print_journal.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

class TestPrintJournal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void rowsOutliveTheProgram();
    void dayNewestFirstAndFiltered();
    void oldRowsRemovedAtOpen();
};

void TestPrintJournal::cleanup()
{
    Clock::setNowOverride({});
}

void TestPrintJournal::rowsOutliveTheProgram()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"journal.sqlite"_s);
    qint64 row = 0;
    {
        PrintJournal journal;
        QVERIFY2(journal.open(path), qPrintable(journal.errorString()));
        row = journal.add(u"Versandlabel"_s, u"10408"_s, u"/x/10408.pdf"_s, u"Etiketten"_s);
        QVERIFY(row > 0);
        // The spooler's thread writes the job number on a connection of its own.
        bool written = false;
        QString error;
        QThread *thread = QThread::create([&] { written = PrintJournal::recordJobId(path, row, 77, &error); });
        thread->start();
        QVERIFY(thread->wait(10000));
        delete thread;
        QVERIFY2(written, qPrintable(error));
        QCOMPARE(journal.entry(row)->jobId, 77);
        QVERIFY(journal.setState(row, PrintJournal::State::Refused, u"nimmt keine Aufträge an"_s));
        QVERIFY(journal.retry(row, u"erneut"_s));
    }
    PrintJournal reopened;
    QVERIFY(reopened.open(path));
    const auto entry = reopened.entry(row);
    QVERIFY(entry);
    QCOMPARE(entry->kind, u"Versandlabel"_s);
    QCOMPARE(entry->printer, u"Etiketten"_s);
    // Handed over again: waiting, without the old job's number, second attempt.
    QCOMPARE(entry->state, PrintJournal::State::Waiting);
    QCOMPARE(entry->jobId, 0);
    QCOMPARE(entry->attempts, 2);
    QCOMPARE(reopened.inStates({PrintJournal::State::Waiting}).size(), 1);
    // A restart looks only at the rows of earlier runs, not at what this run began meanwhile.
    QVERIFY(reopened.add(u"Rechnung"_s, u"1"_s, u"/x/1.pdf"_s, u"Dokumente"_s) > 0);
    QCOMPARE(reopened.inStates({PrintJournal::State::Waiting}).size(), 2);
    const QList<PrintJournal::Entry> earlier = reopened.inStates({PrintJournal::State::Waiting}, true);
    QCOMPARE(earlier.size(), 1);
    QCOMPARE(earlier.first().row, row);
}

void TestPrintJournal::dayNewestFirstAndFiltered()
{
    QTemporaryDir dir;
    PrintJournal journal;
    QVERIFY(journal.open(dir.filePath(u"journal.sqlite"_s)));
    const QDateTime morning(QDate(2026, 12, 15), QTime(8, 0));
    int minutes = 0;
    Clock::setNowOverride([&] { return morning.addSecs(60 * minutes); });
    for (const QString &document : {u"100"_s, u"200"_s, u"1001"_s}) {
        QVERIFY(journal.add(u"Rechnung"_s, document, document + u".pdf"_s, u"Dokumente"_s) > 0);
        ++minutes;
    }
    Clock::setNowOverride([&] { return morning.addDays(1); });
    QVERIFY(journal.add(u"Rechnung"_s, u"300"_s, u"300.pdf"_s, u"Dokumente"_s) > 0);

    QStringList documents;
    for (const PrintJournal::Entry &entry : journal.day(QDate(2026, 12, 15)))
        documents << entry.document;
    QCOMPARE(documents, QStringList({u"1001"_s, u"200"_s, u"100"_s}));
    documents.clear();
    for (const PrintJournal::Entry &entry : journal.day(QDate(2026, 12, 15), u"100"_s))
        documents << entry.document;
    QCOMPARE(documents, QStringList({u"1001"_s, u"100"_s}));
    QCOMPARE(journal.day(QDate(2026, 12, 16)).size(), 1);
}

void TestPrintJournal::oldRowsRemovedAtOpen()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"journal.sqlite"_s);
    const QDateTime start(QDate(2026, 1, 1), QTime(12, 0));
    {
        Clock::setNowOverride([&] { return start; });
        PrintJournal journal;
        QVERIFY(journal.open(path));
        QVERIFY(journal.add(u"Rechnung"_s, u"old"_s, u"old.pdf"_s, u"Dokumente"_s) > 0);
        Clock::setNowOverride([&] { return start.addDays(5); });
        QVERIFY(journal.add(u"Rechnung"_s, u"newer"_s, u"newer.pdf"_s, u"Dokumente"_s) > 0);
    }
    Clock::setNowOverride([&] { return start.addDays(PrintJournal::kKeptDays).addSecs(60); });
    PrintJournal journal;
    QVERIFY(journal.open(path));
    QCOMPARE(journal.day(start.date()).size(), 0);
    QCOMPARE(journal.day(start.date().addDays(5)).size(), 1);
}

QTEST_GUILESS_MAIN(TestPrintJournal)
#include "tst_print_journal.moc"
