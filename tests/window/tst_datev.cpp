// The DATEV page: export runs against the stand-in back office into a real export folder.
#include "window_fixture.h"

#include "base/clock.h"
#include "services/settings_file.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStorageInfo>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

Q_DECLARE_METATYPE(testsupport::ScriptedResponse)

namespace {

// The list and the batches come from the same route; a request for a batch is told apart by its
// downloadfile item.
const QString kRoute = u"bhk_list_ar"_s;
// Returned by stored() for an absent key, so that an absent key and an empty value look different.
const QString kMissing = u"(missing)"_s;

// The batch name is part of the content, so a ZIP placed under the wrong name fails the
// comparison. For 02.12.2026 the size is 4 + 10 + 5000 = 5014 bytes.
QByteArray zipOf(const QString &batch)
{
    return QByteArray("PK\x03\x04", 4) + batch.toUtf8() + QByteArray(5000, 'z');
}

// A file that cannot be opened reads as empty, so comparing with expected content also covers a
// missing file.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the stand-in serves for the batches; set by the test thread, read by the server thread.
struct Batches
{
    // Guards both fields below; serve() and the route handler each hold it for as long as they use
    // them.
    QMutex mutex;
    QByteArray list;
    QMap<QString, ScriptedResponse> special; // batches answered otherwise than with their ZIP
};

} // namespace

class TestDatev : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void timeRule_data();
    void timeRule();
    void batchesOldestFirstIntoExportFolder();
    void unsafeBatchNameRefused();
    void customPeriodInBothAddresses();
    void reversedPeriodRequestsNothing();
    void brokenLengthStopsAtThatBatch_data();
    void brokenLengthStopsAtThatBatch();
    void existingZipLeftUntouched();
    void unrecordedProgressEndsRun();
    void apiErrorFetchesNothing();
    void failedListRequestEndsRun();
    void secondRunRefusedWhileOneRuns();
    void timerRunsOnlyWhenActive();
    void boxesKeptInStepAndStored();
    void customFieldsMadeAndRemoved();
    void firstDateEntry();
    void exportFolderChosenOrMissing();

private:
    TMORVEX *start(const QByteArray &datevSection);
    void serve(const QByteArray &list, QMap<QString, ScriptedResponse> special = {});
    QStringList fetchedBatches() const;
    QString stored(const QString &key) const;
    QStringList pane() const;
    void fetch();

    std::unique_ptr<testsupport::StandInBackOffice> m_office;
    std::unique_ptr<WindowFixture> m_fixture;
    std::unique_ptr<QTemporaryDir> m_export;
    // Shared with the route handler, which keeps its own reference and so does not depend on this
    // object's lifetime.
    std::shared_ptr<Batches> m_batches = std::make_shared<Batches>();
    // What the program takes for the current time. A test may change it at any point, since the
    // override reads it anew on each call.
    QDateTime m_now;
};

void TestDatev::initTestCase()
{
    m_office = std::make_unique<testsupport::StandInBackOffice>();
    QVERIFY(m_office->isRunning());
    m_office->installAsApplicationProxy();
    // The lambda captures this object, so the override must not be used after the object is gone.
    Clock::setNowOverride([this] { return m_now; });
}

void TestDatev::init()
{
    // Ten o'clock lies after the 03:00 limit checked in timeRule(), so ordinary runs are let
    // through.
    m_now = QDateTime(QDate(2026, 12, 15), QTime(10, 0));
    m_office->clearScripts();
    m_office->clearRequests();
    // Newest first, so that the order of the downloads shows whether the run turns the list round.
    serve("03.12.2026\r\n02.12.2026\r\n01.12.2026\r\n");
    const std::shared_ptr<Batches> batches = m_batches;
    m_office->setHandler(kRoute, [batches](const RecordedRequest &request) {
        const QMutexLocker lock(&batches->mutex);
        const QString batch = request.query.queryItemValue(u"downloadfile"_s);
        // Without a downloadfile item the request is for the list itself.
        if (batch.isEmpty())
            return answer(batches->list);
        // An entry in special wins; any other name gets a ZIP made from that name, even one that
        // is not in the list.
        return batches->special.value(batch, answer(zipOf(batch)));
    });
    // Replacing the pointer deletes the previous test's folder with its files. The window that
    // used it is already gone, because cleanup() has reset the fixture.
    m_export = std::make_unique<QTemporaryDir>();
    m_fixture = std::make_unique<WindowFixture>();
}

void TestDatev::cleanup()
{
    m_fixture.reset();
}

// Replaces the whole set: without a second argument, special answers from an earlier call are
// dropped as well. Takes effect for the next request, also while the window is running.
void TestDatev::serve(const QByteArray &list, QMap<QString, ScriptedResponse> special)
{
    const QMutexLocker lock(&m_batches->mutex);
    m_batches->list = list;
    m_batches->special = std::move(special);
}

// The given lines are appended to the [DATEV] section after dir. Tests that need the section or
// the folder to be missing write the settings themselves.
TMORVEX *TestDatev::start(const QByteArray &datevSection)
{
    m_fixture->writeAccessIni("[DATEV]\r\ndir=" + m_export->path().toUtf8() + "\r\n" + datevSection);
    TMORVEX *w = m_fixture->start();
    m_office->clearRequests();
    return w;
}

// The click returns when the run has ended, so callers check results straight away. Events are
// still handled during the run, which the tests with single-shot timers rely on. A disabled button
// ignores the click.
void TestDatev::fetch()
{
    m_fixture->control<QPushButton>("Button4")->click();
}

// Names in the order they were requested, including batches whose download failed; list requests
// are left out.
QStringList TestDatev::fetchedBatches() const
{
    QStringList names;
    for (const RecordedRequest &request : m_office->requests(kRoute)) {
        if (request.query.hasQueryItem(u"downloadfile"_s))
            names << request.query.queryItemValue(u"downloadfile"_s);
    }
    return names;
}

// Opens the settings file again on each call, so the result is what the window has written to
// disk.
QString TestDatev::stored(const QString &key) const
{
    return IniFile(m_fixture->folder() + u"/MORVEX.ini"_s).readString(u"DATEV"_s, key, kMissing);
}

// An empty pane still gives one empty line, so last() can be called on the result.
QStringList TestDatev::pane() const
{
    return m_fixture->control<QPlainTextEdit>("DLogger")->toPlainText().split(u'\n');
}

// The limit is inclusive: 02:59:59 is refused, 03:00:00 runs. A forced run at 02:00 fetches the
// batches but leaves last_run as it was, unlike the one at 03:00.
void TestDatev::timeRule_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<QString>("lastRun");
    QTest::newRow("02:59") << QTime(2, 59, 59) << false << false << u"00.00.0000"_s;
    QTest::newRow("03:00") << QTime(3, 0) << false << true << u"15.12.2026"_s;
    QTest::newRow("force at 02:00") << QTime(2, 0) << true << true << u"00.00.0000"_s;
}

void TestDatev::timeRule()
{
    QFETCH(QTime, time);
    QFETCH(bool, force);
    QFETCH(bool, runs);
    QFETCH(QString, lastRun);
    m_now = QDateTime(QDate(2026, 12, 15), time);
    start("last_date=30.11.2026\r\nlast_run=00.00.0000\r\nforce=" + QByteArray(force ? "1" : "0") + "\r\n");
    fetch();
    const QString refusal = u" DATEV Buchungsstapel kann erst nach 03 Uhr verarbeitet werden."_s;
    // Four requests make a full run: the list and its three batches. A refused run does not even
    // ask for the list.
    QCOMPARE(m_office->requests(kRoute).size(), runs ? 4 : 0);
    QCOMPARE(pane().contains(u'[' + time.toString(u"hh:mm:ss"_s) + u']' + refusal), !runs);
    QCOMPARE(m_fixture->logFileLines().contains(u"download_datev: ["_s + time.toString(u"hh:mm:ss"_s) + u']' + refusal),
             !runs);
    QCOMPARE(stored(u"last_run"_s), lastRun);
    QVERIFY(m_fixture->messages.isEmpty());
}

// The period begins on the day after last_date, so 30.11.2026 becomes in_date=01-12-2026, with no
// end date. The list arrives newest first and is fetched oldest first, which lets last_date move
// forward batch by batch.
void TestDatev::batchesOldestFirstIntoExportFolder()
{
    start("last_date=30.11.2026\r\n");
    fetch();
    const QList<RecordedRequest> requests = m_office->requests(kRoute);
    QVERIFY(!requests.isEmpty());
    QCOMPARE(requests.first().query.queryItemValue(u"in_date"_s), u"01-12-2026"_s);
    QVERIFY(!requests.first().query.hasQueryItem(u"out_date"_s));
    QCOMPARE(requests.first().query.queryItemValue(u"type"_s), u"6"_s);
    QCOMPARE(fetchedBatches(), (QStringList{u"01.12.2026"_s, u"02.12.2026"_s, u"03.12.2026"_s}));
    // Hidden files are listed too, so a leftover partial file in the export folder would show up
    // here. entryList() sorts by name unless told otherwise.
    const QStringList zips = QDir(m_export->path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(zips, (QStringList{u"datev01.12.2026.zip"_s, u"datev02.12.2026.zip"_s, u"datev03.12.2026.zip"_s}));
    for (const QString &batch : {u"01.12.2026"_s, u"02.12.2026"_s, u"03.12.2026"_s})
        QCOMPARE(readBytes(m_export->filePath(u"datev"_s + batch + u".zip"_s)), zipOf(batch));
    QCOMPARE(stored(u"last_date"_s), u"03.12.2026"_s);
    QCOMPARE(stored(u"last_run"_s), u"15.12.2026"_s);
    QVERIFY(!QFile::exists(m_fixture->folder() + u"/Datev/datev.tmp"_s));
    // The list is kept as the server sent it, order and line ends included.
    QCOMPARE(readBytes(m_fixture->folder() + u"/Datev/datev.txt"_s), "03.12.2026\r\n02.12.2026\r\n01.12.2026\r\n");
    const QStringList lines = pane();
    QVERIFY(lines.contains(u"[10:00:00] Buchungsstapel vom 03.12.2026 zur Übermittlung vorbereitet"_s));
    QCOMPARE(lines.last(), u"[10:00:00] Alle Buchungsstapel wurden zur Übermittlung vorbereitet."_s);
    QVERIFY(lines.contains(m_export->path()));
    QVERIFY(m_fixture->logFileLines().contains(
        u"Saved File to "_s + QDir::toNativeSeparators(m_export->filePath(u"datev01.12.2026.zip"_s))));
    QVERIFY(!m_fixture->alert()->isVisible());
    // The list address in the pane, without the session id.
    QVERIFY(!lines.filter(u"[10:00:00] URL: https://acme.morvex.de/admin/?sid="_s).isEmpty());
    QVERIFY(!m_fixture->control<QPlainTextEdit>("DLogger")->toPlainText().contains(m_office->lastIssuedSessionId()));
}

// A name with path parts is refused before any request is made for it. The valid batch is still
// fetched and recorded.
void TestDatev::unsafeBatchNameRefused()
{
    start("last_date=30.11.2026\r\n");
    serve("02.12.2026\r\n../../01.12.2026\r\n");
    fetch();
    QCOMPARE(fetchedBatches(), QStringList{u"02.12.2026"_s});
    QVERIFY(pane().contains(u"[10:00:00] Ungültiger Dokumentname vom Server abgelehnt: \"../../01.12.2026\""_s));
    QCOMPARE(QDir(m_export->path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"datev02.12.2026.zip"_s});
    QCOMPARE(stored(u"last_date"_s), u"02.12.2026"_s);
}

void TestDatev::customPeriodInBothAddresses()
{
    m_now = QDateTime(QDate(2026, 12, 20), QTime(10, 0));
    start("last_date=30.11.2026\r\n");
    serve("01.11.2026\r\n");
    auto *method = m_fixture->control<QComboBox>("datev_method");
    // Has to come first: switching to this mode creates the input fields and lists used below.
    method->setCurrentIndex(1);
    m_fixture->window()->datevPage()->tempinputs.at(0)->setText(u"01"_s);
    m_fixture->window()->datevPage()->tempinputs.at(1)->setText(u"30"_s);
    // The month lists count from zero, so index 10 is November. Lists 0 and 2 hold the months, 1
    // and 3 the years, which keep the clock's 2026 here.
    m_fixture->window()->datevPage()->comboboxes.at(0)->setCurrentIndex(10);
    m_fixture->window()->datevPage()->comboboxes.at(2)->setCurrentIndex(10);
    fetch();
    const QList<RecordedRequest> requests = m_office->requests(kRoute);
    QCOMPARE(requests.size(), 2);
    // The raw query is compared because the position matters as well: out_date comes last in both
    // addresses, after downloadfile in the second.
    QVERIFY2(requests.at(0).rawQuery.endsWith(u"&in_date=01-11-2026&out_date=30-11-2026"_s),
             qPrintable(requests.at(0).rawQuery));
    QVERIFY2(requests.at(1).rawQuery.endsWith(u"&in_date=01-11-2026&downloadfile=01.11.2026&out_date=30-11-2026"_s),
             qPrintable(requests.at(1).rawQuery));
    QCOMPARE(stored(u"last_date"_s), u"01.11.2026"_s);
}

// Two kinds of refused period, each with its own message: an end before the start, here 04.11.
// before 05.11., and a day that is not in the calendar.
void TestDatev::reversedPeriodRequestsNothing()
{
    start("last_date=30.11.2026\r\n");
    m_fixture->control<QComboBox>("datev_method")->setCurrentIndex(1);
    TMORVEX *w = m_fixture->window();
    w->datevPage()->tempinputs.at(0)->setText(u"05"_s);
    w->datevPage()->tempinputs.at(1)->setText(u"04"_s);
    w->datevPage()->comboboxes.at(0)->setCurrentIndex(10);
    w->datevPage()->comboboxes.at(2)->setCurrentIndex(10);
    fetch();
    QVERIFY(m_office->requests(kRoute).isEmpty());
    QCOMPARE(pane().last(), u"[10:00:00]04.11.2026 ist kleiner als 05.11.2026"_s);
    w->datevPage()->tempinputs.at(1)->setText(u"31"_s); // 31 November
    fetch();
    QVERIFY(m_office->requests(kRoute).isEmpty());
    QCOMPARE(pane().last(), u"[10:00:00] Bitte überprüfen Sie Ihre Datumsangaben"_s);
}

void TestDatev::brokenLengthStopsAtThatBatch_data()
{
    // A ScriptedResponse passes through QVariant on its way to the test, which is why it is
    // declared as a metatype at the top.
    QTest::addColumn<ScriptedResponse>("broken");
    QTest::addColumn<QString>("alert");
    ScriptedResponse missing = answer(zipOf(u"02.12.2026"_s));
    // The body ends when the connection closes, so no length was announced and the alert has no
    // number after its trailing space.
    missing.framing = ScriptedResponse::Framing::CloseDelimited;
    QTest::newRow("missing Content-Length")
        << missing << u"Beim Download der Buchungssätze ist ein Fehler aufgetreten "_s;
    ScriptedResponse cut = answer(zipOf(u"02.12.2026"_s));
    // The connection drops inside the body. The alert then ends with the announced length, 5014
    // for this ZIP.
    cut.drop = ScriptedResponse::Drop::MidBody;
    QTest::newRow("fewer bytes than announced") << cut
                                                << u"Beim Download der Buchungssätze ist ein Fehler aufgetreten "_s
            + QString::number(zipOf(u"02.12.2026"_s).size());
}

// The middle one of three batches fails: the first is placed, the second is requested but not
// placed, and the third is not requested at all.
void TestDatev::brokenLengthStopsAtThatBatch()
{
    QFETCH(ScriptedResponse, broken);
    QFETCH(QString, alert);
    start("last_date=30.11.2026\r\n");
    serve("03.12.2026\r\n02.12.2026\r\n01.12.2026\r\n", {{u"02.12.2026"_s, broken}});
    fetch();
    QCOMPARE(fetchedBatches(), (QStringList{u"01.12.2026"_s, u"02.12.2026"_s}));
    QCOMPARE(m_fixture->alert()->readText(), alert);
    QVERIFY(pane().contains(u"[10:00:00] Beim Download der Buchungssätze ist ein Fehler aufgetreten"_s));
    QCOMPARE(QDir(m_export->path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"datev01.12.2026.zip"_s});
    QVERIFY(!QFile::exists(m_fixture->folder() + u"/Datev/datev.tmp"_s));
    // Not past the batch that failed: the next run fetches it and those after it.
    QCOMPARE(stored(u"last_date"_s), u"01.12.2026"_s);
    // Served without special answers, so the batch that failed before now arrives complete.
    serve("03.12.2026\r\n02.12.2026\r\n");
    m_office->clearRequests();
    fetch();
    // One day after the stored 01.12.2026, which is exactly the batch that failed.
    QCOMPARE(m_office->requests(kRoute).first().query.queryItemValue(u"in_date"_s), u"02-12-2026"_s);
    QCOMPARE(fetchedBatches(), (QStringList{u"02.12.2026"_s, u"03.12.2026"_s}));
    QCOMPARE(readBytes(m_export->filePath(u"datev02.12.2026.zip"_s)), zipOf(u"02.12.2026"_s));
    QCOMPARE(stored(u"last_date"_s), u"03.12.2026"_s);
}

void TestDatev::existingZipLeftUntouched()
{
    start("last_date=30.11.2026\r\n");
    QFile old(m_export->filePath(u"datev02.12.2026.zip"_s));
    QVERIFY(old.open(QIODevice::WriteOnly));
    // Different from what the server sends for this batch, so an overwrite would be noticed.
    old.write("waiting for the transfer");
    old.close();
    fetch();
    // All three asked for; the one already there stays as it was, the two others are placed, and the run goes on
    // past it.
    QCOMPARE(fetchedBatches(), (QStringList{u"01.12.2026"_s, u"02.12.2026"_s, u"03.12.2026"_s}));
    QCOMPARE(readBytes(m_export->filePath(u"datev02.12.2026.zip"_s)), QByteArray("waiting for the transfer"));
    QCOMPARE(readBytes(m_export->filePath(u"datev01.12.2026.zip"_s)), zipOf(u"01.12.2026"_s));
    QCOMPARE(readBytes(m_export->filePath(u"datev03.12.2026.zip"_s)), zipOf(u"03.12.2026"_s));
    QCOMPARE(stored(u"last_date"_s), u"03.12.2026"_s);
    // The same sentence is expected in the alert, in the pane behind a time stamp and in the log
    // file behind the method's name.
    const QString expected = u"Buchungsstapel vom 02.12.2026 nicht abgelegt: "_s
        + QDir::toNativeSeparators(m_export->filePath(u"datev02.12.2026.zip"_s)) + u" ist bereits vorhanden"_s;
    QCOMPARE(m_fixture->alert()->readText(), expected);
    QVERIFY(pane().contains(u"[10:00:00] "_s + expected));
    QVERIFY(m_fixture->logFileLines().contains(u"download_datev: "_s + expected));
    QVERIFY(!QFile::exists(m_fixture->folder() + u"/Datev/datev.tmp"_s));
}

void TestDatev::unrecordedProgressEndsRun()
{
    start("last_date=30.11.2026\r\n");
    ScriptedResponse slow = answer(zipOf(u"01.12.2026"_s));
    // Holds the answer back for 400 ms, leaving time for the timer at 150 ms to act in the middle
    // of the download.
    slow.delayMs = 400;
    serve("03.12.2026\r\n02.12.2026\r\n01.12.2026\r\n", {{u"01.12.2026"_s, slow}});
    // While the first batch downloads, the settings file becomes something that cannot be replaced by a file.
    const QString ini = m_fixture->folder() + u"/MORVEX.ini"_s;
    // A directory with the file's name takes its place. The lambda may refer to the local variable
    // because fetch() does not return before the delayed answer has come.
    QTimer::singleShot(150, this, [&] { QVERIFY(QFile::remove(ini) && QDir().mkdir(ini)); });
    fetch();
    // Two more batches are listed, but without a stored last_date the run must not go on to them.
    QCOMPARE(fetchedBatches(), QStringList{u"01.12.2026"_s});
    // "last_date" and then "last_run" could not be written; each says so.
    QVERIFY(!m_fixture->messages.isEmpty());
    for (const QString &message : std::as_const(m_fixture->messages))
        QCOMPARE(message, u"In "_s + QDir::toNativeSeparators(ini) + u" kann nicht geschrieben werden"_s);
    // The batch was already downloaded, so its ZIP is placed even though the progress could not be
    // written.
    QCOMPARE(readBytes(m_export->filePath(u"datev01.12.2026.zip"_s)), zipOf(u"01.12.2026"_s));
    QVERIFY(!QFile::exists(m_export->filePath(u"datev02.12.2026.zip"_s)));
}

void TestDatev::apiErrorFetchesNothing()
{
    start("last_date=30.11.2026\r\n");
    // The body lists a batch although the header reports an error; the header decides, and the
    // batch is not requested. The queued answer is used instead of the handler set in init().
    m_office->enqueue(kRoute, answer("01.12.2026\r\n", {{"API-Error", "Keine Berechtigung"}}));
    fetch();
    QVERIFY(fetchedBatches().isEmpty());
    QCOMPARE(m_fixture->alert()->readText(), u"Keine Berechtigung"_s);
    QCOMPARE(pane().last(), u"[10:00:00] Keine Berechtigung"_s);
    QCOMPARE(stored(u"last_date"_s), u"30.11.2026"_s);
}

void TestDatev::failedListRequestEndsRun()
{
    start("last_date=30.11.2026\r\n");
    m_office->enqueue(kRoute, failing(500));
    fetch();
    // A failed list request is not repeated within the run.
    QCOMPARE(m_office->requests(kRoute).size(), 1);
    // Posted: a run from the timer must not hold a box open inside its handler.
    QTRY_COMPARE(m_fixture->messages.size(), 1);
    QVERIFY2(m_fixture->messages.first().startsWith(u"Fehler bei der Abfrage der DATEV Buchungsstapel: "_s),
             qPrintable(m_fixture->messages.first()));
    QVERIFY(m_fixture->logFileLines().filter(u"download_datev: Exception: HttpStatusError"_s).size() == 1);
    QCOMPARE(stored(u"last_date"_s), u"30.11.2026"_s);
    QVERIFY(QDir(m_export->path()).isEmpty());
}

void TestDatev::secondRunRefusedWhileOneRuns()
{
    start("last_date=30.11.2026\r\n");
    ScriptedResponse slow = answer(zipOf(u"01.12.2026"_s));
    slow.delayMs = 400;
    serve("02.12.2026\r\n01.12.2026\r\n", {{u"01.12.2026"_s, slow}});
    // Presses the button again at 150 ms, while the first batch is held back until 400 ms. With
    // the window as context, the call is dropped if the window is gone.
    QTimer::singleShot(150, m_fixture->window(), [this] { fetch(); });
    fetch();
    // The list and two batches, all from the first run; the refused start adds no request.
    QCOMPARE(m_office->requests(kRoute).size(), 3);
    QCOMPARE(pane().filter(u"Ein DATEV-Abruf läuft bereits; dieser Start wird übersprungen."_s).size(), 1);
    QCOMPARE(stored(u"last_date"_s), u"02.12.2026"_s);
    QCOMPARE(readBytes(m_export->filePath(u"datev01.12.2026.zip"_s)), zipOf(u"01.12.2026"_s));
    // Once the run has ended, the next one starts.
    serve("");
    fetch();
    // One more than before: the empty list ends this run after its first request.
    QCOMPARE(m_office->requests(kRoute).size(), 4);
}

void TestDatev::timerRunsOnlyWhenActive()
{
    start("last_date=30.11.2026\r\n");
    // An empty list keeps a run down to a single request, so nothing is written to the export
    // folder.
    serve("");
    // 15 minutes run as 900 ms here.
    QTest::qWait(2000);
    QVERIFY(m_office->requests(kRoute).isEmpty());
    m_fixture->control<QCheckBox>("check_datev_download")->click();
    QVERIFY(m_office->waitForRequests(kRoute, 1, 5000));
}

// The two boxes show the same setting. Each is clicked once, so the change is checked in both
// directions, along with the stored value.
void TestDatev::boxesKeptInStepAndStored()
{
    m_fixture->writeAccessIni();
    m_fixture->start();
    auto *settingsBox = m_fixture->control<QCheckBox>("CheckBox2");
    auto *pageBox = m_fixture->control<QCheckBox>("check_datev_download");
    settingsBox->click();
    QVERIFY(pageBox->isChecked());
    QCOMPARE(stored(u"active"_s), u"1"_s);
    // The window writes the section as [Datev], while stored() asks for DATEV; the lookup ignores
    // case.
    QVERIFY(m_fixture->iniBytes().contains("[Datev]\r\nactive=1\r\n"));
    pageBox->click();
    QVERIFY(!settingsBox->isChecked());
    QCOMPARE(stored(u"active"_s), u"0"_s);
}

// The fields for a period of one's own exist only while that mode is chosen. With the clock at
// 20.03.2026 they start as 01 and 15, with March 2026 in both pairs of lists.
void TestDatev::customFieldsMadeAndRemoved()
{
    m_now = QDateTime(QDate(2026, 3, 20), QTime(10, 0));
    start({});
    TMORVEX *w = m_fixture->window();
    auto *method = m_fixture->control<QComboBox>("datev_method");
    method->setCurrentIndex(1);
    QCOMPARE(w->datevPage()->templabels.size(), 2);
    QCOMPARE(w->datevPage()->templabels.at(0)->text(), u"Von:"_s);
    QCOMPARE(w->datevPage()->templabels.at(1)->geometry().topLeft(), QPoint(10, 72));
    QCOMPARE(w->datevPage()->tempinputs.at(0)->text(), u"01"_s);
    QCOMPARE(w->datevPage()->tempinputs.at(1)->text(), u"15"_s);
    QCOMPARE(w->datevPage()->tempinputs.at(1)->geometry(),
             QRect(35, 70, 20, w->datevPage()->tempinputs.at(1)->height()));
    QStringList shown;
    for (QComboBox *list : w->datevPage()->comboboxes)
        shown << list->currentText();
    QCOMPARE(shown, (QStringList{u"März"_s, u"2026"_s, u"März"_s, u"2026"_s}));
    // The years 2000 to 2026, the clock's year, make 27 entries.
    QCOMPARE(w->datevPage()->comboboxes.at(1)->count(), 27);
    QCOMPARE(w->datevPage()->comboboxes.at(1)->itemText(0), u"2000"_s);
    QCOMPARE(w->datevPage()->comboboxes.at(3)->geometry().left(), 167);
    auto *group = m_fixture->control<QWidget>("DatevMenu");
    // Counts the widgets themselves, not the page's own list, so fields that were dropped from the
    // list but not removed would be noticed.
    QCOMPARE(group->findChildren<QLineEdit *>().size(), 2);

    // Chosen again: the fields start over with their defaults.
    w->datevPage()->tempinputs.at(0)->setText(u"07"_s);
    // Setting the index it already has would emit nothing, so the signal for a user's choice is
    // sent by hand.
    Q_EMIT method->activated(1);
    QCOMPARE(w->datevPage()->tempinputs.size(), 2);
    QCOMPARE(w->datevPage()->tempinputs.at(0)->text(), u"01"_s);
    QCOMPARE(group->findChildren<QLineEdit *>().size(), 2);

    w->datevPage()->tempinputs.at(0)->setText(u"07"_s);
    method->setCurrentIndex(0);
    QVERIFY(w->datevPage()->tempinputs.isEmpty() && w->datevPage()->comboboxes.isEmpty()
            && w->datevPage()->templabels.isEmpty());
    // No event loop runs since the switch, so the fields must be gone at once and not on a later
    // deletion.
    QCOMPARE(group->findChildren<QLineEdit *>().size(), 0);
    QCOMPARE(group->findChildren<QComboBox *>().size(), 1); // the mode box itself
    method->setCurrentIndex(1);
    QCOMPARE(w->datevPage()->tempinputs.at(0)->text(), u"01"_s);
}

// Without last_date a run has no starting point: it asks for the first date and locks the start
// button and the mode until a valid one is saved.
void TestDatev::firstDateEntry()
{
    start({});
    fetch();
    QVERIFY(m_office->requests(kRoute).isEmpty());
    QCOMPARE(m_fixture->messages, QStringList{u"Bitte geben Sie das Datum der ersten abzurufen Rechnung an"_s});
    QCOMPARE(pane().last(), u"[10:00:00] Kein Anfangsdatum gefunden"_s);
    auto *edit = m_fixture->control<QLineEdit>("datev_firstdate_edit");
    auto *save = m_fixture->control<QPushButton>("datev_firstdate_button");
    // isHidden() tells whether the widget itself was hidden, whereas isVisible() would also depend
    // on its parents being shown.
    QVERIFY(!edit->isHidden() && !save->isHidden() && !m_fixture->control<QLabel>("datev_firstdate_label")->isHidden());
    QVERIFY(!m_fixture->control<QPushButton>("Button4")->isEnabled());
    QVERIFY(!m_fixture->control<QComboBox>("datev_method")->isEnabled());

    edit->setText(u"31.02.2026"_s);
    save->click();
    QCOMPARE(m_fixture->messages.last(), u"'31.02.2026' ist kein gültiges Datum"_s);
    QCOMPARE(stored(u"last_date"_s), kMissing);
    QVERIFY(!edit->isHidden());

    edit->setText(u"01.02.2026"_s);
    save->click();
    // The day before the entered date is stored, because a run begins on the day after last_date.
    // Entering 01.02.2026 stores 31.01.2026, and the request at the end asks from 01-02-2026
    // again.
    QCOMPARE(stored(u"last_date"_s), u"31.01.2026"_s);
    QVERIFY(edit->isHidden() && save->isHidden());
    QVERIFY(m_fixture->control<QPushButton>("Button4")->isEnabled());
    QVERIFY(m_fixture->control<QComboBox>("datev_method")->isEnabled());
    serve("");
    fetch();
    QCOMPARE(m_office->requests(kRoute).first().query.queryItemValue(u"in_date"_s), u"01-02-2026"_s);
}

// Three states of the export folder in one window: none set and the picker cancelled, one chosen
// in the picker, and one set but no longer on the disk.
void TestDatev::exportFolderChosenOrMissing()
{
    m_fixture->writeAccessIni("[DATEV]\r\nlast_date=30.11.2026\r\n");
    m_fixture->start();
    // With an empty list, a run that gets past the folder check makes exactly one request.
    serve("");
    // Cancelled picker.
    fetch();
    // The second entry is the title of the folder picker, which is recorded among the messages;
    // the third follows because no folder was chosen.
    QCOMPARE(m_fixture->messages,
             (QStringList{u"Es konnte leider kein Buchungsstapel Export Ordner gefunden werden"_s,
                          u"Datev Buchungsstapel Export Ordner auswählen"_s,
                          u"Bitte Installieren und Konfigurieren Sie DATEV Belegtransfer"_s}));
    QCOMPARE(pane().last(), u"Buchungssätze können nur mit DATEV Belegtransfer übermittelt werden"_s);
    QCOMPARE(stored(u"dir"_s), kMissing);
    QVERIFY(m_office->requests(kRoute).isEmpty());

    // A folder chosen: stored at once, and the run goes on.
    m_fixture->messages.clear();
    m_fixture->chosenFolder = m_export->path();
    fetch();
    QCOMPARE(stored(u"dir"_s), QDir::toNativeSeparators(m_export->path()));
    QCOMPARE(m_office->requests(kRoute).size(), 1);

    // The stored folder gone from the disk.
    m_fixture->messages.clear();
    m_office->clearRequests();
    // Deletes the directory while dir still names it, so the run finds a setting without a folder
    // and must stop before asking for the list.
    QVERIFY(m_export->remove());
    fetch();
    QCOMPARE(m_fixture->messages,
             QStringList{u"Bitte Deinstallieren Sie DATEV Belegtransfer\r\nUnd installieren Sie es erneut."_s});
    QCOMPARE(pane().last(),
             u"[10:00:00] Belegtransfer ist installiert aber "_s + QDir::toNativeSeparators(m_export->path())
                 + u" existiert nicht"_s);
    QVERIFY(m_office->requests(kRoute).isEmpty());
}

// Each test function, and each data row, runs between its own init() and cleanup(), while
// initTestCase() runs once.
QTEST_MAIN(TestDatev)
#include "tst_datev.moc"
