// Raw jobs through the Windows spooler calls, under Wine: Wine hands Windows printers to CUPS, so a job that
// spooler_client.exe writes with WritePrinter reaches a capture printer of the private cupsd byte for byte.
// A withdrawn job is not checked here: Wine's AbortPrinter does nothing, so under Wine such a job prints anyway.
// Queue and job states are driven on this side (cupsdisable, cupsreject, lpadmin) and checked as Wine reports them.
#include "support/test_spooler.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cups/cups.h>

using namespace Qt::StringLiterals;

namespace {

const QString LabelPrinter = u"Etiketten-Zebra"_s;
const QString OfficePrinter = u"Buero-Laser"_s;
// Set up by a test with a driver of its own and removed again.
const QString SmallLabelPrinter = u"Etiketten-Klein"_s;

// A PostScript driver whose default paper is a 100 x 150 mm label. The label's points are a hair over 100 x 150 mm,
// so that Wine, which cuts off when it turns points into tenths of a millimetre, gets 1000 x 1500.
const QByteArray SmallLabelPpd = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "MVXLABEL.PPD"
*Manufacturer: "Morvex Test"
*Product: "(Label)"
*ModelName: "Morvex Test Label"
*ShortNickName: "Morvex Test Label"
*NickName: "Morvex Test Label"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: w284h425
*PageSize w284h425/Label 100 x 150 mm: "<</PageSize[283.47 425.2]>>setpagedevice"
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: w284h425
*PageRegion w284h425/Label 100 x 150 mm: "<</PageSize[283.47 425.2]>>setpagedevice"
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: w284h425
*ImageableArea w284h425/Label 100 x 150 mm: "0 0 283.47 425.2"
*ImageableArea A4/A4: "0 0 595 842"
*DefaultPaperDimension: w284h425
*PaperDimension w284h425/Label 100 x 150 mm: "283.47 425.2"
*PaperDimension A4/A4: "595 842"
*DefaultFont: Courier
*Font Courier: Standard "(002.004S)" Standard ROM
)ppd";

// A queue as the private cupsd itself reports it.
struct CupsQueue
{
    bool found = false;
    QString state; // printer-state: 3 idle, 4 processing, 5 stopped
    QString reasons;
    QString accepting;
};

CupsQueue cupsQueue(const QString &name)
{
    CupsQueue queue;
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.toUtf8().constData(), nullptr);
    if (!dest)
        return queue;
    const auto option
        = [dest](const char *key) { return QString::fromUtf8(cupsGetOption(key, dest->num_options, dest->options)); };
    queue.found = true;
    queue.state = option("printer-state");
    queue.reasons = option("printer-state-reasons");
    queue.accepting = option("printer-is-accepting-jobs");
    cupsFreeDests(1, dest);
    return queue;
}

// Runs one of CUPS's command-line tools on the private cupsd (the environment names it). Returns why it failed,
// empty on success.
QString runCupsTool(const QString &tool, const QStringList &arguments)
{
    const QString program = QStandardPaths::findExecutable(tool, {u"/usr/sbin"_s, u"/usr/bin"_s});
    if (program.isEmpty())
        return tool + u" is missing: the tests need the Debian package \"cups-client\""_s;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return tool + u" did not finish"_s;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return u"%1 %2 failed: %3"_s.arg(tool, arguments.join(u' '), QString::fromUtf8(process.readAllStandardError()));
    return {};
}

// "KEY<TAB>VALUE" lines of spooler_client.
QMap<QString, QString> keyValues(const QString &output)
{
    QMap<QString, QString> values;
    for (QString line : output.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        values.insert(line.section(u'\t', 0, 0), line.section(u'\t', 1));
    }
    return values;
}

struct ClientRun
{
    int exitCode = -1;
    QString output;
    QString error;
};

// Wine's drive Z: is the Unix root.
QString windowsPath(const QString &unixPath)
{
    return u"Z:"_s + QString(unixPath).replace(u'/', u'\\');
}

} // namespace

class TestWineSpooler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void rawJobArrivesUnchanged_data();
    void rawJobArrivesUnchanged();
    void missingPrinterIsReported();
    void printersAndDefault();
    void readyQueue();
    void stoppedQueueLooksReady_data();
    void stoppedQueueLooksReady();
    void defaultPaperOfTheQueuesDriver();
    void missingPrinterState();
    void unknownJob();
    void jobAfterItWasPrinted();
    void jobWhileItIsOpen();
    void jobWaitingOnAStoppedQueue();
    void cleanup();

private:
    ClientRun runClient(const QStringList &arguments);
    QString writeFile(const QByteArray &bytes);
    QMap<QString, QString> clientValues(const QStringList &arguments);

    std::unique_ptr<testsupport::TestSpooler> m_spooler;
    QTemporaryDir m_dir;
    QString m_wine;
    QString m_client;
};

void TestWineSpooler::initTestCase()
{
    m_wine = qEnvironmentVariable("MORVEX_WINE_RUN");
    m_client = qEnvironmentVariable("MORVEX_SPOOLER_CLIENT");
    QVERIFY2(QFile::exists(m_wine), "MORVEX_WINE_RUN must name tests/windows/wine.sh");
    QVERIFY2(QFile::exists(m_client), "MORVEX_SPOOLER_CLIENT must name spooler_client.exe of the mingw-w64 build");
    QVERIFY(m_dir.isValid());
    // The label printer is the default one.
    m_spooler = std::make_unique<testsupport::TestSpooler>(QStringList{LabelPrinter, OfficePrinter});
    QVERIFY2(m_spooler->isReady(), qPrintable(m_spooler->errorString()));
}

void TestWineSpooler::init()
{
    m_spooler->clearJobs();
}

ClientRun TestWineSpooler::runClient(const QStringList &arguments)
{
    // The environment carries the prefix (WINEPREFIX) and the private spooler (CUPS_SERVER) to Wine.
    QProcess process;
    process.start(m_wine, QStringList{u"run"_s, m_client} + arguments);
    ClientRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.error = u"spooler_client did not finish: "_s + process.errorString();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.error = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString TestWineSpooler::writeFile(const QByteArray &bytes)
{
    static int n = 0;
    const QString path = m_dir.filePath(u"label%1.bin"_s.arg(++n));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

void TestWineSpooler::rawJobArrivesUnchanged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("blockSize");
    QByteArray everyByte;
    for (int i = 0; i < 512; ++i)
        everyByte.append(char(i % 256));
    QByteArray big(200000, Qt::Uninitialized);
    for (int i = 0; i < big.size(); ++i)
        big[i] = char((i * 7) % 256);
    QTest::newRow("ZPL label in one write") << QByteArray("^XA^FO50,50^ADN,36,20^FDMorvex^FS^XZ\r\n") << 4096;
    QTest::newRow("every byte value, zero bytes included, in writes of 100 bytes") << everyByte << 100;
    // One write of 200,000 bytes goes to WritePrinter in pieces of 64 KiB.
    QTest::newRow("several spooler pieces") << big << big.size();
}

void TestWineSpooler::rawJobArrivesUnchanged()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, blockSize);
    const QString file = writeFile(bytes);
    QVERIFY(!file.isEmpty());
    const ClientRun run
        = runClient({u"print"_s, LabelPrinter, u"Etikett 4711"_s, windowsPath(file), QString::number(blockSize)});
    QVERIFY2(run.exitCode == 0, qPrintable(u"exit code %1: %2"_s.arg(run.exitCode).arg(run.error)));
    QVERIFY(run.output.startsWith(u"job "_s));

    testsupport::CapturePrinter *label = m_spooler->printer(LabelPrinter);
    QVERIFY2(label->waitForJobs(1, 60000), qPrintable(m_spooler->cups().logTail()));
    const QList<QByteArray> received = label->takeJobs();
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.first(), bytes);
    QVERIFY(m_spooler->printer(OfficePrinter)->jobs().isEmpty());
    // The document name of the job is its title in the spooler.
    QCOMPARE(m_spooler->cups().jobs().last().title, u"Etikett 4711"_s);
}

void TestWineSpooler::missingPrinterIsReported()
{
    const QString file = writeFile("^XA^XZ");
    const qsizetype jobsBefore = m_spooler->cups().jobs().size();
    const ClientRun run = runClient({u"print"_s, u"Gibtsnicht"_s, u"Etikett 4711"_s, windowsPath(file), u"4096"_s});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.error.contains(u"Drucker Gibtsnicht ist nicht vorhanden"_s), qPrintable(run.error));
    QCOMPARE(m_spooler->cups().jobs().size(), jobsBefore);
}

void TestWineSpooler::printersAndDefault()
{
    const ClientRun run = runClient({u"printers"_s});
    QVERIFY2(run.exitCode == 0, qPrintable(run.error));
    QStringList printers;
    QString defaultPrinter;
    for (const QString &line : run.output.split(u'\n', Qt::SkipEmptyParts)) {
        const QString value = line.section(u'\t', 1).trimmed();
        if (line.startsWith(u"printer\t"_s))
            printers << value;
        else if (line.startsWith(u"default\t"_s))
            defaultPrinter = value;
    }
    printers.sort();
    QCOMPARE(printers, QStringList({OfficePrinter, LabelPrinter}));
    QCOMPARE(defaultPrinter, LabelPrinter);
}

QMap<QString, QString> TestWineSpooler::clientValues(const QStringList &arguments)
{
    const ClientRun run = runClient(arguments);
    if (run.exitCode != 0) {
        qWarning("spooler_client %s: exit code %d: %s", qPrintable(arguments.join(u' ')), run.exitCode,
                 qPrintable(run.error));
        return {};
    }
    return keyValues(run.output);
}

void TestWineSpooler::cleanup()
{
    // A queue a test stopped is started again, also when that test failed half-way.
    for (const QString &printer : {LabelPrinter, OfficePrinter}) {
        QCOMPARE(runCupsTool(u"cupsenable"_s, {printer}), QString());
        QCOMPARE(runCupsTool(u"cupsaccept"_s, {printer}), QString());
    }
    if (cupsQueue(SmallLabelPrinter).found)
        QCOMPARE(runCupsTool(u"lpadmin"_s, {u"-x"_s, SmallLabelPrinter}), QString());
}

void TestWineSpooler::readyQueue()
{
    const QMap<QString, QString> queue = clientValues({u"queue"_s, LabelPrinter});
    QCOMPARE(queue.value(u"answered"_s), u"1"_s);
    QCOMPARE(queue.value(u"exists"_s), u"1"_s);
    QCOMPARE(queue.value(u"state"_s), u"idle"_s);
    QCOMPARE(queue.value(u"accepting"_s), u"1"_s);
    QCOMPARE(queue.value(u"reasons"_s), QString());
    QCOMPARE(queue.value(u"error"_s), QString());
    // A queue without a driver of its own gets Wine's generic PostScript driver, whose default paper is A4 at
    // 595 x 842 pt, which Wine turns into 209.9 x 297 mm.
    QCOMPARE(queue.value(u"media"_s), u"custom_209.9x297mm_209.9x297mm"_s);
}

void TestWineSpooler::stoppedQueueLooksReady_data()
{
    QTest::addColumn<QStringList>("disable");
    QTest::addColumn<QStringList>("reject");
    QTest::addColumn<QString>("cupsState");
    QTest::addColumn<QString>("cupsReasons");
    QTest::addColumn<QString>("cupsAccepting");
    QTest::newRow("disabled with a reason")
        << QStringList{u"-r"_s, u"Papier fehlt"_s, LabelPrinter} << QStringList() << u"5"_s << u"paused"_s << u"true"_s;
    QTest::newRow("rejecting jobs") << QStringList() << QStringList{u"-r"_s, u"Wartung"_s, LabelPrinter} << u"3"_s
                                    << u"none"_s << u"false"_s;
    QTest::newRow("disabled and rejecting")
        << QStringList{LabelPrinter} << QStringList{LabelPrinter} << u"5"_s << u"paused"_s << u"false"_s;
}

void TestWineSpooler::stoppedQueueLooksReady()
{
    QFETCH(QStringList, disable);
    QFETCH(QStringList, reject);
    QFETCH(QString, cupsState);
    QFETCH(QString, cupsReasons);
    QFETCH(QString, cupsAccepting);
    if (!disable.isEmpty())
        QCOMPARE(runCupsTool(u"cupsdisable"_s, disable), QString());
    if (!reject.isEmpty())
        QCOMPARE(runCupsTool(u"cupsreject"_s, reject), QString());
    const CupsQueue before = cupsQueue(LabelPrinter);
    QVERIFY(before.found);
    QCOMPARE(before.state, cupsState);
    QCOMPARE(before.reasons, cupsReasons);
    QCOMPARE(before.accepting, cupsAccepting);

    // Wine reports no status bits for its CUPS queues: a stopped queue looks idle and accepting.
    const QMap<QString, QString> queue = clientValues({u"queue"_s, LabelPrinter});
    QCOMPARE(queue.value(u"answered"_s), u"1"_s);
    QCOMPARE(queue.value(u"exists"_s), u"1"_s);
    QCOMPARE(queue.value(u"state"_s), u"idle"_s);
    QCOMPARE(queue.value(u"accepting"_s), u"1"_s);
    QCOMPARE(queue.value(u"reasons"_s), QString());

    // The state held throughout.
    const CupsQueue after = cupsQueue(LabelPrinter);
    QCOMPARE(after.state, cupsState);
    QCOMPARE(after.reasons, cupsReasons);
    QCOMPARE(after.accepting, cupsAccepting);
}

void TestWineSpooler::defaultPaperOfTheQueuesDriver()
{
    const QString ppd = m_dir.filePath(u"label.ppd"_s);
    QFile file(ppd);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(SmallLabelPpd) == SmallLabelPpd.size());
    file.close();
    const QString device = u"socket://127.0.0.1:%1"_s.arg(m_spooler->printer(OfficePrinter)->port());
    QCOMPARE(runCupsTool(u"lpadmin"_s, {u"-p"_s, SmallLabelPrinter, u"-v"_s, device, u"-P"_s, ppd, u"-E"_s}),
             QString());

    // Wine takes the new queue, with its driver, into its printers when the next program starts.
    const QMap<QString, QString> queue = clientValues({u"queue"_s, SmallLabelPrinter});
    QCOMPARE(queue.value(u"exists"_s), u"1"_s);
    QCOMPARE(queue.value(u"media"_s), u"custom_100x150mm_100x150mm"_s);

    // The papers the driver offers, as DeviceCapabilitiesW lists them.
    const ClientRun papers = runClient({u"papers"_s, SmallLabelPrinter});
    QVERIFY2(papers.exitCode == 0, qPrintable(papers.error));
    QStringList sizes;
    for (const QString &line : papers.output.split(u'\n', Qt::SkipEmptyParts))
        sizes << line.trimmed().section(u'\t', 2).replace(u'\t', u'x');
    sizes.sort();
    QCOMPARE(sizes, QStringList({u"1000x1500"_s, u"2099x2970"_s}));

    // Removed on this side, the queue is gone for Wine's next program too.
    QCOMPARE(runCupsTool(u"lpadmin"_s, {u"-x"_s, SmallLabelPrinter}), QString());
    const QMap<QString, QString> removed = clientValues({u"queue"_s, SmallLabelPrinter});
    QCOMPARE(removed.value(u"answered"_s), u"1"_s);
    QCOMPARE(removed.value(u"exists"_s), u"0"_s);
    QCOMPARE(removed.value(u"error"_s), u"Drucker %1 ist nicht vorhanden"_s.arg(SmallLabelPrinter));
}

void TestWineSpooler::missingPrinterState()
{
    const QMap<QString, QString> queue = clientValues({u"queue"_s, u"Gibtsnicht"_s});
    QCOMPARE(queue.value(u"answered"_s), u"1"_s);
    QCOMPARE(queue.value(u"exists"_s), u"0"_s);
    QCOMPARE(queue.value(u"error"_s), u"Drucker Gibtsnicht ist nicht vorhanden"_s);
    const QMap<QString, QString> job = clientValues({u"job"_s, u"Gibtsnicht"_s, u"1"_s});
    QCOMPARE(job.value(u"answered"_s), u"1"_s);
    QCOMPARE(job.value(u"exists"_s), u"0"_s);
    QCOMPARE(job.value(u"error"_s), u"Drucker Gibtsnicht ist nicht vorhanden"_s);
}

void TestWineSpooler::unknownJob()
{
    const QMap<QString, QString> job = clientValues({u"job"_s, LabelPrinter, u"987654"_s});
    QCOMPARE(job.value(u"answered"_s), u"1"_s);
    QCOMPARE(job.value(u"exists"_s), u"0"_s);
    QCOMPARE(job.value(u"error"_s), QString());
}

void TestWineSpooler::jobAfterItWasPrinted()
{
    const QByteArray bytes("^XA^FO50,50^FDnachgefragt^FS^XZ");
    const QString file = writeFile(bytes);
    const ClientRun run = runClient({u"print"_s, LabelPrinter, u"Etikett 4712"_s, windowsPath(file), u"4096"_s});
    QVERIFY2(run.exitCode == 0, qPrintable(run.error));
    const QString jobId = run.output.trimmed().section(u' ', 1);
    QVERIFY(!jobId.isEmpty());
    QVERIFY2(m_spooler->printer(LabelPrinter)->waitForJobs(1, 60000), qPrintable(m_spooler->cups().logTail()));
    QCOMPARE(m_spooler->printer(LabelPrinter)->takeJobs(), QList<QByteArray>{bytes});

    // Wine keeps its jobs in the process that wrote them and forgets each once it went to CUPS: another program
    // asking for the job's number hears of no such job.
    const QMap<QString, QString> job = clientValues({u"job"_s, LabelPrinter, jobId});
    QCOMPARE(job.value(u"answered"_s), u"1"_s);
    QCOMPARE(job.value(u"exists"_s), u"0"_s);
    QCOMPARE(job.value(u"error"_s), QString());
}

void TestWineSpooler::jobWhileItIsOpen()
{
    const QByteArray bytes("^XA^FO50,50^FDverfolgt^FS^XZ");
    const QString file = writeFile(bytes);
    const QMap<QString, QString> job = clientValues({u"follow"_s, LabelPrinter, u"Etikett 4713"_s, windowsPath(file)});
    // While the job is open Wine knows it, with no status bits at all: pending.
    QCOMPARE(job.value(u"open.answered"_s), u"1"_s);
    QCOMPARE(job.value(u"open.exists"_s), u"1"_s);
    QCOMPARE(job.value(u"open.state"_s), u"pending"_s);
    QCOMPARE(job.value(u"open.reasons"_s), QString());
    QCOMPARE(job.value(u"open.error"_s), QString());
    // Once finished it went to CUPS, and Wine no longer has it, even in the same program.
    QCOMPARE(job.value(u"printed.answered"_s), u"1"_s);
    QCOMPARE(job.value(u"printed.exists"_s), u"0"_s);
    QCOMPARE(job.value(u"printed.error"_s), QString());
    QVERIFY(job.value(u"job"_s).toInt() > 0);

    QVERIFY2(m_spooler->printer(LabelPrinter)->waitForJobs(1, 60000), qPrintable(m_spooler->cups().logTail()));
    QCOMPARE(m_spooler->printer(LabelPrinter)->takeJobs(), QList<QByteArray>{bytes});
    QCOMPARE(m_spooler->cups().jobs().last().title, u"Etikett 4713"_s);
}

void TestWineSpooler::jobWaitingOnAStoppedQueue()
{
    QCOMPARE(runCupsTool(u"cupsdisable"_s, {u"-r"_s, u"Papier fehlt"_s, LabelPrinter}), QString());
    const QByteArray bytes("^XA^FO50,50^FDwartet^FS^XZ");
    const QString file = writeFile(bytes);
    const ClientRun run = runClient({u"print"_s, LabelPrinter, u"Etikett 4714"_s, windowsPath(file), u"4096"_s});
    QVERIFY2(run.exitCode == 0, qPrintable(run.error));
    const QString jobId = run.output.trimmed().section(u' ', 1);
    const QList<testsupport::SpooledJob> jobs = m_spooler->cups().jobs();
    QVERIFY(!jobs.isEmpty());
    const testsupport::SpooledJob waiting = jobs.last();
    QCOMPARE(waiting.title, u"Etikett 4714"_s);
    QCOMPARE(waiting.state, testsupport::SpooledJob::State::Pending);

    // Neither the stopped queue nor the job waiting in it shows under Wine.
    const QMap<QString, QString> queue = clientValues({u"queue"_s, LabelPrinter});
    QCOMPARE(queue.value(u"state"_s), u"idle"_s);
    QCOMPARE(queue.value(u"reasons"_s), QString());
    for (const QString &id : {jobId, QString::number(waiting.id)}) {
        const QMap<QString, QString> job = clientValues({u"job"_s, LabelPrinter, id});
        QCOMPARE(job.value(u"answered"_s), u"1"_s);
        QCOMPARE(job.value(u"exists"_s), u"0"_s);
    }
    const std::optional<testsupport::SpooledJob> stillWaiting = m_spooler->cups().job(waiting.id);
    QVERIFY(stillWaiting);
    QCOMPARE(stillWaiting->state, testsupport::SpooledJob::State::Pending);

    // Started again, the queue prints the job that waited.
    QCOMPARE(runCupsTool(u"cupsenable"_s, {LabelPrinter}), QString());
    QVERIFY2(m_spooler->printer(LabelPrinter)->waitForJobs(1, 60000), qPrintable(m_spooler->cups().logTail()));
    QCOMPARE(m_spooler->printer(LabelPrinter)->takeJobs(), QList<QByteArray>{bytes});
}

QTEST_GUILESS_MAIN(TestWineSpooler)
#include "tst_wine_spooler.moc"
