// The real executable with --demo, as a newcomer starts it: documents arrive, land in the demo folder's document
// folders and come out of the demo's printers, the title says Demo, nothing is written outside the demo folder, and
// SIGTERM ends the program cleanly together with its private spooler. The label printer's scripted stop is said and
// its recovery; a run killed between storing a document and handing it to the spooler prints it at the next start.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// From the test's CMakeLists.txt.
const QString kExecutable = QString::fromUtf8(MORVEX_EXECUTABLE);

// Everything the demo brings within a minute, as "folder/pattern" -> least number of files.
const QList<QPair<QString, int>> kExpectedFiles = {
    {u"Rechnungen/*.pdf"_s, 2},
    {u"Versandlabel/*.pdf"_s, 1}, // DHL
    {u"Versandlabel/*.txt"_s, 1}, // GLS label data
    {u"Gutschriften/*.pdf"_s, 1},
    {u"Lieferscheine/ls-*.pdf"_s, 1}, // over the tunnel
    {u"Etiketten/ettik*.pdf"_s, 1},   // over the tunnel
    {u"Drucker/Demo-Dokumente-*.pdf"_s, 3},
    {u"Drucker/Demo-Versandlabel-*.pdf"_s, 1},
    {u"Drucker/Demo-GLS-*.prn"_s, 1},
    {u"Drucker/Demo-Etiketten-*.pdf"_s, 1},
};

QStringList filesMatching(const QString &folder, const QString &pattern)
{
    const QFileInfo where(folder + u'/' + pattern);
    QStringList paths;
    const QDir dir(where.path());
    for (const QString &name : dir.entryList({where.fileName()}, QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString missingFiles(const QString &folder)
{
    QStringList missing;
    for (const auto &[pattern, least] : kExpectedFiles) {
        const qsizetype found = filesMatching(folder, pattern).size();
        if (found < least)
            missing << u"%1 (%2 of %3)"_s.arg(pattern).arg(found).arg(least);
    }
    return missing.join(u", "_s);
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Text of a PDF as Ghostscript reads it; empty when Ghostscript is missing or fails.
QString pdfText(const QString &path)
{
    QProcess gs;
    gs.start(u"gs"_s, {u"-q"_s, u"-dNOPAUSE"_s, u"-dBATCH"_s, u"-sDEVICE=txtwrite"_s, u"-sOutputFile=-"_s, path});
    if (!gs.waitForFinished(60000))
        return {};
    // txtwrite separates words by tabs and lines by CR LF.
    return QString::fromUtf8(gs.readAllStandardOutput()).simplified();
}

// Files of the demo's printers that hold exactly `bytes`.
int printedCopies(const QString &demo, const QByteArray &bytes)
{
    int copies = 0;
    for (const QString &path : filesMatching(demo, u"Drucker/*.pdf"_s))
        copies += readAll(path) == bytes ? 1 : 0;
    return copies;
}

// A document the running demo recorded in its print journal and has not handed to the spooler yet; empty when there
// is none now.
QString documentWaitingForTheSpooler(const QString &journal)
{
    const QString name = u"demo-journal-reader"_s;
    QString file;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(journal);
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"_s);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(u"SELECT file FROM jobs WHERE state = 'waiting' AND job_id = 0 AND file LIKE '%.pdf' "
                           "ORDER BY row LIMIT 1"_s)
                && query.next())
                file = query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return file;
}

} // namespace

class TestDemo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void dayAtThePackingTable();
    void refusesAFolderThatIsNotADemoFolder();
    void killedBeforeTheHandoverPrintsOnceAtTheNextStart();
    void helpAndVersionWithoutADisplay_data();
    void helpAndVersionWithoutADisplay();
    void startsWithoutTheLibrariesItOpensLater();

private:
    void startDemo(const QStringList &extraArguments = {});
    QString output() const { return QString::fromUtf8(m_output); }

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
};

void TestDemo::init()
{
    QVERIFY2(QFileInfo(kExecutable).isExecutable(), qPrintable(kExecutable));
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    QVERIFY(QDir(m_home->path()).mkpath(u"runtime"_s));
    QVERIFY(::chmod(QFile::encodeName(m_home->filePath(u"runtime"_s)).constData(), 0700) == 0);
    m_output.clear();
}

void TestDemo::cleanup()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(10000);
    }
    m_process.reset();
    m_home.reset();
}

void TestDemo::startDemo(const QStringList &extraArguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, m_home->path());
    environment.insert(u"XDG_DATA_HOME"_s, m_home->filePath(u"data"_s));
    environment.insert(u"XDG_CONFIG_HOME"_s, m_home->filePath(u"config"_s));
    environment.insert(u"XDG_RUNTIME_DIR"_s, m_home->filePath(u"runtime"_s));
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    for (const QString &name : {u"CUPS_SERVER"_s, u"CUPS_SERVERROOT"_s, u"LPDEST"_s, u"PRINTER"_s})
        environment.remove(name);
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_process.get(), &QProcess::readyRead, this, [this] { m_output += m_process->readAll(); });
    // The shortest pace the demo offers for tests; the program's own waits are those of production.
    m_process->start(kExecutable, QStringList{u"--demo"_s, u"--demo-interval"_s, u"2"_s} + extraArguments);
    QVERIFY2(m_process->waitForStarted(10000), qPrintable(m_process->errorString()));
}

void TestDemo::dayAtThePackingTable()
{
    const QString programDir = QFileInfo(kExecutable).absolutePath();
    const QStringList programDirBefore = entries(programDir);
    const QString demo = m_home->filePath(u"data/morvex-connector/demo"_s);

    startDemo();
    QTRY_VERIFY2_WITH_TIMEOUT(missingFiles(demo).isEmpty() || m_process->state() == QProcess::NotRunning,
                              qPrintable(u"missing: "_s + missingFiles(demo) + u"\n"_s + output()), 60000);
    QVERIFY2(m_process->state() == QProcess::Running, qPrintable(output()));

    // Every stored document and every printed one is a whole PDF; the GLS printer got label data.
    QSet<QByteArray> stored;
    for (const QString &pattern : {u"Rechnungen/*.pdf"_s, u"Versandlabel/*.pdf"_s, u"Gutschriften/*.pdf"_s,
                                   u"Lieferscheine/*.pdf"_s, u"Etiketten/*.pdf"_s}) {
        for (const QString &path : filesMatching(demo, pattern)) {
            const QByteArray bytes = readAll(path);
            QVERIFY2(bytes.startsWith("%PDF-") && bytes.trimmed().endsWith("%%EOF"), qPrintable(path));
            stored.insert(bytes);
        }
    }
    for (const QString &path : filesMatching(demo, u"Drucker/*.pdf"_s)) {
        const QByteArray bytes = readAll(path);
        QVERIFY2(bytes.startsWith("%PDF-"), qPrintable(path));
        // The printers received the documents unchanged.
        QVERIFY2(stored.contains(bytes), qPrintable(path + u" is none of the stored documents"_s));
    }
    for (const QString &path : filesMatching(demo, u"Drucker/Demo-GLS-*.prn"_s)) {
        const QByteArray bytes = readAll(path);
        QVERIFY2(bytes.startsWith("^XA") && bytes.trimmed().endsWith("^XZ"), qPrintable(path));
        QVERIFY(filesMatching(demo, u"Versandlabel/*.txt"_s).size() >= 1);
    }
    // Readable documents: the bill names itself.
    const QString bill = filesMatching(demo, u"Rechnungen/*.pdf"_s).first();
    const QString text = pdfText(bill);
    QVERIFY2(!text.isEmpty(), "Ghostscript (gs, Debian package \"ghostscript\") reads no text from the bill");
    QVERIFY2(text.contains(u"Rechnung "_s + QFileInfo(bill).completeBaseName()), qPrintable(text));

    // The title says Demo; the settings name the demo's printers.
    const QStringList logs = filesMatching(demo, u"Logs/*.log"_s);
    QCOMPARE(logs.size(), 1);
    const QString log = QString::fromLocal8Bit(readAll(logs.first()));
    static const QRegularExpression title(u"Demo: Fenster \"Morvex Connector [^\"]*\\(Demo\\)\""_s);
    QVERIFY2(title.match(log).hasMatch(), qPrintable(log.left(3000)));
    QVERIFY(log.contains(u"Kommando wird verarbeitet: LAB="_s) || output().contains(u"LAB="_s));
    const QByteArray ini = readAll(demo + u"/MORVEX.ini"_s);
    QVERIFY2(ini.contains("Rechnungsdrucker=Demo-Dokumente"), ini.constData());
    QVERIFY2(!ini.contains("Passwort=demo"), "the password is stored protected");
    static const QRegularExpression spoolerLine(u"privater Druckdienst in ([^)]+)\\)"_s);
    const QString spooler = spoolerLine.match(log).captured(1);
    QVERIFY2(!spooler.isEmpty() && QFileInfo(spooler).isDir(), qPrintable(log.left(2000)));

    // The label printer runs out of labels once (after six intervals, for four): said once with its reason, and its
    // recovery.
    const auto logText = [&] { return QString::fromLocal8Bit(readAll(logs.first())); };
    QTRY_VERIFY2_WITH_TIMEOUT(logText().contains(u"Drucker Demo-Versandlabel druckt wieder."_s),
                              qPrintable(logText().right(3000)), 60000);
    QCOMPARE(logText().count(u"Drucker Demo-Versandlabel ist angehalten: keine Etiketten eingelegt"_s), 1);
    QVERIFY(QFileInfo::exists(demo + u"/Druckjournal.sqlite"_s));

    // SIGTERM: the window closes as by the user, the private spooler ends with the program.
    m_process->terminate();
    QVERIFY2(m_process->waitForFinished(30000), qPrintable(output()));
    QCOMPARE(m_process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_process->exitCode(), 0);
    QVERIFY2(!QFileInfo::exists(spooler), qPrintable(spooler));
    const QString closingLog = QString::fromLocal8Bit(readAll(logs.first()));
    QVERIFY(closingLog.contains(u"Signal 15: Das Programm wird beendet."_s));
    QVERIFY(closingLog.contains(u"FormClose: Morvex Tool wurde vom Benutzer beendet"_s));

    // Nothing outside the demo folder: not beside the executable, not in the data folder (except the user's
    // password key, which every run of the program shares).
    QCOMPARE(entries(programDir), programDirBefore);
    for (const QString &entry : entries(m_home->filePath(u"data/morvex-connector"_s)))
        QVERIFY2(entry == "demo"_L1 || entry == "password.key"_L1, qPrintable(entry));
}

void TestDemo::killedBeforeTheHandoverPrintsOnceAtTheNextStart()
{
    const QString demo = m_home->filePath(u"data/morvex-connector/demo"_s);
    // Five seconds between storing each document and handing it over: the program is killed in between.
    startDemo({u"--demo-print-delay"_s, u"5"_s});
    QString waiting;
    QTRY_VERIFY2_WITH_TIMEOUT(!(waiting = documentWaitingForTheSpooler(demo + u"/Druckjournal.sqlite"_s)).isEmpty()
                                  || m_process->state() == QProcess::NotRunning,
                              qPrintable(output()), 60000);
    QVERIFY2(m_process->state() == QProcess::Running, qPrintable(output()));
    m_process->kill();
    QVERIFY(m_process->waitForFinished(10000));
    const QByteArray document = readAll(waiting);
    QVERIFY2(document.startsWith("%PDF-"), qPrintable(waiting));
    QCOMPARE(printedCopies(demo, document), 0);

    startDemo();
    const QString line = QFileInfo(waiting).fileName() + u" wird erneut an Drucker "_s;
    QTRY_VERIFY2_WITH_TIMEOUT(printedCopies(demo, document) >= 1 || m_process->state() == QProcess::NotRunning,
                              qPrintable(output()), 60000);
    QTest::qWait(3000);
    QCOMPARE(printedCopies(demo, document), 1);
    const QStringList logs = filesMatching(demo, u"Logs/*.log"_s);
    QCOMPARE(logs.size(), 1);
    const QString log = QString::fromLocal8Bit(readAll(logs.first()));
    QVERIFY2(log.contains(line) && log.contains(u"(beim letzten Lauf nie an den Druckdienst übergeben)."_s),
             qPrintable(log.right(3000)));
}

void TestDemo::helpAndVersionWithoutADisplay_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("said");
    QTest::newRow("help") << u"--help"_s << u"--program-folder <DIR>"_s;
    QTest::newRow("version") << u"--version"_s << u"Morvex Connector "_s;
}

void TestDemo::helpAndVersionWithoutADisplay()
{
    QFETCH(QString, argument);
    QFETCH(QString, said);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
        environment.remove(name);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(kExecutable, {argument});
    QVERIFY(process.waitForFinished(30000));
    const QString out = QString::fromUtf8(process.readAll());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(out.contains(said), qPrintable(out));
}

void TestDemo::refusesAFolderThatIsNotADemoFolder()
{
    const QString real = m_home->filePath(u"real"_s);
    QVERIFY(QDir().mkpath(real));
    const QByteArray settings = "[Zugangsdaten]\r\nInstanzname=echt\r\n";
    QFile file(real + u"/MORVEX.ini"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(settings);
    file.close();

    startDemo({u"--program-folder"_s, real});
    QVERIFY2(m_process->waitForFinished(30000), qPrintable(output()));
    QCOMPARE(m_process->exitCode(), 1);
    QVERIFY2(output().contains(u"kein Demo-Ordner"_s), qPrintable(output()));
    QCOMPARE(readAll(real + u"/MORVEX.ini"_s), settings);
    QCOMPARE(entries(real), QStringList{u"MORVEX.ini"_s});
}

// libcurl, OpenSSL and libcups are opened once the window shows, and their many libraries with them: the executable
// must not name them, or its start waits for them again. The day at the packing table above runs the
// executable through both.
void TestDemo::startsWithoutTheLibrariesItOpensLater()
{
    QProcess readelf;
    readelf.start(u"readelf"_s, {u"--dynamic"_s, kExecutable});
    QVERIFY2(readelf.waitForFinished(30000) && readelf.exitCode() == 0,
             "readelf (Debian package \"binutils\") cannot read the executable");
    const QByteArray dynamic = readelf.readAllStandardOutput();
    QVERIFY2(dynamic.contains("(NEEDED)") && dynamic.contains("libQt6Widgets.so.6"), dynamic.constData());
    for (const char *late : {"libcurl.so", "libcups.so", "libssl.so", "libcrypto.so"})
        QVERIFY2(!dynamic.contains(late), qPrintable(u"the executable links "_s + QString::fromLatin1(late)));
}

QTEST_GUILESS_MAIN(TestDemo)
#include "tst_demo.moc"
