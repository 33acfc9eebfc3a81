// Blocking calls on a thread of their own: the caller's event loop keeps running, the calls keep their order, and
// the caller always gets its own result.
#include "base/serial_worker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QTimer>

class TestSerialWorker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eventLoopServedDuringCall();
    void callHandedOverMeanwhileRunsAfterward();
    void boundedCallGivesUpAndHearsTheResultLater();
    // Last: once the application was told to quit, no later event loop runs.
    void resultWaitedForWhenApplicationQuits();
};

void TestSerialWorker::eventLoopServedDuringCall()
{
    SerialWorker worker;
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start(10);
    Qt::HANDLE callerThread = QThread::currentThreadId();
    Qt::HANDLE workThread = nullptr;
    const int result = worker.call([&] {
        workThread = QThread::currentThreadId();
        QThread::msleep(300);
        return 42;
    });
    QCOMPARE(result, 42);
    QVERIFY(workThread != callerThread);
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
}

void TestSerialWorker::callHandedOverMeanwhileRunsAfterward()
{
    SerialWorker worker;
    QMutex mutex;
    QStringList events;
    const auto note = [&](const QString &event) {
        const QMutexLocker locker(&mutex);
        events << event;
    };
    QSemaphore releaseOuter;
    QString inner;
    // Served during the outer call's wait: hands over a second call while the first still runs, and only then
    // lets the first one end.
    QTimer::singleShot(20, this, [&] {
        QTimer::singleShot(100, this, [&] { releaseOuter.release(); });
        inner = worker.call([&] {
            note(u"inner runs"_qs);
            return u"inner"_qs;
        });
        note(u"inner returned"_qs);
    });
    const QString outer = worker.call([&] {
        note(u"outer starts"_qs);
        releaseOuter.acquire();
        note(u"outer ends"_qs);
        return u"outer"_qs;
    });
    QCOMPARE(outer, u"outer"_qs);
    QCOMPARE(inner, u"inner"_qs);
    QCOMPARE(events, (QStringList{u"outer starts"_qs, u"outer ends"_qs, u"inner runs"_qs, u"inner returned"_qs}));
}

void TestSerialWorker::resultWaitedForWhenApplicationQuits()
{
    SerialWorker worker;
    // Ends every running event loop, the call's wait among them.
    QTimer::singleShot(20, this, [] { QCoreApplication::exit(0); });
    QElapsedTimer elapsed;
    elapsed.start();
    const int result = worker.call([] {
        QThread::msleep(200);
        return 7;
    });
    QCOMPARE(result, 7);
    QVERIFY2(elapsed.elapsed() >= 195, qPrintable(QString::number(elapsed.elapsed())));
}

void TestSerialWorker::boundedCallGivesUpAndHearsTheResultLater()
{
    SerialWorker worker;
    QStringList late;
    int slowNotices = 0;
    const auto lateResult = [&late](const QString &result) {
        // Delivered on the caller's thread, from its event loop.
        QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
        late << result;
    };
    QElapsedTimer elapsed;
    elapsed.start();
    const std::optional<QString> gaveUp = worker.callWithin(
        200,
        [] {
            QThread::msleep(600);
            return QStringLiteral("spät");
        },
        lateResult, 50, [&] { ++slowNotices; });
    QVERIFY(!gaveUp);
    QVERIFY2(elapsed.elapsed() >= 195 && elapsed.elapsed() < 550, qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(slowNotices, 1);
    // A call handed over now runs after the abandoned one, in order, and in time it is the caller's again.
    const std::optional<QString> next = worker.callWithin(
        2000, [] { return QStringLiteral("danach"); }, lateResult);
    QCOMPARE(next, std::optional<QString>(QStringLiteral("danach")));
    QTRY_COMPARE(late, QStringList{QStringLiteral("spät")});
    QTest::qWait(50);
    QCOMPARE(late.size(), 1);
}

QTEST_GUILESS_MAIN(TestSerialWorker)
#include "tst_serial_worker.moc"
