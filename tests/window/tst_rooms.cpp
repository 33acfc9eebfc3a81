// Pages tested on their own, with the rest of the program recorded by FakeServices: where a page's own rules are
// plainer to see than through the whole window.
#include "fake_services.h"

#include "base/clock.h"
#include "base/window_timer.h"
#include "datev/datev_page.h"
#include "tunnel/realtime_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

class TestRooms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void labelOrdersArrivingDuringAFetchAreEachFetchedOnce();
    void datevBoxWritesItsStateAndThePeriodFieldsFollowTheMode();
};

void TestRooms::init()
{
    Clock::setWaitDivisor(1000);
}

void TestRooms::cleanup()
{
    Clock::setWaitDivisor(1);
    Clock::setNowOverride({});
}

void TestRooms::labelOrdersArrivingDuringAFetchAreEachFetchedOnce()
{
    FakeServices services;
    RealtimePage page;
    page.start(services);
    // Each fetch waits as a real one does; the back office announces two more orders meanwhile, and the queue's
    // timer keeps ticking.
    int next = 2;
    services.onDownloadLabel = [&](const QString &) {
        if (next <= 3)
            page.receive_label_order(QString::number(10400 + next++));
        Clock::waitMs(20000); // 20 ms here: the queue's timer (1 ms here) ticks many times meanwhile
    };
    page.QueTimer->setEnabled(true);
    page.receive_label_order(u"10401"_s);
    QTRY_COMPARE_WITH_TIMEOUT(services.downloadedLabels.size(), 3, 5000);
    QTest::qWait(50);
    QCOMPARE(services.downloadedLabels, QStringList({u"10401"_s, u"10402"_s, u"10403"_s}));
    QVERIFY(page.Versandlabelque.isEmpty());
    QCOMPARE(services.logLines.filter(u"WebServer download Versandlabel: "_s).size(), 3);
}

void TestRooms::datevBoxWritesItsStateAndThePeriodFieldsFollowTheMode()
{
    Clock::setNowOverride([] { return QDateTime(QDate(2026, 3, 17), QTime(9, 0)); });
    FakeServices services;
    DatevPage page;
    page.start(services);
    page.fill_methods();
    page.show();
    auto *box = page.findChild<QCheckBox *>(u"check_datev_download"_s);
    QVERIFY(box);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    QVERIFY(page.isActive());
    QCOMPARE(services.writtenSettings, QList<QStringList>{QStringList({u"Datev"_s, u"active"_s, u"1"_s})});

    auto *mode = page.findChild<QComboBox *>(u"datev_method"_s);
    QCOMPARE(mode->currentText(), u"Automatisch"_s);
    QVERIFY(page.tempinputs.isEmpty());
    mode->setCurrentIndex(1);
    QCOMPARE(page.templabels.size(), 2);
    QCOMPARE(page.tempinputs.size(), 2);
    QCOMPARE(page.comboboxes.size(), 4);
    QCOMPARE(page.tempinputs.at(0)->text(), u"01"_s);
    // From and to: month lists on the current month, year lists on this year, the last of their items.
    for (const int month : {0, 2})
        QCOMPARE(page.comboboxes.at(month)->currentIndex(), 2);
    for (const int year : {1, 3}) {
        QComboBox *list = page.comboboxes.at(year);
        QCOMPARE(list->currentText(), u"2026"_s);
        QCOMPARE(list->currentIndex(), list->count() - 1);
    }
    mode->setCurrentIndex(0);
    QVERIFY(page.templabels.isEmpty() && page.tempinputs.isEmpty() && page.comboboxes.isEmpty());
}

QTEST_MAIN(TestRooms)
#include "tst_rooms.moc"
