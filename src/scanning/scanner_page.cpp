// The scanner page: a scanned barcode and the typed weight go to the back office, which answers with the order whose
// label is then fetched and printed.
#include "scanning/scanner_page.h"

#include "base/clock.h"
#include "base/shutdown.h"
#include "scanning/weight_entry.h"
#include "server/back_office.h"
#include "server/http_client.h"
#include "server/plain_cause.h"
#include "services/accessible_names.h"
#include "services/services.h"

#include "ui_page_scanner.h"

#include <QKeyEvent>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
constexpr int kScannedBarcodeLength = 8;
} // namespace

ScannerPage::ScannerPage(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::PageScanner>())
{
}

void ScannerPage::build()
{
    if (m_built)
        return;
    m_built = true;
    m_ui->setupUi(this);
    accessibility::nameAfterCaptions(this);
}

ScannerPage::~ScannerPage() = default;

void ScannerPage::start(Services &services)
{
    build();
    m_services = &services;
    connect(m_ui->edit_barcode, &QLineEdit::textChanged, this, &ScannerPage::edit_barcodeChange);
    connect(m_ui->button_set_gewicht, &QPushButton::clicked, this, &ScannerPage::edit_barcodeChange);
    installEventFilter(this);
    m_ui->edit_barcode->installEventFilter(this);
    // A scan typed while the focus is on anything of this page that takes no text (the log, a box, a button) still
    // reaches the barcode field.
    for (QWidget *child : findChildren<QWidget *>())
        if (child != m_ui->edit_barcode && child != m_ui->edit_gewicht)
            child->installEventFilter(this);
}

void ScannerPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_ui->edit_barcode->setFocus();
}

bool ScannerPage::isScanKey(const QKeyEvent *key)
{
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        return true;
    // Space stays with the focused box or button (it ticks or presses it); a barcode has none.
    const QString text = key->text();
    return !text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace()
        && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

bool ScannerPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->edit_barcode && event->type() == QEvent::KeyPress) {
        edit_barcodeKeyDown(static_cast<QKeyEvent *>(event)->key());
    } else if (watched == this && event->type() == QEvent::MouseButtonRelease) {
        m_ui->edit_barcode->setFocus();
    } else if (watched != this && event->type() == QEvent::KeyPress && isScanKey(static_cast<QKeyEvent *>(event))) {
        m_ui->edit_barcode->setFocus();
        QCoreApplication::sendEvent(m_ui->edit_barcode, event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ScannerPage::g_logger(const QString &Text)
{
    m_services->paneLine(m_ui->g_log, Text);
}

bool ScannerPage::warenpost() const
{
    return m_ui->CheckBox6->isChecked();
}

void ScannerPage::clearWarenpost()
{
    m_ui->CheckBox6->setChecked(false);
}

QPlainTextEdit *ScannerPage::logPane() const
{
    return m_ui->g_log;
}

void ScannerPage::edit_barcodeChange()
{
    if (m_services->scannerSendsSuffix())
        return;
    if (m_ui->edit_barcode->text().size() < kScannedBarcodeLength)
        return;
    // Taken and emptied at once: the scanner may type the next barcode while this one is sent.
    const QString barcode = m_ui->edit_barcode->text();
    m_ui->edit_barcode->clear();
    run_scanner_entry(barcode, true);
}

bool ScannerPage::edit_barcodeKeyDown(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    if (m_ui->edit_barcode->text().isEmpty())
        return true;
    // Emptied before sending, so characters typed meanwhile start a barcode of their own.
    const QString barcode = m_ui->edit_barcode->text();
    m_ui->edit_barcode->clear();
    run_scanner_entry(barcode, false);
    return true;
}

void ScannerPage::run_scanner_entry(const QString &barcode, bool waitForPoll)
{
    // The weight belongs to the parcel just scanned: the packer may type the next one while this entry waits.
    m_scannerQueue.append(
        {barcode, m_ui->edit_gewicht->text(), m_ui->CheckBox6->isChecked(), m_services->scaleWarenpost(), waitForPoll});
    // The running entry serves the event loop; a barcode scanned meanwhile is sent after it, not inside it.
    if (m_scannerEntryRunning)
        return;
    m_scannerEntryRunning = true;
    while (!m_scannerQueue.isEmpty() && !Shutdown::requested()) {
        // A polling run must not be interrupted by a weight of the change path: such an entry waits until the poll
        // timer is disarmed, while one of the Return path does not wait for it.
        const bool pollArmed = m_services->pollTimerArmed();
        const auto next = std::find_if(m_scannerQueue.cbegin(), m_scannerQueue.cend(),
                                       [pollArmed](const ScannerEntry &e) { return !(e.waitForPoll && pollArmed); });
        if (next == m_scannerQueue.cend()) {
            Clock::waitMs(500);
            continue;
        }
        const ScannerEntry entry = m_scannerQueue.takeAt(next - m_scannerQueue.cbegin());
        send_scanner_entry(entry);
    }
    m_scannerEntryRunning = false;
    // The next parcel is scanned into the barcode field, whatever the entry's outcome.
    if (isVisible())
        m_ui->edit_barcode->setFocus();
}

void ScannerPage::set_gewicht(const QString &barcode)
{
    send_scanner_entry(
        {barcode, m_ui->edit_gewicht->text(), m_ui->CheckBox6->isChecked(), m_services->scaleWarenpost(), false});
}

void ScannerPage::send_scanner_entry(const ScannerEntry &entry)
{
    const QString &barcode = entry.barcode;
    HttpClient http(m_services->userAgent());
    g_logger(u"Session wird überprüft."_s);
    m_services->sessionGuard();
    if (Shutdown::requested())
        return;
    const QString weight = weightOrDefault(entry.weightText);
    const QString option = scannerWeightOption(entry.scannerWarenpost, entry.scaleWarenpost);
    const QString entryLine = u"Gewicht: "_s + weight + u" wird für den Barcode: "_s + barcode + u" gesetzt."_s;
    g_logger(entryLine);
    m_services->logFile(u"set_gewicht: "_s + entryLine);
    const QString url
        = backoffice::weightUrl(m_services->backOfficeAddress(), m_services->sessionId(), weight, barcode, option);
    m_services->logFile(u"set_gewicht: "_s + url);
    const HttpResult answer = http.get(HttpClient::urlAsBuilt(url));
    if (answer.cancelled || Shutdown::requested())
        return;
    if (!answer.ok) {
        set_gewicht_failed(weight, barcode, answer);
    } else {
        m_services->logFile(u"set_gewicht: "_s + QString::fromUtf8(answer.body));
        const WeightAnswer result = readWeightAnswer(answer);
        if (!result.serverMessage.isEmpty()) {
            g_logger(u"Server meldet: "_s + result.serverMessage);
            m_services->logFile(u"set_gewicht: Server meldet: "_s + result.serverMessage);
            m_services->alert(result.serverMessage);
        }
        if (!result.recorded) {
            g_logger(u"Fehler beim Gewicht eintragen."_s);
            m_services->logFile(u"set_gewicht: Fehler beim Gewicht eintragen."_s);
            g_logger(QString::fromUtf8(answer.body));
        } else {
            if (!m_services->fetchOrderLabel(result))
                return;
            const QString done = u"Gewicht der Bestellung "_s + result.order + u" erfolgreich aktualisiert."_s;
            g_logger(done);
            m_services->logFile(u"set_gewicht: "_s + done);
        }
    }
    m_ui->edit_barcode->setEnabled(true);
    m_ui->edit_barcode->setFocus();
}

void ScannerPage::set_gewicht_failed(const QString &weight, const QString &barcode, const HttpResult &answer)
{
    // No order came back, so there is no label to fetch; the packer scans again.
    m_services->logFile(u"set_gewicht: "_s + answer.cause());
    const QString line = u"Konnte Gewicht "_s + weight + u" für Barcode "_s + barcode + u" nicht setzen."_s;
    g_logger(u"Fehler bei der Abfrage: "_s + answer.errorText);
    g_logger(line);
    m_services->logFile(u"set_gewicht: "_s + line);
    m_services->alertBecause(u"Client-Fehler: "_s + line + u" Bitte erneut versuchen!"_s, plainCause(answer));
}
