// Raw label jobs through a private CUPS spooler to a capture printer.
#include "documents/raw_printer.h"
#include "support/capture_printer.h"
#include "support/cups_test_server.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// One CUPS server and one capture printer serve the whole run, since starting them belongs to
// initTestCase. init empties only the capture, so a test may take its first captured job as its
// own, while the spooler's job list is not cleared here and has to be read from its end.
class TestRawPrinter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void fileArrivesUnchanged_data();
    void fileArrivesUnchanged();
    void printerNameBeforeOn();
    void failuresAreReported();

private:
    QString writeFile(const QByteArray &bytes);
    std::unique_ptr<testsupport::CupsTestServer> m_cups;
    std::unique_ptr<testsupport::CapturePrinter> m_gls;
    QTemporaryDir m_dir;
};

void TestRawPrinter::initTestCase()
{
    m_cups = std::make_unique<testsupport::CupsTestServer>();
    // A failed check in initTestCase makes Qt Test skip all test functions, so none of them runs
    // without a spooler and its queue.
    QVERIFY2(m_cups->isRunning(), qPrintable(m_cups->errorString()));
    m_gls = std::make_unique<testsupport::CapturePrinter>();
    QVERIFY(m_cups->addPrinter(u"GLS-Zebra"_s, m_gls->port()));
}

void TestRawPrinter::init()
{
    m_gls->clear();
}

QString TestRawPrinter::writeFile(const QByteArray &bytes)
{
    // The counter outlives the call and the test, so each call gets a path of its own: label1.txt,
    // label2.txt and so on.
    static int n = 0;
    const QString path = m_dir.filePath(u"label%1.txt"_s.arg(++n));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

void TestRawPrinter::fileArrivesUnchanged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QByteArray everyByte;
    // 512 bytes hold each value from 0 to 255 twice.
    for (int i = 0; i < 512; ++i)
        everyByte.append(char(i % 256));
    QByteArray big(10000, Qt::Uninitialized);
    for (int i = 0; i < big.size(); ++i)
        big[i] = char((i * 7) % 256);
    QTest::newRow("ZPL") << QByteArray("^XA^FO50,50^ADN,36,20^FDMorvex^FS^XZ\r\n");
    QTest::newRow("all byte values, zero bytes included") << everyByte;
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("exactly one block") << big.left(4096);
    // 10000 bytes are 4096 + 4096 + 1808, so the last block is only partly filled.
    QTest::newRow("three blocks") << big;
}

void TestRawPrinter::fileArrivesUnchanged()
{
    QFETCH(QByteArray, bytes);
    TSvRawPrinter printer;
    printer.setPrinterName(u"GLS-Zebra"_s);
    printer.setJobTitle(u"4711"_s);
    QVERIFY2(printer.FilePrint(writeFile(bytes)), qPrintable(printer.errorString()));
    const auto jobs = m_cups->jobs();
    QVERIFY(!jobs.isEmpty());
    // Rows before this one left their jobs in the spooler's list, hence the last entry and not the
    // first.
    QCOMPARE(jobs.last().title, u"4711"_s);
    if (bytes.isEmpty()) {
        // The spooler takes the empty job and ends it; nothing reaches the device.
        QTRY_VERIFY(m_cups->jobs().last().isFinal());
        // Either outcome counts as nothing printed: no captured job, or one without bytes.
        QVERIFY(m_gls->jobs().isEmpty() || m_gls->jobs().first().isEmpty());
        return;
    }
    QVERIFY(m_gls->waitForJobs(1, 10000));
    QCOMPARE(m_gls->jobs().first(), bytes);
}

void TestRawPrinter::printerNameBeforeOn()
{
    TSvRawPrinter printer;
    // The text holds " on " twice and the name ends at the first. A cut at the last one would
    // leave "GLS-Zebra on USB001:".
    printer.setPrinterName(u"GLS-Zebra on USB001: on X"_s);
    QCOMPARE(printer.PrinterName(), u"GLS-Zebra"_s);
    QVERIFY(printer.FilePrint(writeFile("^XA^XZ")));
    QVERIFY(m_gls->waitForJobs(1, 10000));
}

void TestRawPrinter::failuresAreReported()
{
    TSvRawPrinter unknown;
    unknown.setPrinterName(u"Gibtsnicht"_s);
    QVERIFY(!unknown.FilePrint(writeFile("^XA^XZ")));
    QVERIFY(unknown.errorString().contains(u"Gibtsnicht"_s));

    TSvRawPrinter noFile;
    noFile.setPrinterName(u"GLS-Zebra"_s);
    // The printer exists here, so the failure can only come from the missing file.
    QVERIFY(!noFile.FilePrint(m_dir.filePath(u"fehlt.txt"_s)));
    QVERIFY(!noFile.errorString().isEmpty());
    // A job sent by mistake gets time to arrive before the capture is checked; the check covers
    // both failed prints.
    QTest::qWait(300);
    QVERIFY(m_gls->jobs().isEmpty());
}

QTEST_GUILESS_MAIN(TestRawPrinter)
#include "tst_raw_printer.moc"
