// The A5 conversion of labels, run through the real Ghostscript and checked on rendered pages.
#include "documents/label_conversion.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(LabelTransform)

namespace {

// Renders page 1 at 36 dpi and returns the page size in pixels and the box of its dark pixels.
struct Rendered
{
    QSize page;
    QRect content;
};

Rendered render(const QString &pdf, const QString &png)
{
    QProcess gs;
    gs.start(u"gs"_s, {u"-q"_s, u"-o"_s, png, u"-sDEVICE=pnggray"_s, u"-r36"_s, pdf});
    if (!gs.waitForFinished(60000) || gs.exitCode() != 0)
        return {};
    const QImage image(png);
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128)
                box |= QRect(x, y, 1, 1);
        }
    }
    return {image.size(), box};
}

} // namespace

class TestLabelConversion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void transformFromSettings_data();
    void transformFromSettings();
    void scaleText_data();
    void scaleText();
    void customSwitchesReplaceBuiltIns();
    void convertedPage_data();
    void convertedPage();
    void failingGhostscriptIsReported();
    void eventLoopServedWhileConverting();

private:
    QTemporaryDir m_dir;
    QString m_label;
};

void TestLabelConversion::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(u"gs"_s).isEmpty(), "Ghostscript (gs) is required");
    // An A4 label with a black box from (100,100) to (495,742) points.
    const QString ps = m_dir.filePath(u"label.ps"_s);
    QFile file(ps);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%!PS\n<< /PageSize [595 842] >> setpagedevice\n"
               "0 setgray 100 100 moveto 395 0 rlineto 0 642 rlineto -395 0 rlineto closepath fill\nshowpage\n");
    file.close();
    m_label = m_dir.filePath(u"label.pdf"_s);
    QProcess gs;
    gs.start(u"gs"_s, {u"-q"_s, u"-o"_s, m_label, u"-sDEVICE=pdfwrite"_s, ps});
    QVERIFY(gs.waitForFinished(60000));
    QCOMPARE(gs.exitCode(), 0);
}

void TestLabelConversion::transformFromSettings_data()
{
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QString>("moveX");
    QTest::addColumn<QString>("moveY");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("convert");
    QTest::newRow("scale 0 and no shift: no conversion") << u"0"_s << u"0"_s << u"0"_s << true << false;
    QTest::newRow("scale 90") << u"90"_s << u"0"_s << u"0"_s << true << true;
    QTest::newRow("empty scale, shift up") << QString() << u"0"_s << u"5"_s << true << true;
    QTest::newRow("shift not a number") << u"0"_s << u"links"_s << u"0"_s << false << false;
    QTest::newRow("empty shift") << u"0"_s << QString() << u"0"_s << false << false;
    QTest::newRow("scale not a number converts") << u"groß"_s << u"0"_s << u"0"_s << true << true;
}

void TestLabelConversion::transformFromSettings()
{
    QFETCH(QString, scale);
    QFETCH(QString, moveX);
    QFETCH(QString, moveY);
    QFETCH(bool, valid);
    QFETCH(bool, convert);
    QString bad;
    const auto transform = labelTransform(scale, moveX, moveY, &bad);
    QCOMPARE(transform.has_value(), valid);
    if (valid)
        QCOMPARE(transform->convert, convert);
}

void TestLabelConversion::scaleText_data()
{
    QTest::addColumn<QString>("scale");
    QTest::addColumn<bool>("convert");
    QTest::addColumn<double>("percent");
    QTest::newRow("90") << u"90"_s << true << 90.0;
    QTest::newRow("90%") << u"90%"_s << true << 90.0;
    QTest::newRow("90,5") << u"90,5"_s << true << 90.5;
    QTest::newRow("abc: 100 percent") << u"abc"_s << true << 100.0;
    QTest::newRow("empty: off") << QString() << false << 100.0;
    QTest::newRow("0: off") << u"0"_s << false << 100.0;
}

void TestLabelConversion::scaleText()
{
    QFETCH(QString, scale);
    QFETCH(bool, convert);
    QFETCH(double, percent);
    QString bad;
    const auto transform = labelTransform(scale, u"0"_s, u"0"_s, &bad);
    QVERIFY(transform.has_value());
    QCOMPARE(transform->convert, convert);
    QCOMPARE(transform->scalePercent, percent);
    QVERIFY(bad.isEmpty());
}

void TestLabelConversion::customSwitchesReplaceBuiltIns()
{
    LabelTransform none;
    QCOMPARE(ghostscriptArguments(u"/o/1_conv.pdf"_s, u"/o/1.pdf"_s, QString(), none),
             QStringList({u"-o"_s, u"/o/1_conv.pdf"_s, u"-sDEVICE=pdfwrite"_s, u"-sPAPERSIZE=a5"_s, u"-dFIXEDMEDIA"_s,
                          u"-dPDFFitPage"_s, u"-dCompatibilityLevel=1.4"_s, u"-f"_s, u"/o/1.pdf"_s}));
    // Split like shell words, without a shell: quotes group, ";" and "$(...)" are plain text.
    QCOMPARE(ghostscriptArguments(u"out"_s, u"in"_s, u"-sDEVICE=pdfwrite \"-sPAPERSIZE=a 6\" ;rm $(x)"_s, none),
             QStringList({u"-o"_s, u"out"_s, u"-sDEVICE=pdfwrite"_s, u"-sPAPERSIZE=a 6"_s, u";rm"_s, u"$(x)"_s, u"-f"_s,
                          u"in"_s}));
}

void TestLabelConversion::convertedPage_data()
{
    QTest::addColumn<LabelTransform>("transform");
    QTest::addColumn<double>("widthRatio"); // content width against the plain fit
    QTest::addColumn<int>("leftShift");     // pixels at 36 dpi against the plain fit
    QTest::addColumn<int>("bottomShift");
    QTest::newRow("fit only") << LabelTransform{100, 0, 0, true} << 1.0 << 0 << 0;
    QTest::newRow("scale 50") << LabelTransform{50, 0, 0, true} << 0.5 << -1 << -1;
    QTest::newRow("shift right 40, up 30") << LabelTransform{100, 40, 30, true} << 1.0 << 20 << 15;
}

void TestLabelConversion::convertedPage()
{
    QFETCH(LabelTransform, transform);
    QFETCH(double, widthRatio);
    QFETCH(int, leftShift);
    QFETCH(int, bottomShift);
    const QString plain = m_dir.filePath(u"plain.pdf"_s);
    QVERIFY(runGhostscript(u"gs"_s, ghostscriptArguments(plain, m_label, QString(), LabelTransform{}), 0, 60000).ok);
    const Rendered reference = render(plain, m_dir.filePath(u"plain.png"_s));
    QVERIFY(reference.content.isValid());

    const QString converted = m_dir.filePath(u"conv.pdf"_s);
    const ConversionRun run
        = runGhostscript(u"gs"_s, ghostscriptArguments(converted, m_label, QString(), transform), 0, 60000);
    QVERIFY2(run.ok, qPrintable(run.error));
    const Rendered page = render(converted, m_dir.filePath(u"conv.png"_s));
    // A5 at 36 dpi: 420 x 595 points are 210 x 298 pixels.
    QCOMPARE(page.page, QSize(210, 298));
    QVERIFY(page.content.isValid());
    QVERIFY2(qAbs(page.content.width() - reference.content.width() * widthRatio) <= 2,
             qPrintable(u"%1 vs %2"_s.arg(page.content.width()).arg(reference.content.width())));
    if (leftShift >= 0) {
        QVERIFY(qAbs(page.content.left() - reference.content.left() - leftShift) <= 1);
        // Image rows grow downwards: moving up lowers the bottom row index.
        QVERIFY(qAbs((reference.content.bottom() - page.content.bottom()) - bottomShift) <= 1);
    } else {
        // Scaled around the lower left corner: the content moves towards it.
        QVERIFY(page.content.left() < reference.content.left());
        QVERIFY(page.content.bottom() > reference.content.bottom() - 1);
    }
}

void TestLabelConversion::failingGhostscriptIsReported()
{
    const ConversionRun missingInput = runGhostscript(
        u"gs"_s, ghostscriptArguments(m_dir.filePath(u"x.pdf"_s), m_dir.filePath(u"fehlt.pdf"_s), QString(), {}), 0,
        60000);
    QVERIFY(!missingInput.ok);
    QVERIFY(missingInput.error.contains(u"Exit-Code"_s));
    const ConversionRun noProgram = runGhostscript(m_dir.filePath(u"kein-gs"_s), {}, 0, 1000);
    QVERIFY(!noProgram.ok);
    QVERIFY2(noProgram.error.contains(u"nicht gestartet"_s), qPrintable(noProgram.error));
    // A process that does not end within the bound is stopped.
    const ConversionRun hung = runGhostscript(u"sleep"_s, {u"30"_s}, 0, 300);
    QVERIFY(!hung.ok);
    QVERIFY(hung.error.contains(u"abgebrochen"_s));
}

void TestLabelConversion::eventLoopServedWhileConverting()
{
    QTimer ticker;
    int ticks = 0;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(10);
    QElapsedTimer elapsed;
    elapsed.start();
    const ConversionRun run = runGhostscript(u"sleep"_s, {u"0.4"_s}, 0, 60000);
    QVERIFY2(run.ok, qPrintable(run.error));
    // Returns when the process ends, not at the bound, and timers ran meanwhile.
    QVERIFY2(elapsed.elapsed() < 5000, QByteArray::number(elapsed.elapsed()).constData());
    QVERIFY2(ticks >= 20, QByteArray::number(ticks).constData());
}

QTEST_GUILESS_MAIN(TestLabelConversion)
#include "tst_label_conversion.moc"
