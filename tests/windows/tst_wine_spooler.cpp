// Raw jobs through the Windows spooler calls, under Wine: Wine hands Windows printers to CUPS, so a job that
// spooler_client.exe writes with WritePrinter reaches a capture printer of the private cupsd byte for byte.
// A withdrawn job is not checked here: Wine's AbortPrinter does nothing, so under Wine such a job prints anyway.
#include "support/test_spooler.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString LabelPrinter = u"Etiketten-Zebra"_s;
const QString OfficePrinter = u"Buero-Laser"_s;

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

private:
    ClientRun runClient(const QStringList &arguments);
    QString writeFile(const QByteArray &bytes);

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

QTEST_GUILESS_MAIN(TestWineSpooler)
#include "tst_wine_spooler.moc"
