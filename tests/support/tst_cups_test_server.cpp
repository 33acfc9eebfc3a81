/*
 * Tests the platform printing functions against a private CUPS server whose two queues end in
 * capture printers, so the bytes that come out can be compared with those sent in. One spooler and
 * two captures serve the whole run, and the captures are emptied before every test row. A printing
 * test therefore has to wait for its own deliveries, or a late job would count in the next row.
 * Most tests submit a job, wait at the capture printer and then ask the spooler for the job's
 * record. The test of the equivalent command line needs no spooler and lets a real shell parse the
 * command.
 */
#include "platform/printing.h"
#include "support/capture_printer.h"
#include "support/cups_test_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

using testsupport::CapturePrinter;
using testsupport::CupsTestServer;
using testsupport::SpooledJob;

namespace {

// In alphabetical order the office printer comes before the label printer;
// listsExactlyThePrivatePrinters() depends on that.
const QString labelPrinter = u"Zebra_Etiketten"_s;
const QString officePrinter = u"Buero_Laser"_s;

// Long enough for cupsd to start a backend and for the backend to deliver, even on a busy machine.
constexpr int deliveryTimeoutMs = 20000;

// A valid one-page PDF. Comment lines in the content stream bring it to at least minimumSize bytes; the header's
// second line holds bytes above 127, as real PDF files do, so that a conversion on the way would show.
QByteArray pdfDocument(int minimumSize = 0)
{
    QByteArray content = "BT /F1 24 Tf 72 500 Td (Morvex) Tj ET\n";
    // Whole lines are added, so the result may exceed minimumSize by part of a line; with 0 the
    // loop does not run. A line that starts with % is a comment in a content stream and leaves the
    // page as it is.
    while (content.size() < minimumSize)
        content += "% filler line to give the document its size ..........................................\n";

    QByteArray pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 595] /Contents 4 0 R"
                            " /Resources << /Font << /F1 5 0 R >> >> >>";
    // The position in this list fixes the object number: index 0 becomes object 1. The references
    // above and below, such as "4 0 R" for the content and "5 0 R" for the font, break if entries
    // are moved.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        page,
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    // Byte position of each object from the start of the file, as the cross-reference table needs
    // it. The first object starts at 15, after a header of 9 + 6 bytes.
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The table has one entry more than there are objects, here 6 for 5, because entry 0 is the
    // head of the free list.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Every byte value in turn, zero included.
QByteArray bytePattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The pattern repeats every 256 bytes. Blocks of 1000 or 333 bytes are no multiple of that, so
    // neighbouring blocks start at different values (0, then 232 for 1000) and a swapped or
    // repeated block shows.
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 256);
    return bytes;
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data fills the table
// for the test of the same name. The fixtures outlive each test, so a test that changes the
// spooler has to put it back.
class TestCupsTestServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void listsExactlyThePrivatePrinters_data();
    void listsExactlyThePrivatePrinters();
    void pdfArrivesUnchangedAtTheChosenPrinter_data();
    void pdfArrivesUnchangedAtTheChosenPrinter();
    void rawJobArrivesUnchanged_data();
    void rawJobArrivesUnchanged();
    void emptyRawJobPrintsNothing();
    void unfinishedRawJobPrintsNothing_data();
    void unfinishedRawJobPrintsNothing();
    void missingPrinterFailsClearly_data();
    void missingPrinterFailsClearly();
    void unreadablePdfFileCreatesNoJob();
    void jobTitleIsVisibleToTheSpooler_data();
    void jobTitleIsVisibleToTheSpooler();
    void pdfSubmissionBlocksOnlyBriefly();
    void equivalentPrintCommand_data();
    void equivalentPrintCommand();

private:
    // Returns the full path inside the temporary directory, or an empty string if the file could
    // not be opened or fully written. An existing file of that name is overwritten.
    QString writeFile(const QString &name, const QByteArray &bytes);
    // Any name other than labelPrinter gives the office printer's capture.
    CapturePrinter &captureOf(const QString &printer);
    // Sends a raw job after the job under test: the queue is first in, first out, so once the marker has arrived,
    // anything of the earlier job that was going to print would have arrived before it.
    void expectOnlyMarkerAfter(const QString &printer);

    std::unique_ptr<CapturePrinter> m_labels;
    std::unique_ptr<CapturePrinter> m_office;
    // Declared after the captures, so it is destroyed before them even when cleanupTestCase() has
    // not reset it.
    std::unique_ptr<CupsTestServer> m_cups;
    QTemporaryDir m_files;
};

void TestCupsTestServer::initTestCase()
{
    QVERIFY(m_files.isValid());
    m_labels = std::make_unique<CapturePrinter>();
    m_office = std::make_unique<CapturePrinter>();
    // The queues are given the captures' ports below, so both must be listening first. A failure
    // anywhere in this function makes Qt Test skip all the tests.
    QVERIFY(m_labels->isListening());
    QVERIFY(m_office->isListening());

    m_cups = std::make_unique<CupsTestServer>();
    QVERIFY2(m_cups->isRunning(), qPrintable(m_cups->errorString()));
    // Added against the order of their names: the list has to come back in the spooler's order, not in ours.
    QVERIFY2(m_cups->addPrinter(labelPrinter, m_labels->port()), qPrintable(m_cups->errorString()));
    QVERIFY2(m_cups->addPrinter(officePrinter, m_office->port()), qPrintable(m_cups->errorString()));
    QVERIFY2(m_cups->setDefaultPrinter(labelPrinter), qPrintable(m_cups->errorString()));
}

void TestCupsTestServer::init()
{
    m_labels->clear();
    m_office->clear();
}

void TestCupsTestServer::cleanupTestCase()
{
    // The spooler goes first, so that no backend is left talking to a capture printer that has gone.
    m_cups.reset();
    m_labels.reset();
    m_office.reset();
}

QString TestCupsTestServer::writeFile(const QString &name, const QByteArray &bytes)
{
    QString path = m_files.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

CapturePrinter &TestCupsTestServer::captureOf(const QString &printer)
{
    return printer == labelPrinter ? *m_labels : *m_office;
}

// A failed check in here returns only from this helper, not from the calling test, so the call
// belongs at the end of a test.
void TestCupsTestServer::expectOnlyMarkerAfter(const QString &printer)
{
    CapturePrinter &capture = captureOf(printer);
    const QByteArray marker = "~MARKER^XZ";
    platform::RawPrintJob job;
    QVERIFY2(job.open(printer, u"marker"_s), qPrintable(job.errorString()));
    QVERIFY(job.write(marker));
    QVERIFY2(job.finish(), qPrintable(job.errorString()));
    QVERIFY2(capture.waitForJobs(1, deliveryTimeoutMs), qPrintable(m_cups->logTail()));
    // Compares the whole list: output from the earlier job would stand before the marker and fail
    // the test.
    QCOMPARE(capture.jobs(), QList<QByteArray>{marker});
}

void TestCupsTestServer::listsExactlyThePrivatePrinters_data()
{
    QTest::addColumn<QString>("defaultPrinter");
    QTest::newRow("label printer is the default") << labelPrinter;
    QTest::newRow("office printer is the default") << officePrinter;
}

void TestCupsTestServer::listsExactlyThePrivatePrinters()
{
    QFETCH(QString, defaultPrinter);
    QVERIFY2(m_cups->setDefaultPrinter(defaultPrinter), qPrintable(m_cups->errorString()));

    const platform::PrinterList list = platform::installedPrinters();

    // An exact comparison, so a printer from the machine's own CUPS would fail the test too.
    QCOMPARE(list.names, QStringList({officePrinter, labelPrinter}));
    QCOMPARE(list.defaultName, defaultPrinter);
    // The spooler is shared, so the default chosen in initTestCase() is restored for the tests
    // that follow.
    QVERIFY2(m_cups->setDefaultPrinter(labelPrinter), qPrintable(m_cups->errorString()));
}

void TestCupsTestServer::pdfArrivesUnchangedAtTheChosenPrinter_data()
{
    QTest::addColumn<QString>("printer");
    QTest::newRow("label printer") << labelPrinter;
    QTest::newRow("office printer") << officePrinter;
}

void TestCupsTestServer::pdfArrivesUnchangedAtTheChosenPrinter()
{
    QFETCH(QString, printer);
    const QByteArray pdf = pdfDocument();
    const QString path = writeFile(u"label.pdf"_s, pdf);
    QVERIFY(!path.isEmpty());

    const platform::PrintJobResult result = platform::printPdfFile(printer, path, u"Auftrag 4711"_s);

    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.error.isEmpty());
    QVERIFY(result.jobId > 0);
    CapturePrinter &target = captureOf(printer);
    QVERIFY2(target.waitForJobs(1, deliveryTimeoutMs), qPrintable(m_cups->logTail()));
    // Equal bytes show that no filter converted the PDF on its way through the spooler.
    QCOMPARE(target.jobs(), QList<QByteArray>{pdf});
    // The printer may have all the bytes before the spooler marks the job as completed, so the
    // state needs a wait of its own.
    const std::optional<SpooledJob> spooled = m_cups->waitForFinalState(result.jobId, deliveryTimeoutMs);
    QVERIFY(spooled);
    QCOMPARE(spooled->state, SpooledJob::State::Completed);
    QCOMPARE(spooled->printer, printer);
    QCOMPARE(spooled->format, u"application/pdf"_s);
    const CapturePrinter &other = printer == labelPrinter ? *m_office : *m_labels;
    QVERIFY(other.jobs().isEmpty());
}

void TestCupsTestServer::rawJobArrivesUnchanged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("blockSize");
    QTest::newRow("every byte value once, one block") << bytePattern(256) << 256;
    QTest::newRow("4096 bytes, one block") << bytePattern(4096) << 4096;
    QTest::newRow("10000 bytes in blocks of 1000") << bytePattern(10000) << 1000;
    // 333 does not divide 10000: 30 full blocks make 9990 bytes and the last block holds only 10.
    QTest::newRow("10000 bytes in blocks of 333") << bytePattern(10000) << 333;
    QTest::newRow("200000 bytes in one block larger than 64 KiB") << bytePattern(200000) << 200000;
}

void TestCupsTestServer::rawJobArrivesUnchanged()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, blockSize);

    platform::RawPrintJob job;
    QVERIFY2(job.open(labelPrinter, u"Etikett"_s), qPrintable(job.errorString()));
    QVERIFY(job.jobId() > 0);
    // mid() shortens the last block at the end of the data, so the size need not be a multiple of
    // blockSize.
    for (qsizetype offset = 0; offset < bytes.size(); offset += blockSize)
        QVERIFY2(job.write(bytes.mid(offset, blockSize)), qPrintable(job.errorString()));
    QVERIFY2(job.finish(), qPrintable(job.errorString()));

    QVERIFY2(m_labels->waitForJobs(1, deliveryTimeoutMs), qPrintable(m_cups->logTail()));
    QCOMPARE(m_labels->jobs().size(), 1);
    // Count and length are compared before the content, so a failure tells a lost or split job
    // from altered bytes.
    QCOMPARE(m_labels->jobs().constFirst().size(), bytes.size());
    QCOMPARE(m_labels->jobs().constFirst(), bytes);
    const std::optional<SpooledJob> spooled = m_cups->waitForFinalState(job.jobId(), deliveryTimeoutMs);
    QVERIFY(spooled);
    QCOMPARE(spooled->state, SpooledJob::State::Completed);
    // CUPS passes this type to the printer without filtering, which printer languages such as ZPL
    // need.
    QCOMPARE(spooled->format, u"application/vnd.cups-raw"_s);
    QVERIFY(m_office->jobs().isEmpty());
}

void TestCupsTestServer::emptyRawJobPrintsNothing()
{
    platform::RawPrintJob job;
    QVERIFY2(job.open(labelPrinter, u"leer"_s), qPrintable(job.errorString()));
    // Writing no bytes counts as success, and so does finishing the job below; only the spooler's
    // record shows that nothing was printed.
    QVERIFY(job.write(QByteArray()));
    QVERIFY2(job.finish(), qPrintable(job.errorString()));

    // CUPS refuses a document without bytes, so the job is withdrawn rather than left waiting in the queue.
    const std::optional<SpooledJob> spooled = m_cups->waitForFinalState(job.jobId(), deliveryTimeoutMs);
    QVERIFY(spooled);
    QCOMPARE(spooled->state, SpooledJob::State::Canceled);
    expectOnlyMarkerAfter(labelPrinter);
}

void TestCupsTestServer::unfinishedRawJobPrintsNothing_data()
{
    QTest::addColumn<bool>("cancelExplicitly");
    QTest::newRow("cancel()") << true;
    QTest::newRow("destroyed before finish()") << false;
}

void TestCupsTestServer::unfinishedRawJobPrintsNothing()
{
    QFETCH(bool, cancelExplicitly);
    // Kept outside the block below, because the job object is gone by the time the spooler is
    // asked about it.
    int jobId = 0;
    {
        // The block ends the job object's life. In the "destroyed before finish()" row, that alone
        // has to withdraw the job.
        platform::RawPrintJob job;
        QVERIFY2(job.open(labelPrinter, u"abgebrochen"_s), qPrintable(job.errorString()));
        QVERIFY2(job.write(bytePattern(100000)), qPrintable(job.errorString()));
        jobId = job.jobId();
        if (cancelExplicitly) {
            job.cancel();
            // A cancelled job must not report success afterwards, or a caller would take it for
            // printed.
            QVERIFY(!job.finish());
        }
    }

    const std::optional<SpooledJob> spooled = m_cups->waitForFinalState(jobId, deliveryTimeoutMs);
    QVERIFY(spooled);
    QCOMPARE(spooled->state, SpooledJob::State::Canceled);
    expectOnlyMarkerAfter(labelPrinter);
}

void TestCupsTestServer::missingPrinterFailsClearly_data()
{
    QTest::addColumn<QString>("printer");
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QString>("expectedError");
    QTest::newRow("unknown printer, PDF")
        << u"Gibt_es_nicht"_s << false << u"Drucker Gibt_es_nicht ist nicht vorhanden"_s;
    QTest::newRow("unknown printer, raw")
        << u"Gibt_es_nicht"_s << true << u"Drucker Gibt_es_nicht ist nicht vorhanden"_s;
    // libcups reads a missing name as "the default printer"; an empty setting must not print there.
    QTest::newRow("no name, PDF") << QString() << false << u"Drucker  ist nicht vorhanden"_s;
    QTest::newRow("no name, raw") << QString() << true << u"Drucker  ist nicht vorhanden"_s;
}

void TestCupsTestServer::missingPrinterFailsClearly()
{
    QFETCH(QString, printer);
    QFETCH(bool, raw);
    QFETCH(QString, expectedError);
    const QString path = writeFile(u"missing.pdf"_s, pdfDocument());
    QVERIFY(!path.isEmpty());
    // The spooler still lists jobs of earlier tests, so only the difference in number tells
    // whether this test created one.
    const qsizetype jobsBefore = m_cups->jobs().size();

    if (raw) {
        platform::RawPrintJob job;
        QVERIFY(!job.open(printer, u"Auftrag 1"_s));
        QCOMPARE(job.errorString(), expectedError);
        QCOMPARE(job.jobId(), 0);
        // After a failed open(), write() and finish() must fail too and leave the first error text
        // in place, so a caller that checks only at the end still learns the cause.
        QVERIFY(!job.write("^XA^XZ"));
        QVERIFY(!job.finish());
        QCOMPARE(job.errorString(), expectedError);
    } else {
        const platform::PrintJobResult result = platform::printPdfFile(printer, path, u"Auftrag 1"_s);
        QVERIFY(!result.ok);
        QCOMPARE(result.error, expectedError);
        QCOMPARE(result.jobId, 0);
    }
    QCOMPARE(m_cups->jobs().size(), jobsBefore);
}

void TestCupsTestServer::unreadablePdfFileCreatesNoJob()
{
    // Only the path is built; nothing is written there, so opening the file has to fail.
    const QString path = m_files.filePath(u"does-not-exist.pdf"_s);
    const qsizetype jobsBefore = m_cups->jobs().size();

    const platform::PrintJobResult result = platform::printPdfFile(labelPrinter, path, u"Auftrag 2"_s);

    QVERIFY(!result.ok);
    QCOMPARE(result.jobId, 0);
    // The message has to name the file, so that a user can tell which one is missing.
    QVERIFY2(result.error.contains(path), qPrintable(result.error));
    QCOMPARE(m_cups->jobs().size(), jobsBefore);
}

void TestCupsTestServer::jobTitleIsVisibleToTheSpooler_data()
{
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QString>("title");
    QTest::newRow("PDF, order number") << false << u"100234"_s;
    QTest::newRow("raw, order number") << true << u"100235"_s;
    // The umlaut, the sharp reading of "ü" as two UTF-8 bytes and the ampersand would show a title
    // damaged by a wrong encoding or by escaping.
    QTest::newRow("PDF, text beyond ASCII") << false << u"Bestellung 100236 für Müller & Söhne"_s;
}

void TestCupsTestServer::jobTitleIsVisibleToTheSpooler()
{
    QFETCH(bool, raw);
    QFETCH(QString, title);

    int jobId = 0;
    if (raw) {
        platform::RawPrintJob job;
        QVERIFY2(job.open(labelPrinter, title), qPrintable(job.errorString()));
        QVERIFY(job.write("^XA^FDtitle^FS^XZ"));
        QVERIFY2(job.finish(), qPrintable(job.errorString()));
        jobId = job.jobId();
    } else {
        const QString path = writeFile(u"titled.pdf"_s, pdfDocument());
        const platform::PrintJobResult result = platform::printPdfFile(labelPrinter, path, title);
        QVERIFY2(result.ok, qPrintable(result.error));
        jobId = result.jobId;
    }

    // Asked without waiting: the job and its title must be known to the spooler as soon as the
    // submission has returned.
    const std::optional<SpooledJob> spooled = m_cups->job(jobId);
    QVERIFY(spooled);
    QCOMPARE(spooled->title, title);
    // Nothing is compared here; the wait keeps this job from arriving during the next row.
    QVERIFY2(m_labels->waitForJobs(1, deliveryTimeoutMs), qPrintable(m_cups->logTail()));
}

void TestCupsTestServer::pdfSubmissionBlocksOnlyBriefly()
{
    constexpr int size = 100 * 1024;
    const QByteArray pdf = pdfDocument(size);
    QVERIFY(pdf.size() >= size);
    const QString path = writeFile(u"large.pdf"_s, pdf);
    QVERIFY(!path.isEmpty());

    constexpr int rounds = 5;
    QStringList timings;
    qint64 slowest = 0;
    // Only the submission is timed. Delivery goes on in the background and is waited for after the
    // loop.
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const platform::PrintJobResult result = platform::printPdfFile(officePrinter, path, u"Auftrag 5000"_s);
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(result.ok, qPrintable(result.error));
        timings.append(QString::number(elapsed));
        // The slowest call counts, not the average, since a single long one is enough to freeze a
        // window.
        slowest = qMax(slowest, elapsed);
    }
    qInfo("printPdfFile of %lld bytes blocked for %s ms", static_cast<long long>(pdf.size()),
          qPrintable(timings.join(u", "_s)));

    // The call runs on the window thread; seconds here would freeze the program.
    QVERIFY2(slowest < 5000, qPrintable(u"slowest call took %1 ms"_s.arg(slowest)));
    QVERIFY2(m_office->waitForJobs(rounds, deliveryTimeoutMs), qPrintable(m_cups->logTail()));
    // All five jobs carry the same bytes, so the comparison holds whatever order they arrive in,
    // but a missing, extra or damaged job fails it.
    QCOMPARE(m_office->jobs(), QList<QByteArray>(rounds, pdf));
}

void TestCupsTestServer::equivalentPrintCommand_data()
{
    QTest::addColumn<QString>("printer");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << u"Zebra"_s << u"/tmp/label.pdf"_s << u"4711"_s
                           << u"lp -d \"Zebra\" -t \"4711\" \"/tmp/label.pdf\""_s;
    QTest::newRow("spaces") << u"Buero_Laser"_s << u"/home/lager/Rechnung 12.pdf"_s << u"Rechnung 12"_s
                            << u"lp -d \"Buero_Laser\" -t \"Rechnung 12\" \"/home/lager/Rechnung 12.pdf\""_s;
    // Inside double quotes a shell still treats the double quote, $, the backtick and the
    // backslash as special, so each needs a backslash. The title Say "$HOME" becomes "Say
    // \"\$HOME\"", and a`b`\c in the path becomes a\`b\`\\c.
    QTest::newRow("characters the shell expands")
        << u"Zebra"_s << u"/tmp/a`b`\\c.pdf"_s << u"Say \"$HOME\""_s
        << u"lp -d \"Zebra\" -t \"Say \\\"\\$HOME\\\"\" \"/tmp/a\\`b\\`\\\\c.pdf\""_s;
}

void TestCupsTestServer::equivalentPrintCommand()
{
    QFETCH(QString, printer);
    QFETCH(QString, file);
    QFETCH(QString, title);
    QFETCH(QString, expected);

    const QString command = platform::equivalentPrintCommand(printer, file, title);
    QCOMPARE(command, expected);

    // A shell given the command has to see exactly the original arguments.
    QVERIFY(command.startsWith(u"lp "_s));
    QProcess shell;
    // mid(3) cuts off "lp " and printf takes its place, so nothing is printed on paper. printf
    // repeats its format for every argument and ends each with a zero byte, which no argument can
    // contain, so spaces and quotes cannot blur the borders.
    shell.start(u"/bin/sh"_s, {u"-c"_s, u"printf '%s\\0' "_s + command.mid(3)});
    QVERIFY(shell.waitForFinished(10000));
    QList<QByteArray> arguments = shell.readAllStandardOutput().split('\0');
    // The output ends in a zero byte, so split() gives an empty piece after the last argument: six
    // pieces for five arguments. It is checked and removed before the comparison.
    QCOMPARE(arguments.takeLast(), QByteArray());
    const QList<QByteArray> expectedArguments = {"-d", printer.toUtf8(), "-t", title.toUtf8(), file.toUtf8()};
    QCOMPARE(arguments, expectedArguments);
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCupsTestServer)
#include "tst_cups_test_server.moc"
