// The serial scale: a pseudo-terminal plays the scale, the stand-in back office records the weights and the private
// CUPS spooler receives the labels.
#include "window_fixture.h"

#include "support/rendered_pdf.h"

#include "services/serial_settings.h"
#include "support/pty_scale.h"
#include "support/test_spooler.h"

#include "services/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

const QString kWeight = u"ods_mod_ex"_s;
const QString kLabel = u"send_imp"_s;

// One write into the scale's side, and how many texts the program reads from it.
struct Write
{
    QByteArray bytes;
    int texts = 1;
};
using Writes = QList<Write>;

Writes times(const QByteArray &bytes, int n)
{
    return Writes(n, Write{bytes});
}

} // namespace

Q_DECLARE_METATYPE(Write)

class TestScale : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void readings_data();
    void readings();
    void startAndStopByButton();
    void returnStartsWithSetupDialog();
    void portCannotBeOpened();
    void sendFailsThreeTimes();
    void sendOptions_data();
    void sendOptions();
    void dhlCommand_data();
    void dhlCommand();
    void typedEntriesAreNotAddedToTheLists();

private:
    TMORVEX *start(const QString &port);
    QSerialPort *port() const { return m_fixture->window()->findChild<QSerialPort *>(u"ComPort1"_s); }
    QPushButton *startButton() const { return m_fixture->control<QPushButton>("button_waage_start"); }
    QLineEdit *barcodeField() const { return m_fixture->control<QLineEdit>("edit_waage_barcode"); }
    int readTexts() const { return int(m_fixture->paneLines("w_log").filter(u"gewicht:"_s).size()); }
    QStringList weights() const;

    QByteArray m_dhlPdf;
    std::unique_ptr<testsupport::StandInBackOffice> m_office;
    std::unique_ptr<testsupport::TestSpooler> m_spooler;
    testsupport::CapturePrinter *m_labels = nullptr;
    std::unique_ptr<WindowFixture> m_fixture;
    std::unique_ptr<testsupport::PtyScale> m_scale;
};

void TestScale::initTestCase()
{
    m_spooler = std::make_unique<testsupport::TestSpooler>(QStringList{u"DHL"_s});
    QVERIFY2(m_spooler->isReady(), qPrintable(m_spooler->errorString()));
    m_labels = m_spooler->printer(u"DHL"_s);
    m_office = std::make_unique<testsupport::StandInBackOffice>();
    QVERIFY(m_office->isRunning());
    m_office->installAsApplicationProxy();
    QString error;
    m_dhlPdf = testsupport::renderedPdf(testsupport::kA4LabelPostScript, &error);
    QVERIFY2(!m_dhlPdf.isEmpty(), qPrintable(error));
}

void TestScale::init()
{
    m_office->clearScripts();
    m_office->clearRequests();
    m_office->setHandler(kWeight, [](const RecordedRequest &request) {
        return answer("O" + request.query.queryItemValue(u"barcode"_s, QUrl::FullyDecoded).toUtf8());
    });
    m_office->setHandler(kLabel, [this](const RecordedRequest &) { return answer(m_dhlPdf); });
    m_spooler->clearJobs();
    m_fixture = std::make_unique<WindowFixture>();
    m_scale = std::make_unique<testsupport::PtyScale>();
    QVERIFY2(m_scale->isOpen(), qPrintable(m_scale->errorString()));
}

void TestScale::cleanup()
{
    m_fixture.reset();
    m_scale.reset();
}

TMORVEX *TestScale::start(const QString &port)
{
    m_fixture->writeAccessIni(
        "Comport=" + port.toUtf8()
        + "\r\nSleep=2500\r\n[Drucker]\r\nLabeldrucker=DHL\r\nLabelDrucken=1\r\nAdobeDrucken=1\r\n");
    TMORVEX *w = m_fixture->start();
    m_office->clearRequests();
    m_fixture->waits.clear();
    return w;
}

QStringList TestScale::weights() const
{
    QStringList sent;
    for (const RecordedRequest &request : m_office->requests(kWeight)) {
        // "barcode weight", then the option as sent.
        const QString option = request.rawQuery.mid(request.rawQuery.indexOf(u"&barcode="_s)).section(u'&', 2);
        sent << request.query.queryItemValue(u"barcode"_s) + u' ' + request.query.queryItemValue(u"gewicht"_s)
                + (option.isEmpty() ? QString() : u" &"_s + option);
    }
    return sent;
}

void TestScale::readings_data()
{
    QTest::addColumn<Writes>("writes");
    QTest::addColumn<bool>("unplug");
    QTest::addColumn<QString>("weight"); // the weight sent; empty: none
    QTest::addColumn<QString>("display");

    QTest::newRow("1,25 four times") << times("1,25", 4) << false << u"1.25"_s << u"1.25"_s;
    QTest::newRow("1.25 twice, then 1.30 five times")
        << times("1.25", 2) + times("1.30", 5) << false << u"1.30"_s << u"1.30"_s;
    QTest::newRow("only 0.00") << times("0.00", 6) << false << QString() << u"0.00"_s;
    QTest::newRow("scale frame") << times("ST,GS,+  2.500kg", 4) << false << u"2.500"_s << u"2.500"_s;
    QTest::newRow("text without a decimal number") << times("abcd 1 2 xyz", 4) << false << u"12"_s << u"12"_s;
    Writes split{{"ST,GS,+  2.5", 1}, {"00kg\r\n", 1}};
    for (int i = 0; i < 4; ++i)
        split << Write{"ST,GS,+  2.5", 0} << Write{"00kg\r\n", 1};
    QTest::newRow("reading split across two writes, ended by CR LF") << split << false << u"2.500"_s << u"2.500"_s;
    QTest::newRow("scale unplugged while running") << times("1,25", 2) << true << QString() << u"1.25"_s;
}

void TestScale::readings()
{
    QFETCH(Writes, writes);
    QFETCH(bool, unplug);
    QFETCH(QString, weight);
    QFETCH(QString, display);
    start(m_scale->slavePath());
    QTest::keyClicks(barcodeField(), u"12345678"_s);
    startButton()->click();
    QVERIFY(port()->isOpen());
    QCOMPARE(startButton()->text(), u"Übertragung stoppen"_s);
    QVERIFY(!barcodeField()->isEnabled());
    int expectedTexts = 0;
    for (const Write &write : writes) {
        QVERIFY(m_scale->send(write.bytes));
        expectedTexts += write.texts;
        // One write is one arrival: the next goes out once this one has been read.
        if (write.texts > 0)
            QTRY_COMPARE_WITH_TIMEOUT(readTexts(), expectedTexts, 5000);
        else
            QTest::qWait(100);
    }
    auto *label = m_fixture->control<QLabel>("label_waage_gewicht");
    const QColor lime(0x00, 0xFF, 0x00);
    if (weight.isEmpty()) {
        QTest::qWait(100);
        QCOMPARE(label->text(), display);
        QVERIFY(label->palette().color(QPalette::WindowText) != lime);
        QVERIFY(m_office->requests(kWeight).isEmpty());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(m_fixture->paneLines("w_log").last() == u"Waage gestoppt"_s, 10000);
        QCOMPARE(weights(), QStringList{u"12345678 "_s + weight});
        QCOMPARE(label->text(), display);
        QCOMPARE(label->palette().color(QPalette::WindowText), lime);
        const QStringList pane = m_fixture->paneLines("w_log");
        QCOMPARE(pane.mid(pane.indexOf(u"Gewicht gesetzt: "_s + weight + u" Kg"_s)),
                 QStringList({u"Gewicht gesetzt: "_s + weight + u" Kg"_s,
                              u"Gewicht: "_s + weight + u" wird für den Barcode: 12345678 gesetzt."_s,
                              u"Gewicht der Bestellung O12345678 erfolgreich aktualisiert."_s, u"Waage gestoppt"_s}));
        QVERIFY(m_fixture->waits.contains(2500));
        QVERIFY(m_labels->waitForJobs(1, 10000));
        QCOMPARE(m_labels->jobs().first(), m_dhlPdf);
        QCOMPARE(startButton()->text(), u"Gewicht übertragen"_s);
        QVERIFY(barcodeField()->isEnabled());
        QCOMPARE(barcodeField()->text(), QString());
        // Taken: the port stays open, further readings are not read.
        QVERIFY(port()->isOpen());
        const int read = readTexts();
        QVERIFY(m_scale->send("9,99"));
        QTest::qWait(100);
        QCOMPARE(readTexts(), read);
    }
    if (!unplug) {
        QCOMPARE(m_office->requests(kWeight).size(), weight.isEmpty() ? 0 : 1);
        return;
    }
    m_scale->unplug();
    const QString failure = u"Die Verbindung zur Waage an "_s + m_scale->slavePath() + u" ist unterbrochen: "_s;
    QTRY_VERIFY_WITH_TIMEOUT(!port()->isOpen(), 5000);
    QVERIFY2(m_fixture->paneLines("w_log").last().startsWith(failure),
             qPrintable(m_fixture->paneLines("w_log").last()));
    QCOMPARE(m_fixture->alert()->readText(), m_fixture->paneLines("w_log").last());
    QCOMPARE(startButton()->text(), u"Gewicht übertragen"_s);
    QVERIFY(barcodeField()->isEnabled());
    QCOMPARE(barcodeField()->text(), u"12345678"_s);
    // The scale is back (on a new terminal): starting again weighs.
    m_scale = std::make_unique<testsupport::PtyScale>();
    m_fixture->control<QLineEdit>("edit_waage_comport")->setText(m_scale->slavePath());
    m_fixture->control<QComboBox>("ComboBox3")->setEditText(m_scale->slavePath());
    startButton()->click();
    QVERIFY(port()->isOpen());
    QCOMPARE(m_fixture->paneLines("w_log").last(), u"Waage gestartet"_s);
    for (int i = 0; i < 4; ++i) {
        QVERIFY(m_scale->send("1,25"));
        QTRY_COMPARE_WITH_TIMEOUT(readTexts(), expectedTexts + i + 1, 5000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(weights(), QStringList{u"12345678 1.25"_s}, 10000);
}

void TestScale::startAndStopByButton()
{
    TMORVEX *w = start(m_scale->slavePath());
    // The system's ports are listed after the window shows; the stored port stays the one shown.
    QCOMPARE(m_fixture->control<QComboBox>("ComboBox3")->currentText(), m_scale->slavePath());
    startButton()->click();
    QVERIFY(port()->isOpen());
    // Until a rate is chosen from the list, the port keeps its own 9600 baud; the stored "2400" is only shown.
    QCOMPARE(port()->baudRate(), 9600);
    QCOMPARE(m_fixture->control<QComboBox>("ComboBox4")->currentText(), u"2400"_s);
    QCOMPARE(m_fixture->paneLines("w_log").mid(2), QStringList({u"Session wird überprüft2"_s, u"Waage gestartet"_s}));
    auto *rates = m_fixture->control<QComboBox>("ComboBox4");
    rates->setCurrentIndex(0);
    Q_EMIT rates->activated(0);
    QCOMPARE(port()->baudRate(), 2400);
    rates->setCurrentIndex(5);
    Q_EMIT rates->activated(5);
    QCOMPARE(port()->baudRate(), 4800);
    startButton()->click();
    QVERIFY(!port()->isOpen());
    QCOMPARE(m_fixture->paneLines("w_log").last(), u"Waage gestoppt"_s);
    QCOMPARE(startButton()->text(), u"Gewicht übertragen"_s);
    // Stopped by hand, the field keeps its barcode and stays locked until the next weight.
    QVERIFY(!barcodeField()->isEnabled());
    QVERIFY(!w->session_id.isEmpty());
}

void TestScale::returnStartsWithSetupDialog()
{
    start(m_scale->slavePath());
    QList<SerialSettings> shown;
    dialogs::setHandlerForTests({[this](dialogs::Kind, const QString &text) { m_fixture->messages << text; },
                                 [](const QUrl &) {},
                                 {},
                                 {},
                                 [&shown](SerialSettings &settings) {
                                     shown << settings;
                                     settings.baudRate = 19200;
                                     settings.flowControl = QSerialPort::SoftwareControl;
                                     return true;
                                 }});
    QTest::keyClicks(barcodeField(), u"12345678"_s);
    QTest::keyClick(barcodeField(), Qt::Key_Return);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().baudRate, 9600);
    QCOMPARE(shown.first().dataBits, QSerialPort::Data8);
    QCOMPARE(shown.first().flowControl, QSerialPort::NoFlowControl);
    QVERIFY(port()->isOpen());
    QCOMPARE(port()->baudRate(), 19200);
    QCOMPARE(port()->flowControl(), QSerialPort::SoftwareControl);
    QCOMPARE(
        m_fixture->paneLines("w_log").mid(2),
        QStringList({u"Enter gedrückt"_s, m_scale->slavePath(), u"Session wird überprüft"_s, u"Waage gestartet1"_s}));
    QCOMPARE(startButton()->text(), u"Übertragung stoppen"_s);
    QVERIFY(!barcodeField()->isEnabled());
    for (int i = 0; i < 4; ++i) {
        QVERIFY(m_scale->send("0,75\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(readTexts(), i + 1, 5000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(weights(), QStringList{u"12345678 0.75"_s}, 10000);
}

void TestScale::portCannotBeOpened()
{
    start(u"/dev/no-such-scale"_s);
    startButton()->click();
    QVERIFY(!port()->isOpen());
    const QString last = m_fixture->paneLines("w_log").last();
    QVERIFY2(last.startsWith(u"Die Waage an /dev/no-such-scale kann nicht geöffnet werden: "_s), qPrintable(last));
    QCOMPARE(m_fixture->alert()->readText(), last);
    QCOMPARE(startButton()->text(), u"Gewicht übertragen"_s);
    QVERIFY(barcodeField()->isEnabled());
    // Once the device is there, the start works.
    m_fixture->control<QLineEdit>("edit_waage_comport")->setText(m_scale->slavePath());
    startButton()->click();
    QVERIFY(port()->isOpen());
    QCOMPARE(m_fixture->paneLines("w_log").last(), u"Waage gestartet"_s);
}

void TestScale::sendFailsThreeTimes()
{
    TMORVEX *w = start(m_scale->slavePath());
    for (int i = 0; i < 3; ++i)
        m_office->enqueue(kWeight, failing(503));
    barcodeField()->setText(u"12345678"_s);
    barcodeField()->setEnabled(false);
    w->scalePage()->gewicht_setzen(u"12345678"_s, u"1.25"_s);
    QCOMPARE(weights(), QStringList(3, u"12345678 1.25"_s));
    QCOMPARE(m_fixture->waits, QList<quint32>({3000, 3000, 4000}));
    const QStringList pane = m_fixture->paneLines("w_log");
    QCOMPARE(pane.filter(u"Fehler bei der Abfrage: Versuch"_s),
             QStringList({u"Fehler bei der Abfrage: Versuch 1"_s, u"Fehler bei der Abfrage: Versuch 2"_s,
                          u"Fehler bei der Abfrage: Versuch 3"_s}));
    QCOMPARE(pane.last(), u"Konnte Gewicht 1.25 für Barcode 12345678 nicht setzen."_s);
    QVERIFY(m_fixture->logFileLines().contains(u"gewicht_setzen: Fehler bei der Abfrage: Versuch 3"_s));
    // A failed request has no answer body to write.
    QVERIFY(!m_fixture->logFileLines().contains(u"gewicht_setzen: "_s));
    QCOMPARE(m_fixture->alert()->readText(),
             u"Client-Fehler: Konnte Gewicht 1.25 für Barcode 12345678 nicht setzen. Bitte erneut versuchen!"_s);
    QCOMPARE(w->attempt_count, 0);
    QVERIFY(m_office->requests(kLabel).isEmpty());
    // Given up: the field keeps its barcode, locked, for the next start.
    QVERIFY(!barcodeField()->isEnabled());
    QCOMPARE(barcodeField()->text(), u"12345678"_s);
}

void TestScale::typedEntriesAreNotAddedToTheLists()
{
    start(m_scale->slavePath());
    for (const char *name : {"ComboBox3", "ComboBox4"}) {
        auto *list = m_fixture->control<QComboBox>(name);
        const int items = list->count();
        list->lineEdit()->selectAll();
        QTest::keyClicks(list->lineEdit(), u"4711"_s);
        QTest::keyClick(list->lineEdit(), Qt::Key_Return);
        QCOMPARE(list->count(), items);
        QCOMPARE(list->findText(u"4711"_s), -1);
    }
}

void TestScale::sendOptions_data()
{
    QTest::addColumn<QByteArray>("furtherBox"); // the further-label box ticked; empty: none
    QTest::addColumn<bool>("scaleWarenpost");
    QTest::addColumn<bool>("scannerWarenpost");
    QTest::addColumn<ScriptedResponse>("response");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QStringList>("paneTail");

    const QStringList done{u"Gewicht der Bestellung O4711 erfolgreich aktualisiert."_s};
    QTest::newRow("no option") << QByteArray() << false << false << answer("O4711") << u"4711 0.5"_s << done;
    QTest::newRow("further label") << QByteArray("CheckBox3") << false << false << answer("O4711")
                                   << u"4711 0.5 &another=1"_s << done;
    QTest::newRow("further label of the realtime page")
        << QByteArray("CheckBox4") << false << false << answer("O4711") << u"4711 0.5 &another=1"_s << done;
    QTest::newRow("Warenpost of the scale")
        << QByteArray() << true << false << answer("O4711") << u"4711 0.5 &warenpost=1"_s << done;
    QTest::newRow("Warenpost of the scanner")
        << QByteArray() << false << true << answer("O4711") << u"4711 0.5 &warenpost=1"_s << done;
    QTest::newRow("further label and Warenpost: Warenpost only")
        << QByteArray("CheckBox3") << true << false << answer("O4711") << u"4711 0.5 &warenpost=1"_s << done;
    QTest::newRow("false") << QByteArray("CheckBox3") << false << false << answer("false") << u"4711 0.5 &another=1"_s
                           << QStringList{u"Fehler beim Gewicht eintragen."_s, u"false"_s};
    QTest::newRow("server message beside the order")
        << QByteArray() << false << false << answer("O4711", {{"X-Error-Message", "Bitte wiegen"}}) << u"4711 0.5"_s
        << QStringList{u"Server meldet: Bitte wiegen"_s, done.first()};
}

void TestScale::sendOptions()
{
    QFETCH(QByteArray, furtherBox);
    QFETCH(bool, scaleWarenpost);
    QFETCH(bool, scannerWarenpost);
    QFETCH(ScriptedResponse, response);
    QFETCH(QString, sent);
    QFETCH(QStringList, paneTail);
    TMORVEX *w = start(m_scale->slavePath());
    if (!furtherBox.isEmpty())
        m_fixture->control<QCheckBox>(furtherBox.constData())->setChecked(true);
    m_fixture->control<QCheckBox>("CheckBox5")->setChecked(scaleWarenpost);
    m_fixture->control<QCheckBox>("CheckBox6")->setChecked(scannerWarenpost);
    m_office->enqueue(kWeight, response);
    w->scalePage()->gewicht_setzen(u"4711"_s, u"0.5"_s);
    QCOMPARE(weights(), QStringList{sent});
    for (const char *box : {"CheckBox3", "CheckBox4", "CheckBox5", "CheckBox6"})
        QVERIFY2(!m_fixture->control<QCheckBox>(box)->isChecked(), box);
    const QStringList pane = m_fixture->paneLines("w_log");
    QCOMPARE(pane.mid(pane.size() - paneTail.size()), paneTail);
    const bool recorded = !response.body.contains("false");
    QCOMPARE(m_office->requests(kLabel).size(), recorded ? 1 : 0);
    const QByteArray message = response.headers.isEmpty() ? QByteArray() : response.headers.first().second;
    if (!message.isEmpty())
        QCOMPARE(m_fixture->alert()->readText(), QString::fromUtf8(message));
}

void TestScale::dhlCommand_data()
{
    QTest::addColumn<QByteArray>("labelCommand"); // the command the fetched order's label carries
    QTest::newRow("command from a label") << QByteArray();
    QTest::newRow("the weighed order's label names the barcode again") << QByteArray("DHL=12345678");
}

void TestScale::dhlCommand()
{
    QFETCH(QByteArray, labelCommand);
    TMORVEX *w = start(m_scale->slavePath());
    m_office->setHandler(kLabel, [this, labelCommand](const RecordedRequest &request) {
        const QString order = request.query.queryItemValue(u"ods"_s);
        const QByteArray command = order == u"D1" ? QByteArray("DHL=12345678") : labelCommand;
        return answer(m_dhlPdf, {{"X-Morvex-Command", command}});
    });
    barcodeField()->setText(u"99999999"_s);
    w->download_label(u"D1"_s);
    QCOMPARE(weights(), QStringList{u"12345678 0.5"_s});
    QStringList labels;
    for (const RecordedRequest &request : m_office->requests(kLabel))
        labels << request.query.queryItemValue(u"ods"_s);
    QCOMPARE(labels, QStringList({u"D1"_s, u"O12345678"_s}));
    QVERIFY(m_labels->waitForJobs(2, 10000));
    QCOMPARE(m_labels->jobs(), QList<QByteArray>({m_dhlPdf, m_dhlPdf}));
    QVERIFY(m_fixture->paneLines("w_log").contains(u"Gewicht der Bestellung O12345678 erfolgreich aktualisiert."_s));
    // The scale's own barcode is not touched by a command.
    QCOMPARE(barcodeField()->text(), u"99999999"_s);
}

QTEST_MAIN(TestScale)
#include "tst_scale.moc"
