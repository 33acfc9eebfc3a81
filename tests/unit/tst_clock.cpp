// The responsive wait and the test seam of the clock.
#include "base/clock.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

class TestClock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void zeroReturnsWithoutServingEvents();
    void waitServesEventsForItsLength();
    void divisorShortensAndObserverSeesRequest();
};

void TestClock::zeroReturnsWithoutServingEvents()
{
    bool served = false;
    // A zero timer fires as soon as events are served, so it reveals whether waitMs(0) ran the
    // loop. QTRY_VERIFY then serves it and proves that the timer was pending.
    QTimer::singleShot(0, this, [&] { served = true; });
    Clock::waitMs(0);
    QVERIFY(!served);
    QTRY_VERIFY(served);
}

void TestClock::waitServesEventsForItsLength()
{
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start(10);
    QElapsedTimer elapsed;
    elapsed.start();
    Clock::waitMs(200);
    QVERIFY2(elapsed.elapsed() >= 195, qPrintable(QString::number(elapsed.elapsed())));
    QVERIFY(ticks >= 5);
}

void TestClock::divisorShortensAndObserverSeesRequest()
{
    QList<quint32> seen;
    Clock::setWaitObserver([&](quint32 ms) { seen << ms; });
    // With this divisor 5000 ms shrink to 5, yet the observer still sees the 5000 asked for. 500
    // would divide to 0 and is raised to 1.
    Clock::setWaitDivisor(1000);
    QElapsedTimer elapsed;
    elapsed.start();
    Clock::waitMs(5000);
    QVERIFY(elapsed.elapsed() < 1000);
    QCOMPARE(seen, QList<quint32>{5000});
    QCOMPARE(Clock::timerInterval(5000), 5);
    QCOMPARE(Clock::timerInterval(500), 1);
    // Divisor and observer outlast this test, and the lambda refers to the local list, so both are
    // reset here.
    Clock::setWaitDivisor(1);
    Clock::setWaitObserver({});
    QCOMPARE(Clock::timerInterval(5000), 5000);
}

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
