// The red alert window and Mbox.
#include "window_fixture.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestAlertWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void layout();
    void secondMessageIsDropped();
    void hidesAfterTimerAndShowsAgain();
    void earlyHideWithoutClearingBlocks();

private:
    std::unique_ptr<testsupport::StandInBackOffice> m_office;
};

void TestAlertWindow::initTestCase()
{
    m_office = std::make_unique<testsupport::StandInBackOffice>();
    QVERIFY(m_office->isRunning());
    m_office->installAsApplicationProxy();
}

void TestAlertWindow::layout()
{
    TForm1 form;
    QCOMPARE(form.size(), QSize(570, 348));
    QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(form.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(form.palette().color(QPalette::Window), QColor(Qt::red));
    QCOMPARE(form.findChild<QLabel *>(u"Label1"_s)->text(), u"Meldung"_s);
    QVERIFY(form.findChild<QLabel *>(u"Label2"_s)->wordWrap());
    QVERIFY(!form.Timer1->isActive());
    form.visible_me(true);
    const QRect screen = form.screen()->geometry();
    QCOMPARE(form.pos(), QPoint(qRound((screen.width() - 570) / 2.0), qRound((screen.height() - 348) / 2.0)));
}

void TestAlertWindow::secondMessageIsDropped()
{
    WindowFixture f;
    f.start();
    f.window()->Mbox(u"Erste"_s);
    f.window()->Mbox(u"Zweite"_s);
    QVERIFY(f.alert()->isVisible());
    QCOMPARE(f.alert()->readText(), u"Erste"_s);
}

void TestAlertWindow::hidesAfterTimerAndShowsAgain()
{
    WindowFixture f;
    f.start();
    // The fixture shortens the five seconds to five milliseconds.
    f.window()->Mbox(u"Erste"_s);
    QTRY_VERIFY(!f.alert()->isVisible());
    QVERIFY(!f.alert()->InUse);
    f.window()->Mbox(u"Danach"_s);
    QVERIFY(f.alert()->isVisible());
    QCOMPARE(f.alert()->readText(), u"Danach"_s);
}

void TestAlertWindow::earlyHideWithoutClearingBlocks()
{
    WindowFixture f;
    f.start();
    f.window()->Mbox(u"Erste"_s);
    f.alert()->Timer1->stop(); // hold the moment: hidden early, timer not yet fired
    f.alert()->visible_me(false);
    f.window()->Mbox(u"Blockiert"_s);
    QVERIFY(!f.alert()->isVisible());
    QCOMPARE(f.alert()->readText(), u"Erste"_s);
    // The timer that the early hide enabled clears the window, and messages come through again.
    QTRY_VERIFY(!f.alert()->InUse);
    f.window()->Mbox(u"Frei"_s);
    QCOMPARE(f.alert()->readText(), u"Frei"_s);
}

QTEST_MAIN(TestAlertWindow)
#include "tst_alert_window.moc"
