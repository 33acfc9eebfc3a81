// The red alert window and Mbox.
#include "window_fixture.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

class TestAlertWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void layout();
    void secondMessageIsAddedAndGetsItsFullTime();
    void causeStandsBeneathItsMessage();
    void earlyHideKeepsALaterMessage();
    void manyMessagesKeepTheNewest();
    void anOutageOfAnHourCountsWhatGaveWay();
    void hidesAfterTimerAndShowsAgain();
    void messageAfterAnEarlyHideIsShown();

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

void TestAlertWindow::secondMessageIsAddedAndGetsItsFullTime()
{
    WindowFixture f;
    f.start();
    f.alert()->Timer1->setInterval(5000);
    f.window()->Mbox(u"Erste"_s);
    QTest::qWait(1500);
    f.window()->Mbox(u"Zweite"_s);
    QVERIFY(f.alert()->isVisible());
    QCOMPARE(f.alert()->readText(), u"Erste\nZweite"_s);
    // The five seconds start again with the newest message (without the restart, at most 3.5 s would be left).
    QVERIFY2(f.alert()->Timer1->remainingTime() > 4000,
             qPrintable(QString::number(f.alert()->Timer1->remainingTime())));
}

void TestAlertWindow::causeStandsBeneathItsMessage()
{
    TForm1 form;
    form.post(u"Client-Fehler: Konnte Gewicht 1 für Barcode 4711 nicht setzen."_s,
              u"Server nicht erreichbar: Verbindung abgelehnt"_s);
    form.post(u"Paket zu schwer"_s);
    QCOMPARE(form.shownText(),
             u"Client-Fehler: Konnte Gewicht 1 für Barcode 4711 nicht setzen.\n"
             "Grund: Server nicht erreichbar: Verbindung abgelehnt\nPaket zu schwer"_s);
}

void TestAlertWindow::earlyHideKeepsALaterMessage()
{
    TForm1 form;
    const int first = form.post(u"Erste"_s);
    const int second = form.post(u"Zweite"_s);
    // The caller of the first message hides the window early: the second keeps it.
    form.release(first);
    QVERIFY(form.isVisible());
    QVERIFY(form.InUse);
    form.release(second);
    QVERIFY(!form.isVisible());
    QVERIFY(!form.InUse);
}

void TestAlertWindow::manyMessagesKeepTheNewest()
{
    TForm1 form;
    for (int i = 1; i <= 12; ++i)
        form.post(u"Client-Fehler: Rechnung 1040"_s + QString::number(i)
                      + u" konnte nicht heruntergeladen werden. Bitte Druck kontrollieren"_s,
                  u"Der Server antwortet nicht mehr (Zeitüberschreitung)"_s);
    const QString shown = form.shownText();
    QVERIFY2(shown.contains(u"Rechnung 104012 "_s), qPrintable(shown));
    QVERIFY2(!shown.contains(u"Rechnung 10401 "_s), qPrintable(shown));
    QVERIFY2(shown.startsWith(u"(+ "_s) && shown.contains(u" frühere Meldungen, siehe Protokoll)"_s),
             qPrintable(shown));
    QCOMPARE(form.readText().count(u'\n'), 11);
}

void TestAlertWindow::anOutageOfAnHourCountsWhatGaveWay()
{
    // A failure every few seconds keeps the alert on screen for an hour: the newest stay readable, the count of the
    // others adds up, and the window keeps only what it can show.
    TForm1 form;
    const int posted = 1200;
    for (int i = 1; i <= posted; ++i)
        form.post(u"Rechnung "_s + QString::number(i) + u" konnte nicht heruntergeladen werden."_s,
                  u"Server nicht erreichbar: Verbindung abgelehnt"_s);
    const QString shown = form.shownText();
    QVERIFY2(shown.contains(u"Rechnung 1200 "_s), qPrintable(shown));
    static const QRegularExpression count(u"^\\(\\+ (\\d+) frühere Meldungen, siehe Protokoll\\)"_s);
    const QRegularExpressionMatch earlier = count.match(shown);
    QVERIFY2(earlier.hasMatch(), qPrintable(shown));
    const int messagesShown = int(shown.count(u"konnte nicht heruntergeladen werden."_s));
    QVERIFY(messagesShown >= 2);
    QCOMPARE(earlier.captured(1).toInt() + messagesShown, posted);
    QVERIFY(form.readText().count(u'\n') < 50);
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

void TestAlertWindow::messageAfterAnEarlyHideIsShown()
{
    WindowFixture f;
    f.start();
    f.window()->Mbox(u"Erste"_s);
    f.alert()->Timer1->stop(); // hold the moment: hidden early, timer not yet fired
    f.alert()->visible_me(false);
    f.window()->Mbox(u"Danach"_s);
    QVERIFY(f.alert()->isVisible());
    QCOMPARE(f.alert()->readText(), u"Danach"_s);
    QTRY_VERIFY(!f.alert()->InUse);
}

QTEST_MAIN(TestAlertWindow)
#include "tst_alert_window.moc"
