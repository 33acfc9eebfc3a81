// The Hermes page: shipment data stored as a CSV file in the folder the carrier's program watches.
#include "window_fixture.h"

#include "services/settings_file.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

// Lets a ScriptedResponse travel inside a QVariant, which the "failure" column of
// failuresLeaveNoFile_data and its QFETCH need; without it they do not compile.
Q_DECLARE_METATYPE(testsupport::ScriptedResponse)

namespace {

const QString kRoute = u"ods_send"_s;

QByteArray csvOf(const QString &barcode)
{
    return "Auftrag;" + barcode.toUtf8() + ";Musterstrasse 1;12345 Musterstadt\r\n";
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, the same as an empty file. Tests that care
    // about the difference look at folderEntries() instead.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// One back office serves the whole run, while the window fixture and the watched folder are new
// for each test. init() therefore has to reset whatever an earlier test left in the office.
class TestHermes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void missingFieldSendsNothing_data();
    void missingFieldSendsNothing();
    void transferStoresTheFile();
    void serverMessageShown();
    void noFileNamedCsvBeforeTheAnswerIsWhole();
    void failuresLeaveNoFile_data();
    void failuresLeaveNoFile();
    void commandSendsBarcode();
    void barcodeThatLeavesTheFolderRefused();
    void folderPickerSavesSettings();

private:
    TMORVEX *start();
    QStringList folderEntries() const;

    std::unique_ptr<testsupport::StandInBackOffice> m_office;
    std::unique_ptr<WindowFixture> m_fixture;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void TestHermes::initTestCase()
{
    m_office = std::make_unique<testsupport::StandInBackOffice>();
    // A failed check here leaves the function before the proxy is installed, and Qt Test then runs
    // none of the test functions.
    QVERIFY(m_office->isRunning());
    m_office->installAsApplicationProxy();
}

void TestHermes::init()
{
    // Answers queued by one test and not used up would otherwise be served to the next. The
    // handler is set again for the same reason, as transferStoresTheFile replaces it.
    m_office->clearScripts();
    m_office->clearRequests();
    m_office->setHandler(
        kRoute, [](const RecordedRequest &request) { return answer(csvOf(request.query.queryItemValue(u"bc"_s))); });
    m_folder = std::make_unique<QTemporaryDir>();
    m_fixture = std::make_unique<WindowFixture>();
}

void TestHermes::cleanup()
{
    // The window goes first; its folder stays until the next init() replaces it or the test object
    // ends.
    m_fixture.reset();
}

// Returns a window whose folder comes from the ini file, which is therefore written before the
// fixture starts. Requests and waits from the startup are dropped at the end, so the tests can
// count from zero.
TMORVEX *TestHermes::start()
{
    m_fixture->writeAccessIni("[HermesClient]\r\nHermesPfad=" + m_folder->path().toUtf8() + "\r\n");
    TMORVEX *w = m_fixture->start();
    // A printer name with a blank in it.
    auto *printers = m_fixture->control<QComboBox>("combobox_labeldrucker");
    printers->addItem(u"Hermes Drucker"_s);
    // The new entry is the last one, so count() - 1 selects it. transferStoresTheFile looks for
    // this name in the query.
    printers->setCurrentIndex(printers->count() - 1);
    m_office->clearRequests();
    m_fixture->waits.clear();
    return w;
}

QStringList TestHermes::folderEntries() const
{
    // Hidden and system files are listed too, so a partial file under a dot name cannot go
    // unnoticed.
    return QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

void TestHermes::missingFieldSendsNothing_data()
{
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<QString>("folder"); // "(chosen)": the test's folder
    QTest::newRow("no barcode") << QString() << u"(chosen)"_s;
    QTest::newRow("no folder") << u"12345678"_s << QString();
    // The word "Hermespfad" in the folder field counts as no folder, just like an empty field.
    QTest::newRow("placeholder folder") << u"12345678"_s << u"Hermespfad"_s;
}

void TestHermes::missingFieldSendsNothing()
{
    QFETCH(QString, barcode);
    QFETCH(QString, folder);
    start();
    m_fixture->control<QLineEdit>("Edit2")->setText(barcode);
    // For "(chosen)" the field keeps the path that start() put in the ini file; the other rows
    // overwrite it, one of them with an empty text.
    if (folder != u"(chosen)")
        m_fixture->control<QLineEdit>("Edit3")->setText(folder);
    m_fixture->control<QPushButton>("Button3")->click();
    QCOMPARE(m_fixture->paneLines("Memo1").last(), u"Bitte Pfad wählen und Barcode Scannen!"_s);
    QVERIFY(m_office->requests(kRoute).isEmpty());
}

void TestHermes::transferStoresTheFile()
{
    start();
    auto *barcode = m_fixture->control<QLineEdit>("Edit2");
    barcode->setText(u"12345678"_s);
    // Return in the barcode field starts the transfer; further down the button does the same.
    QTest::keyClick(barcode, Qt::Key_Return);
    const QList<RecordedRequest> requests = m_office->requests(kRoute);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().query.queryItemValue(u"fc"_s), u"hermes_client"_s);
    QCOMPARE(requests.first().query.queryItemValue(u"bc"_s), u"12345678"_s);
    // The undecoded query is checked because the blank has to go out as %20, with the printer as
    // the last parameter.
    QVERIFY2(requests.first().rawQuery.endsWith(u"&printer=Hermes%20Drucker"_s), qPrintable(requests.first().rawQuery));
    const QString path = m_folder->filePath(u"12345678.csv"_s);
    QCOMPARE(readBytes(path), csvOf(u"12345678"_s));
    // Comparing the whole list also shows that no temporary file stays behind.
    QCOMPARE(folderEntries(), QStringList{u"12345678.csv"_s});
    const QStringList pane = m_fixture->paneLines("Memo1");
    QVERIFY(pane.contains(u"Daten für Barcode 12345678 werden heruntergeladen."_s));
    QCOMPARE(pane.last(), u"Gespeichert unter: "_s + QDir::toNativeSeparators(path));
    // The answer carries no message header, so the logged line ends right after the colon and
    // blank.
    QVERIFY(m_fixture->logFileLines().contains(u"hermes_client: Server meldet: "_s));
    QVERIFY(barcode->text().isEmpty());

    // The same barcode again replaces the file.
    m_office->setHandler(kRoute, [](const RecordedRequest &) { return answer("neu\r\n"); });
    barcode->setText(u"12345678"_s);
    m_fixture->control<QPushButton>("Button3")->click();
    // The second answer is only 5 bytes long, so any rest of the longer first file would show up
    // here.
    QCOMPARE(readBytes(path), QByteArray("neu\r\n"));
}

void TestHermes::serverMessageShown()
{
    start();
    // The queued answer has the same body as the handler's and adds the message header. The
    // message is reported in the pane, the log and the alert, but it does not stop the file from
    // being stored.
    m_office->enqueue(kRoute, answer(csvOf(u"1"_s), {{"X-Error-Message", "Sendung storniert"}}));
    m_fixture->control<QLineEdit>("Edit2")->setText(u"1"_s);
    m_fixture->control<QPushButton>("Button3")->click();
    QCOMPARE(m_fixture->paneLines("Memo1").last(), u"Server meldet: Sendung storniert"_s);
    QVERIFY(m_fixture->logFileLines().contains(u"hermes_client: Server meldet: Sendung storniert"_s));
    QCOMPARE(m_fixture->alert()->readText(), u"Sendung storniert"_s);
    QCOMPARE(readBytes(m_folder->filePath(u"1.csv"_s)), csvOf(u"1"_s));
}

void TestHermes::noFileNamedCsvBeforeTheAnswerIsWhole()
{
    start();
    // One line is 46 bytes, so 40 of them make 1840 bytes. At 200 bytes every 30 ms that takes ten
    // pieces, long enough for the poll to look into the folder many times.
    ScriptedResponse slow = answer(csvOf(u"42"_s).repeated(40));
    slow.trickleBytes = 200;
    slow.trickleIntervalMs = 30;
    m_office->enqueue(kRoute, slow);
    QStringList seen;
    QTimer poll;
    // The timer can only fire while the click handler waits for the answer in an event loop. The
    // names it collects are those present during the transfer.
    connect(&poll, &QTimer::timeout, this, [&] {
        for (const QString &entry : folderEntries())
            seen << entry;
    });
    poll.start(5);
    m_fixture->control<QLineEdit>("Edit2")->setText(u"42"_s);
    m_fixture->control<QPushButton>("Button3")->click();
    poll.stop();
    QCOMPARE(readBytes(m_folder->filePath(u"42.csv"_s)), csvOf(u"42"_s).repeated(40));
    // The answer came in pieces over a few hundred milliseconds; no file in the folder ended in .csv meanwhile.
    QVERIFY2(seen.filter(QRegularExpression(u"\\.csv$"_s)).isEmpty(), qPrintable(seen.join(u' ')));
}

void TestHermes::failuresLeaveNoFile_data()
{
    QTest::addColumn<ScriptedResponse>("failure");
    QTest::newRow("error status") << failing(500);
    // 50 lines of 52 bytes give 2600 bytes, enough of a body to break off in the middle.
    ScriptedResponse cut = answer(csvOf(u"12345678"_s).repeated(50));
    cut.drop = ScriptedResponse::Drop::MidBody;
    QTest::newRow("answer cut off") << cut;
}

void TestHermes::failuresLeaveNoFile()
{
    QFETCH(ScriptedResponse, failure);
    start();
    // One failure for each attempt of a single transfer. The click at the end of the test then
    // finds the queue empty and gets the normal answer from the handler.
    for (int i = 0; i < 3; ++i)
        m_office->enqueue(kRoute, failure);
    auto *barcode = m_fixture->control<QLineEdit>("Edit2");
    barcode->setText(u"12345678"_s);
    m_fixture->control<QPushButton>("Button3")->click();
    QCOMPARE(m_office->requests(kRoute).size(), 3);
    // Three attempts have two long waits between them; the 4000 ms wait comes once per transfer.
    QCOMPARE(m_fixture->waits.count(10000), 2);
    QCOMPARE(m_fixture->waits.count(4000), 1);
    const QStringList pane = m_fixture->paneLines("log");
    QCOMPARE(pane.filter(u"Fehler bei der Abfrage: Versuch "_s).size(), 3);
    QCOMPARE(pane.last(), u"Konnte Versandlabel 12345678.csv nicht herunterladen."_s);
    QVERIFY(
        m_fixture->logFileLines().contains(u"hermes_client: Konnte Versandlabel 12345678.csv nicht herunterladen."_s));
    // The counter is back at zero after giving up, so the next transfer does not start with used
    // attempts.
    QCOMPARE(m_fixture->window()->attempt_count, 0);
    // Unlike after a success, the barcode stays in the field, which is why the later click needs
    // no new input.
    QCOMPARE(barcode->text(), u"12345678"_s);
    // The watched folder never held a part of the file.
    QVERIFY2(folderEntries().isEmpty(), qPrintable(folderEntries().join(u' ')));
    // A later try works.
    m_fixture->control<QPushButton>("Button3")->click();
    QCOMPARE(folderEntries(), QStringList{u"12345678.csv"_s});
}

void TestHermes::commandSendsBarcode()
{
    start();
    // The text after "HC=" is taken as the barcode and goes through the same transfer, including
    // the emptied field at the end.
    m_fixture->window()->command_parser(u"HC=87654321"_s);
    QCOMPARE(m_office->requests(kRoute).size(), 1);
    QCOMPARE(readBytes(m_folder->filePath(u"87654321.csv"_s)), csvOf(u"87654321"_s));
    QVERIFY(m_fixture->control<QLineEdit>("Edit2")->text().isEmpty());
}

void TestHermes::barcodeThatLeavesTheFolderRefused()
{
    start();
    // Used as a file name, this barcode would lead out of the watched folder. It is turned down
    // before a request is sent, so neither the office nor the folder sees it.
    m_fixture->window()->command_parser(u"HC=../../etc/x"_s);
    QVERIFY(m_office->requests(kRoute).isEmpty());
    QCOMPARE(m_fixture->paneLines("Memo1").last(), u"Ungültiger Barcode abgelehnt: \"../../etc/x\""_s);
    QVERIFY(folderEntries().isEmpty());
}

void TestHermes::folderPickerSavesSettings()
{
    start();
    QTemporaryDir chosen;
    // The fixture answers the folder dialog with this path and notes the dialog's title in
    // messages.
    m_fixture->chosenFolder = chosen.path();
    QTest::mouseClick(m_fixture->control<QLineEdit>("Edit3"), Qt::LeftButton);
    QCOMPARE(m_fixture->messages, QStringList{u"Select Directory"_s});
    QCOMPARE(m_fixture->control<QLineEdit>("Edit3")->text(), QDir::toNativeSeparators(chosen.path()));
    // Read back from the file on disk, so the choice has to be saved at once and not only shown in
    // the field.
    QCOMPARE(IniFile(m_fixture->folder() + u"/MORVEX.ini"_s).readString(u"HermesClient"_s, u"HermesPfad"_s, {}),
             QDir::toNativeSeparators(chosen.path()));
    // Cancelled: the settings are saved all the same, the folder stays.
    m_fixture->chosenFolder.clear();
    // The folder in the ini file is already the right one, so a changed filter value is needed to
    // show that the cancelled dialog still saves.
    m_fixture->control<QLineEdit>("edit_filter_wert")->setText(u"9"_s);
    QTest::mouseClick(m_fixture->control<QLineEdit>("Edit3"), Qt::LeftButton);
    QCOMPARE(m_fixture->control<QLineEdit>("Edit3")->text(), QDir::toNativeSeparators(chosen.path()));
    QCOMPARE(IniFile(m_fixture->folder() + u"/MORVEX.ini"_s).readString(u"Drucker"_s, u"Filterwert"_s, {}), u"9"_s);
}

QTEST_MAIN(TestHermes)
#include "tst_hermes.moc"
