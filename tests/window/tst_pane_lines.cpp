// Log pane lines shown in batches: none lost, none out of order, none shown twice.
#include "services/pane_lines.h"

#include <QPlainTextEdit>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class TestPaneLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linesShownTogetherInBatches();
    void droppedLinesNeverShow();
    void paneGoneWhileLinesWait();
};

void TestPaneLines::linesShownTogetherInBatches()
{
    PaneLines lines;
    QPlainTextEdit first;
    QPlainTextEdit second;
    first.appendPlainText(u"vorher"_s);
    lines.add(&first, u"eins"_s);
    lines.add(&second, u"A"_s);
    lines.add(&first, u"zwei"_s);
    QCoreApplication::processEvents();
    QCOMPARE(first.toPlainText(), u"vorher"_s);
    QCOMPARE(second.blockCount(), 1);
    QCOMPARE(second.toPlainText(), QString());
    QTRY_COMPARE(first.toPlainText(), u"vorher\neins\nzwei"_s);
    QCOMPARE(first.blockCount(), 3);
    QCOMPARE(second.toPlainText(), u"A"_s);
    // A later burst goes after the first, also when it is shown by hand.
    lines.add(&first, u"drei"_s);
    lines.flush();
    QCOMPARE(first.toPlainText(), u"vorher\neins\nzwei\ndrei"_s);
    QTest::qWait(PaneLines::kShowEveryMs * 2);
    QCOMPARE(first.toPlainText(), u"vorher\neins\nzwei\ndrei"_s);
}

void TestPaneLines::droppedLinesNeverShow()
{
    PaneLines lines;
    QPlainTextEdit pane;
    QPlainTextEdit other;
    lines.add(&pane, u"vor dem Leeren"_s);
    lines.add(&other, u"bleibt"_s);
    lines.drop(&pane);
    pane.clear();
    lines.add(&pane, u"danach"_s);
    QTRY_COMPARE(pane.toPlainText(), u"danach"_s);
    QCOMPARE(other.toPlainText(), u"bleibt"_s);
}

void TestPaneLines::paneGoneWhileLinesWait()
{
    PaneLines lines;
    auto pane = std::make_unique<QPlainTextEdit>();
    QPlainTextEdit other;
    lines.add(pane.get(), u"verloren"_s);
    lines.add(&other, u"gezeigt"_s);
    pane.reset();
    QTRY_COMPARE(other.toPlainText(), u"gezeigt"_s);
}

QTEST_MAIN(TestPaneLines)
#include "tst_pane_lines.moc"
