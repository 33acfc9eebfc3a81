// A label's page size against the media a printer holds: media names, the 3 mm rule, its text, the page size read
// by the real Ghostscript from PDFs made here, and a queue of a private spooler that carries a default media.
#include "platform/pdf_print.h"
#include "platform/printing.h"
#include "printing/label_media.h"
#include "printing/pdf_page_size.h"
#include "support/rendered_pdf.h"
#include "support/test_spooler.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cups/cups.h>

using namespace Qt::StringLiterals;
using printing::MediaMismatch;

namespace {

constexpr double kMmPerPoint = 25.4 / 72;
const QString kPrinter = u"Etiketten"_s;

// A one-page PDF drawn by Qt, with a frame on the page.
QByteArray writtenPdf(QSizeF sizeMm, QPageLayout::Orientation orientation)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageLayout(
            QPageLayout(QPageSize(sizeMm, QPageSize::Millimeter, {}, QPageSize::ExactMatch), orientation, {}));
        QPainter painter(&writer);
        painter.drawRect(QRect(100, 100, 400, 600));
    }
    return buffer.data();
}

// A 100 × 150 mm page from Ghostscript with page marks in `marks`, e.g. a rotation.
QByteArray renderedLabel(const QByteArray &marks)
{
    QString error;
    const QByteArray pdf = testsupport::renderedPdf(
        "%!PS\n/mm { 72 mul 25.4 div } def\n<< /PageSize [100 mm 150 mm] >> setpagedevice\n" + marks
            + "\n0 setgray 20 mm 20 mm moveto 60 mm 0 rlineto 0 100 mm rlineto -60 mm 0 rlineto closepath fill\n"
              "showpage\n",
        &error);
    if (pdf.isEmpty())
        qWarning("%s", qPrintable(error));
    return pdf;
}

bool near(QSizeF a, QSizeF b, double tolerance)
{
    return qAbs(a.width() - b.width()) <= tolerance && qAbs(a.height() - b.height()) <= tolerance;
}

QByteArray sizeText(std::optional<QSizeF> size)
{
    if (!size)
        return "nothing";
    return QByteArray::number(size->width()) + " x " + QByteArray::number(size->height());
}

// libcups's own reading of a media name, tried in the order the spooler tries them for a job's media.
std::optional<QSizeF> cupsMediaSizeMm(const QString &name)
{
    const QByteArray bytes = name.toUtf8();
    const pwg_media_t *media = pwgMediaForPWG(bytes.constData());
    if (!media)
        media = pwgMediaForLegacy(bytes.constData());
    if (!media)
        media = pwgMediaForPPD(bytes.constData());
    if (!media)
        return std::nullopt;
    return QSizeF(media->width / 100.0, media->length / 100.0);
}

} // namespace

class TestLabelMedia : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void mediaNames_data();
    void mediaNames();
    void mismatch_data();
    void mismatch();
    void warningText_data();
    void warningText();
    void shownSize_data();
    void shownSize();
    void pdfPageSize_data();
    void pdfPageSize();
    void unreadablePdf_data();
    void unreadablePdf();
    void ghostscriptFailures();
    void onlyTheLabelIsReadable_data();
    void onlyTheLabelIsReadable();
    void eventLoopServedWhileReading();
    void queueMediaDefault_data();
    void queueMediaDefault();

private:
    QString writeFile(const QString &name, const QByteArray &bytes);
    QString writeScript(const QString &name, const QByteArray &body);

    QTemporaryDir m_dir;
    QString m_ghostscript;
    std::unique_ptr<testsupport::TestSpooler> m_spooler;
};

void TestLabelMedia::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // As the print paths find it: no bundled copy here, so the system's.
    m_ghostscript = platform::ghostscriptProgram(m_dir.filePath(u"gswin32c.exe"_s));
    QVERIFY2(QFileInfo(m_ghostscript).isExecutable(), "Ghostscript (gs) is required");
    m_spooler = std::make_unique<testsupport::TestSpooler>(QStringList{kPrinter});
    QVERIFY2(m_spooler->isReady(), qPrintable(m_spooler->errorString()));
}

QString TestLabelMedia::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

QString TestLabelMedia::writeScript(const QString &name, const QByteArray &body)
{
    const QString path = writeFile(name, "#!/bin/sh\n" + body + "\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

void TestLabelMedia::mediaNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::optional<QSizeF>>("expected");
    const auto in = [](double width, double height) { return std::optional<QSizeF>(QSizeF(width, height) * 25.4); };
    const std::optional<QSizeF> none;
    QTest::newRow("ISO A5") << u"iso_a5_148x210mm"_s << std::optional(QSizeF(148, 210));
    QTest::newRow("index card in inches") << u"na_index-4x6_4x6in"_s << in(4, 6);
    QTest::newRow("4x6 label") << u"oe_4x6-label_4x6in"_s << in(4, 6);
    QTest::newRow("driver name inside a self-describing one") << u"oe_w288h432_4x6in"_s << in(4, 6);
    QTest::newRow("metric photo") << u"om_small-photo_100x150mm"_s << std::optional(QSizeF(100, 150));
    QTest::newRow("custom without a size name") << u"custom_100x150mm"_s << std::optional(QSizeF(100, 150));
    QTest::newRow("custom with a decimal") << u"custom_100.5x150mm"_s << std::optional(QSizeF(100.5, 150));
    QTest::newRow("custom range minimum") << u"custom_min_25.4x25.4mm"_s << none;
    QTest::newRow("custom range maximum") << u"custom_max_8.5x14in"_s << none;
    QTest::newRow("roll maximum") << u"roll_max_36x1000in"_s << none;
    QTest::newRow("self-describing without a unit") << u"iso_a4_210x297"_s << none;
    QTest::newRow("zero width") << u"custom_0x150mm"_s << none;
    QTest::newRow("A4") << u"A4"_s << std::optional(QSizeF(210, 297));
    QTest::newRow("A5") << u"A5"_s << std::optional(QSizeF(148, 210));
    QTest::newRow("A6") << u"A6"_s << std::optional(QSizeF(105, 148));
    QTest::newRow("a4 typed in lower case") << u"a4"_s << std::optional(QSizeF(210, 297));
    QTest::newRow("Letter") << u"Letter"_s << in(8.5, 11);
    QTest::newRow("Legal") << u"Legal"_s << in(8.5, 14);
    QTest::newRow("B5 is the JIS size") << u"B5"_s << std::optional(QSizeF(182, 257));
    QTest::newRow("ISO B5") << u"ISOB5"_s << std::optional(QSizeF(176, 250));
    QTest::newRow("DL envelope") << u"EnvDL"_s << std::optional(QSizeF(110, 220));
    QTest::newRow("paper name 4x6") << u"4x6"_s << in(4, 6);
    QTest::newRow("older keyword iso-a4") << u"iso-a4"_s << std::optional(QSizeF(210, 297));
    QTest::newRow("older keyword iso-a6") << u"iso-a6"_s << std::optional(QSizeF(105, 148));
    QTest::newRow("older keyword na-letter") << u"na-letter"_s << in(8.5, 11);
    QTest::newRow("points") << u"w288h432"_s << in(4, 6);
    QTest::newRow("points with decimals") << u"w283.46h425.2"_s << std::optional(QSizeF(283.46, 425.2) * kMmPerPoint);
    QTest::newRow("Custom in points") << u"Custom.288x432"_s << in(4, 6);
    QTest::newRow("Custom in mm") << u"Custom.100x150mm"_s << std::optional(QSizeF(100, 150));
    QTest::newRow("Custom in inches") << u"Custom.4x6in"_s << in(4, 6);
    QTest::newRow("Custom in cm") << u"Custom.10x15cm"_s << std::optional(QSizeF(100, 150));
    QTest::newRow("size with a unit") << u"100x150mm"_s << std::optional(QSizeF(100, 150));
    QTest::newRow("size without a unit nor a paper name") << u"100x150"_s << none;
    QTest::newRow("empty") << QString() << none;
    QTest::newRow("a word") << u"Etikett"_s << none;
    QTest::newRow("a source, not a size") << u"auto"_s << none;
}

void TestLabelMedia::mediaNames()
{
    QFETCH(QString, name);
    QFETCH(std::optional<QSizeF>, expected);
    const std::optional<QSizeF> size = printing::mediaSizeMm(name);
    QCOMPARE(size.has_value(), expected.has_value());
    if (!expected)
        return;
    QVERIFY2(near(*size, *expected, 0.01), sizeText(size).constData());
    // Where libcups knows the name, it reads the same size.
    const std::optional<QSizeF> cups = cupsMediaSizeMm(name);
    if (cups)
        QVERIFY2(near(*size, *cups, 0.01), QByteArray("libcups: " + sizeText(cups)).constData());
}

void TestLabelMedia::mismatch_data()
{
    QTest::addColumn<QSizeF>("label");
    QTest::addColumn<QStringList>("ready");
    QTest::addColumn<QString>("byDefault");
    QTest::addColumn<QString>("warnedMedia"); // empty: no warning

    const QString label100x150 = u"custom_100x150mm"_s;
    const QString a4 = u"iso_a4_210x297mm"_s;
    const QString fourBySix = u"oe_4x6-label_4x6in"_s;
    QTest::newRow("same size") << QSizeF(100, 150) << QStringList() << label100x150 << QString();
    QTest::newRow("3.0 mm larger both ways") << QSizeF(103, 153) << QStringList() << label100x150 << QString();
    QTest::newRow("3.0 mm smaller both ways") << QSizeF(97, 147) << QStringList() << label100x150 << QString();
    QTest::newRow("3.1 mm wider") << QSizeF(103.1, 150) << QStringList() << label100x150 << label100x150;
    QTest::newRow("3.1 mm shorter") << QSizeF(100, 146.9) << QStringList() << label100x150 << label100x150;
    QTest::newRow("landscape label, portrait media") << QSizeF(150, 100) << QStringList() << label100x150 << QString();
    QTest::newRow("landscape label 3.0 mm off") << QSizeF(153, 97) << QStringList() << label100x150 << QString();
    QTest::newRow("landscape label 3.1 mm off") << QSizeF(153.1, 100) << QStringList() << label100x150 << label100x150;
    QTest::newRow("A6 label on 4x6 labels") << QSizeF(105, 148) << QStringList() << fourBySix << fourBySix;
    QTest::newRow("4x6 label on 4x6 labels") << QSizeF(101.6, 152.4) << QStringList() << fourBySix << QString();
    QTest::newRow("A4 page on A4") << QSizeF(210, 297) << QStringList() << a4 << QString();
    QTest::newRow("A4 page on 4x6 labels") << QSizeF(210, 297) << QStringList() << fourBySix << fourBySix;
    QTest::newRow("ready: the second one fits")
        << QSizeF(101.6, 152.4) << QStringList{a4, fourBySix} << QString() << QString();
    QTest::newRow("ready: none fits, the first is named")
        << QSizeF(148, 210) << QStringList{a4, fourBySix} << QString() << a4;
    QTest::newRow("ready wins over the default") << QSizeF(210, 297) << QStringList{fourBySix} << a4 << fourBySix;
    QTest::newRow("ready without a size: the default fits")
        << QSizeF(210, 297) << QStringList{u"auto"_s} << a4 << QString();
    QTest::newRow("ready without a size: the default does not fit")
        << QSizeF(210, 297) << QStringList{u"auto"_s} << label100x150 << label100x150;
    QTest::newRow("a range is no medium")
        << QSizeF(210, 297) << QStringList{u"custom_min_25.4x25.4mm"_s, u"custom_max_4.1x39in"_s} << QString()
        << QString();
    QTest::newRow("nothing known") << QSizeF(210, 297) << QStringList() << QString() << QString();
    QTest::newRow("only unknown names") << QSizeF(210, 297) << QStringList{u"tray-1"_s} << u"Etikett"_s << QString();
    QTest::newRow("no label size") << QSizeF() << QStringList() << a4 << QString();
}

void TestLabelMedia::mismatch()
{
    QFETCH(QSizeF, label);
    QFETCH(QStringList, ready);
    QFETCH(QString, byDefault);
    QFETCH(QString, warnedMedia);
    const std::optional<MediaMismatch> mismatch = printing::labelMediaMismatch(label, ready, byDefault);
    QCOMPARE(mismatch.has_value(), !warnedMedia.isEmpty());
    if (!mismatch)
        return;
    QCOMPARE(mismatch->mediaName, warnedMedia);
    QCOMPARE(mismatch->labelMm, label);
    QCOMPARE(mismatch->mediaMm, printing::mediaSizeMm(warnedMedia).value());
}

void TestLabelMedia::warningText_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QSizeF>("label");
    QTest::addColumn<QString>("media");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole millimetres")
        << u"Versandlabel 10408.pdf"_s << QSizeF(105, 148) << u"custom_100x150mm"_s
        << u"Versandlabel 10408.pdf hat 105 × 148 mm, im Drucker Etiketten liegt 100 × 150 mm (custom_100x150mm)."_s;
    QTest::newRow("decimal comma")
        << u"Versandlabel 10408.pdf"_s << QSizeF(105, 148) << u"oe_4x6-label_4x6in"_s
        << u"Versandlabel 10408.pdf hat 105 × 148 mm, im Drucker Etiketten liegt 101,6 × 152,4 mm "
           "(oe_4x6-label_4x6in)."_s;
    QTest::newRow("rounded to a tenth")
        << u"Versandlabel 7.pdf"_s << QSizeF(283.46, 425.2) * kMmPerPoint << u"iso_a4_210x297mm"_s
        << u"Versandlabel 7.pdf hat 100 × 150 mm, im Drucker Etiketten liegt 210 × 297 mm (iso_a4_210x297mm)."_s;
    QTest::newRow("placeholders in a name stay")
        << u"Versandlabel %1.pdf"_s << QSizeF(99.95, 148.04) << u"A4"_s
        << u"Versandlabel %1.pdf hat 100 × 148 mm, im Drucker Etiketten liegt 210 × 297 mm (A4)."_s;
}

void TestLabelMedia::warningText()
{
    QFETCH(QString, document);
    QFETCH(QSizeF, label);
    QFETCH(QString, media);
    QFETCH(QString, text);
    const MediaMismatch mismatch{label, printing::mediaSizeMm(media).value(), media};
    QCOMPARE(printing::mediaMismatchText(document, kPrinter, mismatch), text);
}

void TestLabelMedia::shownSize_data()
{
    QTest::addColumn<std::optional<QRectF>>("media");
    QTest::addColumn<std::optional<QRectF>>("crop");
    QTest::addColumn<double>("rotate");
    QTest::addColumn<double>("userUnit");
    QTest::addColumn<QSizeF>("expectedPoints"); // empty: no size
    const std::optional<QRectF> page = QRectF(0, 0, 300, 400);
    const std::optional<QRectF> none;
    QTest::newRow("media box") << page << none << 0.0 << 1.0 << QSizeF(300, 400);
    QTest::newRow("media box off the origin")
        << std::optional(QRectF(100, 100, 300, 400)) << none << 0.0 << 1.0 << QSizeF(300, 400);
    QTest::newRow("media box corners reversed")
        << std::optional(QRectF(QPointF(300, 400), QPointF(0, 0))) << none << 0.0 << 1.0 << QSizeF(300, 400);
    QTest::newRow("crop box inside") << page << std::optional(QRectF(10, 20, 200, 300)) << 0.0 << 1.0
                                     << QSizeF(200, 300);
    QTest::newRow("crop box beyond the media box")
        << page << std::optional(QRectF(-50, -50, 1000, 1000)) << 0.0 << 1.0 << QSizeF(300, 400);
    QTest::newRow("crop box partly outside")
        << page << std::optional(QRectF(100, 100, 500, 500)) << 0.0 << 1.0 << QSizeF(200, 300);
    QTest::newRow("crop box wholly outside")
        << page << std::optional(QRectF(500, 500, 100, 100)) << 0.0 << 1.0 << QSizeF(300, 400);
    QTest::newRow("rotated 90") << page << none << 90.0 << 1.0 << QSizeF(400, 300);
    QTest::newRow("rotated 180") << page << none << 180.0 << 1.0 << QSizeF(300, 400);
    QTest::newRow("rotated 270") << page << none << 270.0 << 1.0 << QSizeF(400, 300);
    QTest::newRow("rotated -90") << page << none << -90.0 << 1.0 << QSizeF(400, 300);
    QTest::newRow("rotated 450") << page << none << 450.0 << 1.0 << QSizeF(400, 300);
    QTest::newRow("rotated 45 is no valid turn") << page << none << 45.0 << 1.0 << QSizeF(300, 400);
    QTest::newRow("cropped and rotated") << page << std::optional(QRectF(10, 20, 200, 300)) << 90.0 << 1.0
                                         << QSizeF(300, 200);
    QTest::newRow("user unit 2") << page << none << 0.0 << 2.0 << QSizeF(600, 800);
    QTest::newRow("no media box") << none << std::optional(QRectF(0, 0, 100, 100)) << 0.0 << 1.0 << QSizeF();
    QTest::newRow("empty media box") << std::optional(QRectF(0, 0, 0, 400)) << none << 0.0 << 1.0 << QSizeF();
}

void TestLabelMedia::shownSize()
{
    QFETCH(std::optional<QRectF>, media);
    QFETCH(std::optional<QRectF>, crop);
    QFETCH(double, rotate);
    QFETCH(double, userUnit);
    QFETCH(QSizeF, expectedPoints);
    const std::optional<QSizeF> size = printing::shownPageSizeMm({media, crop, rotate, userUnit});
    QCOMPARE(size.has_value(), !expectedPoints.isEmpty());
    if (size)
        QVERIFY2(near(*size, expectedPoints * kMmPerPoint, 1e-9), sizeText(size).constData());
}

void TestLabelMedia::pdfPageSize_data()
{
    QTest::addColumn<QByteArray>("pdf");
    QTest::addColumn<QSizeF>("expected");
    QTest::addColumn<double>("tolerance");
    // Qt writes page sizes in whole points: 100 × 150 mm become 283 × 425 points.
    QTest::newRow("portrait, Qt") << writtenPdf({100, 150}, QPageLayout::Portrait) << QSizeF(100, 150) << 0.3;
    QTest::newRow("landscape, Qt") << writtenPdf({100, 150}, QPageLayout::Landscape) << QSizeF(150, 100) << 0.3;
    // Like a viewer, Ghostscript rebuilds a lost cross-reference table.
    const QByteArray whole = writtenPdf({100, 150}, QPageLayout::Portrait);
    QTest::newRow("end cut off") << whole.left(whole.size() - 100) << QSizeF(100, 150) << 0.3;
    QString error;
    QTest::newRow("A4, Ghostscript") << testsupport::renderedPdf(testsupport::kA4LabelPostScript, &error)
                                     << QSizeF(595, 842) * kMmPerPoint << 0.01;
    QTest::newRow("portrait, Ghostscript") << renderedLabel({}) << QSizeF(100, 150) << 0.01;
    QTest::newRow("rotated 90") << renderedLabel("[ {ThisPage} << /Rotate 90 >> /PUT pdfmark") << QSizeF(150, 100)
                                << 0.01;
    QTest::newRow("rotated 270") << renderedLabel("[ {ThisPage} << /Rotate 270 >> /PUT pdfmark") << QSizeF(150, 100)
                                 << 0.01;
    QTest::newRow("cropped") << renderedLabel("[ /CropBox [5 mm 10 mm 95 mm 140 mm] /PAGE pdfmark") << QSizeF(90, 130)
                             << 0.01;
    QTest::newRow("cropped and rotated 90")
        << renderedLabel("[ /CropBox [5 mm 10 mm 95 mm 140 mm] /PAGE pdfmark [ {ThisPage} << /Rotate 90 >> /PUT "
                         "pdfmark")
        << QSizeF(130, 90) << 0.01;
}

void TestLabelMedia::pdfPageSize()
{
    QFETCH(QByteArray, pdf);
    QFETCH(QSizeF, expected);
    QFETCH(double, tolerance);
    QVERIFY2(pdf.startsWith("%PDF-"), "the fixture PDF was not made");
    // Spaces, brackets, a percent sign and umlauts in the path reach Ghostscript unchanged.
    const QString path = writeFile(u"Größe (1) 100%.pdf"_s, pdf);
    QString why;
    const std::optional<QSizeF> size = printing::pdfPageSizeMm(m_ghostscript, path, &why);
    QVERIFY2(size, qPrintable(why));
    QVERIFY2(near(*size, expected, tolerance), sizeText(size).constData());
}

void TestLabelMedia::unreadablePdf_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    const QByteArray whole = writtenPdf({100, 150}, QPageLayout::Portrait);
    const QString noPage = u"Ghostscript findet in Versandlabel 4712.pdf keine erste Seite"_s;
    QTest::newRow("no file") << false << QByteArray() << u"ist nicht vorhanden"_s;
    QTest::newRow("empty file") << true << QByteArray() << noPage;
    QTest::newRow("not a PDF") << true << QByteArray("Lieferschein 4712\n") << noPage;
    QTest::newRow("cut after the header") << true << whole.left(16) << noPage;
    // Qt writes the page tree at the end.
    QTest::newRow("cut in the middle") << true << whole.left(whole.size() / 2) << noPage;
}

void TestLabelMedia::unreadablePdf()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const QString path = m_dir.filePath(u"Versandlabel 4712.pdf"_s);
    QFile::remove(path);
    if (exists)
        writeFile(QFileInfo(path).fileName(), bytes);
    QString why;
    const std::optional<QSizeF> size = printing::pdfPageSizeMm(m_ghostscript, path, &why);
    QVERIFY2(!size, sizeText(size).constData());
    QVERIFY2(why.contains(reason), qPrintable(why));
}

void TestLabelMedia::ghostscriptFailures()
{
    const QString label = writeFile(u"Versandlabel 4713.pdf"_s, writtenPdf({100, 150}, QPageLayout::Portrait));
    struct Case
    {
        QString program;
        QString reason;
    };
    const QList<Case> cases = {
        {m_dir.filePath(u"kein-gs"_s), u"Ghostscript konnte nicht gestartet werden"_s},
        {writeScript(u"fails.sh"_s, "echo 'Error: /undefined in x'; exit 3"),
         u"Ghostscript meldet Fehler beim Lesen von Versandlabel 4713.pdf (Exit-Code 3): Error: /undefined in x"_s},
        {writeScript(u"crashes.sh"_s, "kill -SEGV $$"),
         u"Ghostscript ist beim Lesen von Versandlabel 4713.pdf abgestürzt"_s},
        {writeScript(u"silent.sh"_s, "exit 0"), u"Ghostscript findet in Versandlabel 4713.pdf keine erste Seite"_s},
        {writeScript(u"hangs.sh"_s, "exec sleep 30"),
         u"Ghostscript hat die Seitengröße von Versandlabel 4713.pdf nach 0,3 s nicht gelesen und wurde abgebrochen"_s},
    };
    for (const Case &failing : cases) {
        QElapsedTimer elapsed;
        elapsed.start();
        QString why;
        const std::optional<QSizeF> size = printing::pdfPageSizeMm(failing.program, label, &why, 300);
        QVERIFY2(!size, qPrintable(failing.program));
        QVERIFY2(why.startsWith(failing.reason), qPrintable(why));
        QVERIFY2(elapsed.elapsed() < 5000, qPrintable(failing.program));
    }
}

void TestLabelMedia::onlyTheLabelIsReadable_data()
{
    QTest::addColumn<QString>("other"); // a file the Ghostscript run is made to open besides reading the page
    QTest::addColumn<bool>("readable");
    QTest::newRow("the label itself") << u"Versandlabel 4714.pdf"_s << true;
    QTest::newRow("a file beside it in the temporary folder") << u"geheim.txt"_s << false;
    QTest::newRow("a file of the system") << u"/etc/passwd"_s << false;
}

void TestLabelMedia::onlyTheLabelIsReadable()
{
    QFETCH(QString, other);
    QFETCH(bool, readable);
    const QString label = writeFile(u"Versandlabel 4714.pdf"_s, writtenPdf({100, 150}, QPageLayout::Portrait));
    writeFile(u"geheim.txt"_s, "geheim\n");
    const QString otherPath = QDir(m_dir.path()).absoluteFilePath(other);
    QVERIFY(QFileInfo::exists(otherPath));
    // Ghostscript with the very arguments and environment of the read, made to open one more file at the end.
    const QString program
        = writeScript(u"opens-more.sh"_s,
                      "exec '" + m_ghostscript.toUtf8() + "' \"$@\" -c '(" + otherPath.toUtf8() + ") (r) file pop'");
    QString why;
    const std::optional<QSizeF> size = printing::pdfPageSizeMm(program, label, &why);
    QCOMPARE(size.has_value(), readable);
    if (!readable)
        QVERIFY2(why.contains(u"invalidfileaccess"_s), qPrintable(why));
    const QStringList arguments = printing::pageSizeArguments(label);
    QVERIFY(arguments.contains(u"-dSAFER"_s));
    QVERIFY(!arguments.contains(u"-dNOSAFER"_s));
}

void TestLabelMedia::eventLoopServedWhileReading()
{
    const QString label = writeFile(u"Versandlabel 4715.pdf"_s, writtenPdf({100, 150}, QPageLayout::Portrait));
    const QString slow = writeScript(u"slow.sh"_s, "sleep 0.5; exec '" + m_ghostscript.toUtf8() + "' \"$@\"");
    QTimer ticker;
    int ticks = 0;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(10);
    QString why;
    const std::optional<QSizeF> size = printing::pdfPageSizeMm(slow, label, &why);
    QVERIFY2(size, qPrintable(why));
    QVERIFY2(ticks >= 20, QByteArray::number(ticks).constData());
}

void TestLabelMedia::queueMediaDefault_data()
{
    QTest::addColumn<QString>("media");
    QTest::addColumn<bool>("warns");
    QTest::newRow("A4 in the printer") << u"iso_a4_210x297mm"_s << true;
    QTest::newRow("4x6 labels in the printer") << u"na_index-4x6_4x6in"_s << false;
    QTest::newRow("A4 by its paper name") << u"A4"_s << true;
    QTest::newRow("100 x 150 mm in points") << u"w283h425"_s << false;
}

void TestLabelMedia::queueMediaDefault()
{
    QFETCH(QString, media);
    QFETCH(bool, warns);
    QVERIFY2(m_spooler->cups().setMediaDefault(kPrinter, media), qPrintable(m_spooler->cups().errorString()));
    const platform::QueueState queue = platform::queueState(kPrinter);
    QVERIFY2(queue.answered && queue.exists, qPrintable(queue.error));
    QCOMPARE(queue.mediaDefault, media);
    QCOMPARE(queue.mediaReady, QStringList());

    const QString label = writeFile(u"Versandlabel 4716.pdf"_s, writtenPdf({100, 150}, QPageLayout::Portrait));
    QString why;
    const std::optional<QSizeF> size = printing::pdfPageSizeMm(m_ghostscript, label, &why);
    QVERIFY2(size, qPrintable(why));
    const std::optional<MediaMismatch> mismatch
        = printing::labelMediaMismatch(*size, queue.mediaReady, queue.mediaDefault);
    QCOMPARE(mismatch.has_value(), warns);
    if (!mismatch)
        return;
    QCOMPARE(mismatch->mediaName, media);
    QCOMPARE(printing::mediaMismatchText(u"Versandlabel 4716.pdf"_s, kPrinter, *mismatch),
             u"Versandlabel 4716.pdf hat 99,8 × 149,9 mm, im Drucker Etiketten liegt 210 × 297 mm ("_s + media
                 + u")."_s);
}

QTEST_GUILESS_MAIN(TestLabelMedia)
#include "tst_label_media.moc"
