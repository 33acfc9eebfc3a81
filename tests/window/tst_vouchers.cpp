// Voucher labels on the toolbox page: fetched from the stand-in back office into the label folder and printed on
// the realtime label printer of the private CUPS spooler.
#include "window_fixture.h"

#include "support/rendered_pdf.h"

#include "support/test_spooler.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

const QString kRoute = u"gts_download_pdf"_s;

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What is typed into the barcode field: its text, then Return when `withReturn`.
struct Entry
{
    QString text;
    bool withReturn = false;
};

} // namespace

Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(testsupport::ScriptedResponse)

class TestVouchers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void typing_data();
    void typing();
    void sameBarcodeOverwrites();
    void failedAnswerLeavesNoFile_data();
    void failedAnswerLeavesNoFile();
    void emptyBodyPrintsNothing();
    void barcodeThatLeavesTheFolderRefused_data();
    void barcodeThatLeavesTheFolderRefused();

private:
    void start();
    QLineEdit *field() const { return m_fixture->control<QLineEdit>("gutschein_barcode"); }
    QString voucherPath(const QString &barcode) const
    {
        return m_fixture->folder() + u"/Etiketten/gts_"_s + barcode + u".pdf"_s;
    }
    QStringList requestedIds() const;

    QByteArray m_pdf;
    std::unique_ptr<testsupport::StandInBackOffice> m_office;
    std::unique_ptr<testsupport::TestSpooler> m_spooler;
    testsupport::CapturePrinter *m_realtime = nullptr;
    testsupport::CapturePrinter *m_labels = nullptr;
    std::unique_ptr<WindowFixture> m_fixture;
};

void TestVouchers::initTestCase()
{
    m_spooler = std::make_unique<testsupport::TestSpooler>(QStringList{u"DHL"_s, u"ETT"_s});
    QVERIFY2(m_spooler->isReady(), qPrintable(m_spooler->errorString()));
    m_labels = m_spooler->printer(u"DHL"_s);
    m_realtime = m_spooler->printer(u"ETT"_s);
    m_office = std::make_unique<testsupport::StandInBackOffice>();
    QVERIFY(m_office->isRunning());
    m_office->installAsApplicationProxy();
    QString error;
    m_pdf = testsupport::renderedPdf(
        QByteArray("%!PS\n<< /PageSize [283 142] >> setpagedevice\n20 20 moveto 200 0 rlineto 0 80 rlineto fill\n"
                   "showpage\n"),
        &error);
    QVERIFY2(!m_pdf.isEmpty(), qPrintable(error));
}

void TestVouchers::init()
{
    m_office->clearScripts();
    m_office->clearRequests();
    m_office->setHandler(kRoute, [this](const RecordedRequest &) { return answer(m_pdf); });
    m_spooler->clearJobs();
    m_fixture = std::make_unique<WindowFixture>();
}

void TestVouchers::cleanup()
{
    m_fixture.reset();
}

void TestVouchers::start()
{
    m_fixture->writeAccessIni("[Drucker]\r\nLabeldrucker=DHL\r\nEtikettendrucker=ETT\r\nEtikettenAdobeDrucken=1\r\n");
    m_fixture->start();
    m_office->clearRequests();
    m_fixture->waits.clear();
}

QStringList TestVouchers::requestedIds() const
{
    QStringList ids;
    for (const RecordedRequest &request : m_office->requests(kRoute)) {
        // "gts" is sent, and empty, before the barcode's "id".
        const QString raw = request.rawQuery;
        const qsizetype at = raw.indexOf(u"&gts=&id=p"_s);
        ids << (at < 0 ? u"(no &gts=&id=p in "_s + raw + u')' : raw.mid(at + 10));
    }
    return ids;
}

void TestVouchers::typing_data()
{
    QTest::addColumn<bool>("suffix");
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<bool>("clickButton");
    QTest::addColumn<QString>("sent"); // empty: nothing is fetched

    QTest::newRow("no suffix: 7 characters wait") << false << Entry{u"1234567"_s} << false << QString();
    QTest::newRow("no suffix: the 8th character fetches") << false << Entry{u"12345678"_s} << false << u"12345678"_s;
    QTest::newRow("no suffix: Return fetches what stands") << false << Entry{u"1234"_s, true} << false << u"1234"_s;
    QTest::newRow("suffix: typing never fetches") << true << Entry{u"GTS123456789"_s} << false << QString();
    QTest::newRow("suffix: Return fetches the whole field")
        << true << Entry{u"GTS123456789"_s, true} << false << u"GTS123456789"_s;
    QTest::newRow("Return on an empty field") << true << Entry{QString(), true} << false << QString();
    QTest::newRow("the button fetches what stands") << true << Entry{u"77"_s} << true << u"77"_s;
}

void TestVouchers::typing()
{
    QFETCH(bool, suffix);
    QFETCH(Entry, entry);
    QFETCH(bool, clickButton);
    QFETCH(QString, sent);
    start();
    m_fixture->control<QCheckBox>("suffix_checkbox")->setChecked(suffix);
    QTest::keyClicks(field(), entry.text);
    if (entry.withReturn)
        QTest::keyClick(field(), Qt::Key_Return);
    if (clickButton)
        m_fixture->control<QPushButton>("gutschein_absenden")->click();
    if (sent.isEmpty()) {
        QVERIFY(m_office->requests(kRoute).isEmpty());
        QCOMPARE(field()->text(), entry.text);
        QVERIFY(QDir(m_fixture->folder() + u"/Etiketten"_s).isEmpty());
        QVERIFY(m_realtime->jobs().isEmpty());
        return;
    }
    QCOMPARE(requestedIds(), QStringList{sent});
    QCOMPARE(readBytes(voucherPath(sent)), m_pdf);
    QVERIFY(m_realtime->waitForJobs(1, 10000));
    QCOMPARE(m_realtime->jobs(), QList<QByteArray>{m_pdf});
    QVERIFY(m_labels->jobs().isEmpty());
    QVERIFY(field()->isEnabled());
    QCOMPARE(field()->text(), QString());
    const QStringList pane = m_fixture->paneLines("log");
    QVERIFY(pane.contains(u"DATEI: "_s + QDir::toNativeSeparators(voucherPath(sent))));
    const QString sid = m_fixture->window()->session_id;
    QVERIFY(!sid.isEmpty());
    // The logged address carries the session id masked.
    const QStringList logged = m_fixture->logFileLines().filter(u"download_gts: "_s);
    QCOMPARE(logged.size(), 1);
    QVERIFY2(logged.first().endsWith(u"&do=gts_download_pdf&gts=&id=p"_s + sent), qPrintable(logged.first()));
    QVERIFY(!logged.first().contains(sid));
    QVERIFY(!pane.join(u'\n').contains(sid));
}

void TestVouchers::sameBarcodeOverwrites()
{
    start();
    m_office->enqueue(kRoute, answer("%PDF-1.4 alt\n%%EOF\n"));
    QTest::keyClicks(field(), u"12345678"_s);
    QCOMPARE(readBytes(voucherPath(u"12345678"_s)), QByteArray("%PDF-1.4 alt\n%%EOF\n"));
    QTest::keyClicks(field(), u"12345678"_s);
    QCOMPARE(m_office->requests(kRoute).size(), 2);
    QCOMPARE(readBytes(voucherPath(u"12345678"_s)), m_pdf);
    QVERIFY(m_realtime->waitForJobs(2, 10000));
    QCOMPARE(m_realtime->jobs().last(), m_pdf);
}

void TestVouchers::failedAnswerLeavesNoFile_data()
{
    QTest::addColumn<ScriptedResponse>("response");
    QTest::addColumn<QString>("serverMessage");

    ScriptedResponse refused = failing(404);
    refused.headers = {{"X-Error-Message", "Gutschein unbekannt"}};
    QTest::newRow("refused with a message") << refused << u"Gutschein unbekannt"_s;
    QTest::newRow("error status") << failing(500) << QString();
    ScriptedResponse cut = answer(m_pdf);
    cut.drop = ScriptedResponse::Drop::MidBody;
    QTest::newRow("answer cut off") << cut << QString();
}

void TestVouchers::failedAnswerLeavesNoFile()
{
    QFETCH(ScriptedResponse, response);
    QFETCH(QString, serverMessage);
    start();
    m_office->enqueue(kRoute, response);
    // The network layer may ask a second time when a connection closes before its answer.
    m_office->enqueue(kRoute, response);
    const int attemptsBefore = m_fixture->window()->attempt_count;
    QTest::keyClicks(field(), u"12345678"_s);
    QVERIFY(!m_office->requests(kRoute).isEmpty());
    QVERIFY2(!QFile::exists(voucherPath(u"12345678"_s)),
             qPrintable(QDir(m_fixture->folder() + u"/Etiketten"_s).entryList().join(u' ')));
    QVERIFY2(QDir(m_fixture->folder() + u"/Etiketten"_s).isEmpty(),
             qPrintable(QDir(m_fixture->folder() + u"/Etiketten"_s).entryList().join(u' ')));
    const QStringList pane = m_fixture->paneLines("log");
    QVERIFY(pane.contains(u"Fehler bei der Abfrage."_s));
    QCOMPARE(pane.contains(u"Server meldet: "_s + serverMessage), !serverMessage.isEmpty());
    QVERIFY(m_fixture->logFileLines().contains(u"download_gutschein: Fehler bei der Abfrage"_s));
    // The server's message does not push the failure out of the alert window: both are shown, in order.
    QCOMPARE(m_fixture->alert()->readText(),
             u"Fehler bei der Abfrage! Konnte Server nicht erreichen"_s
                 + (serverMessage.isEmpty() ? QString() : u"\n"_s + serverMessage));
    QCOMPARE(m_fixture->window()->attempt_count, attemptsBefore + 1);
    QVERIFY(field()->isEnabled());
    QCOMPARE(field()->text(), QString());
    QTest::qWait(200);
    QVERIFY(m_realtime->jobs().isEmpty());
}

void TestVouchers::emptyBodyPrintsNothing()
{
    start();
    m_office->enqueue(kRoute, answer(QByteArray(), {{"X-Error-Message", "Kein Gutschein offen"}}));
    QTest::keyClicks(field(), u"12345678"_s);
    QCOMPARE(m_office->requests(kRoute).size(), 1);
    QVERIFY(QFile::exists(voucherPath(u"12345678"_s)));
    QCOMPARE(readBytes(voucherPath(u"12345678"_s)), QByteArray());
    QCOMPARE(m_fixture->paneLines("log").last(), u"Server meldet: Kein Gutschein offen"_s);
    QCOMPARE(m_fixture->alert()->readText(), u"Kein Gutschein offen"_s);
    QVERIFY(field()->isEnabled());
    QCOMPARE(field()->text(), QString());
    QTest::qWait(200);
    QVERIFY(m_realtime->jobs().isEmpty());
}

void TestVouchers::barcodeThatLeavesTheFolderRefused_data()
{
    QTest::addColumn<QString>("barcode");
    QTest::newRow("parent folder") << u"../../x"_s;
    QTest::newRow("separator") << u"a/b"_s;
    QTest::newRow("backslash") << u"a\\b"_s;
    QTest::newRow("drive colon") << u"C:x"_s;
}

void TestVouchers::barcodeThatLeavesTheFolderRefused()
{
    QFETCH(QString, barcode);
    start();
    field()->setText(barcode);
    QTest::keyClick(field(), Qt::Key_Return);
    QVERIFY(m_office->requests(kRoute).isEmpty());
    QCOMPARE(m_fixture->paneLines("log").last(), u"Ungültiger Barcode abgelehnt: \""_s + barcode + u'"');
    QVERIFY(m_fixture->logFileLines().contains(u"download_gts: Ungültiger Barcode abgelehnt: \""_s + barcode + u'"'));
    QCOMPARE(field()->text(), QString());
}

QTEST_MAIN(TestVouchers)
#include "tst_vouchers.moc"
