// The scanner page: a scanned barcode and the typed weight go to the back office, which answers with the order whose
// label is then fetched and printed.
#include "app/tmorvex.h"

#include "base/shutdown.h"
#include "scanning/weight_entry.h"
#include "server/back_office.h"
#include "server/http_client.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
constexpr int kScannedBarcodeLength = 8;
} // namespace

void TMORVEX::setupScanner()
{
    connect(edit_barcode, &QLineEdit::textChanged, this, &TMORVEX::edit_barcodeChange);
    connect(button_set_gewicht, &QPushButton::clicked, this, &TMORVEX::edit_barcodeChange);
}

void TMORVEX::edit_barcodeChange()
{
    if (suffix_checkbox->isChecked())
        return;
    if (edit_barcode->text().size() < kScannedBarcodeLength)
        return;
    // Taken and emptied at once: the scanner may type the next barcode while this one is sent.
    const QString barcode = edit_barcode->text();
    edit_barcode->clear();
    run_scanner_entry(barcode, true);
}

bool TMORVEX::edit_barcodeKeyDown(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    if (edit_barcode->text().isEmpty())
        return true;
    // Emptied before sending, so characters typed meanwhile start a barcode of their own.
    const QString barcode = edit_barcode->text();
    edit_barcode->clear();
    run_scanner_entry(barcode, false);
    return true;
}

void TMORVEX::run_scanner_entry(const QString &barcode, bool waitForPoll)
{
    // The weight belongs to the parcel just scanned: the packer may type the next one while this entry waits.
    m_scannerQueue.append({barcode, edit_gewicht->text(), CheckBox6->isChecked(), CheckBox5->isChecked(), waitForPoll});
    // The running entry serves the event loop; a barcode scanned meanwhile is sent after it, not inside it.
    if (m_scannerEntryRunning)
        return;
    m_scannerEntryRunning = true;
    while (!m_scannerQueue.isEmpty() && !Shutdown::requested()) {
        // A polling run must not be interrupted by a weight of the change path: such an entry waits until the poll
        // timer is disarmed, while one of the Return path does not wait for it.
        const bool pollArmed = mytimer->isEnabled();
        const auto next = std::find_if(m_scannerQueue.cbegin(), m_scannerQueue.cend(),
                                       [pollArmed](const ScannerEntry &e) { return !(e.waitForPoll && pollArmed); });
        if (next == m_scannerQueue.cend()) {
            wait_ms(500);
            continue;
        }
        const ScannerEntry entry = m_scannerQueue.takeAt(next - m_scannerQueue.cbegin());
        send_scanner_entry(entry);
    }
    m_scannerEntryRunning = false;
}

void TMORVEX::set_gewicht(const QString &barcode)
{
    send_scanner_entry({barcode, edit_gewicht->text(), CheckBox6->isChecked(), CheckBox5->isChecked(), false});
}

void TMORVEX::send_scanner_entry(const ScannerEntry &entry)
{
    const QString &barcode = entry.barcode;
    HttpClient http(user_agent);
    g_logger(u"Session wird überprüft."_s);
    session_guard();
    if (Shutdown::requested())
        return;
    const QString weight = weightOrDefault(entry.weightText);
    const QString option = scannerWeightOption(entry.scannerWarenpost, entry.scaleWarenpost);
    const QString entryLine = u"Gewicht: "_s + weight + u" wird für den Barcode: "_s + barcode + u" gesetzt."_s;
    g_logger(entryLine);
    AddToLog(u"set_gewicht: "_s + entryLine);
    const QString url = backoffice::weightUrl(back_office_address(), session_id, weight, barcode, option);
    AddToLog(u"set_gewicht: "_s + url);
    const HttpResult answer = http.get(HttpClient::urlAsBuilt(url));
    if (answer.cancelled || Shutdown::requested())
        return;
    if (!answer.ok) {
        set_gewicht_failed(weight, barcode, answer);
    } else {
        AddToLog(u"set_gewicht: "_s + QString::fromUtf8(answer.body));
        const WeightAnswer result = readWeightAnswer(answer);
        if (!result.serverMessage.isEmpty()) {
            g_logger(u"Server meldet: "_s + result.serverMessage);
            AddToLog(u"set_gewicht: Server meldet: "_s + result.serverMessage);
            Mbox(result.serverMessage);
        }
        if (!result.recorded) {
            g_logger(u"Fehler beim Gewicht eintragen."_s);
            AddToLog(u"set_gewicht: Fehler beim Gewicht eintragen."_s);
            g_logger(QString::fromUtf8(answer.body));
        } else {
            if (!fetch_order_label(result))
                return;
            const QString done = u"Gewicht der Bestellung "_s + result.order + u" erfolgreich aktualisiert."_s;
            g_logger(done);
            AddToLog(u"set_gewicht: "_s + done);
        }
    }
    edit_barcode->setEnabled(true);
    edit_barcode->setFocus();
}

bool TMORVEX::fetch_order_label(const WeightAnswer &recorded)
{
    // The back office makes the label after answering; it is asked for a moment later.
    wait_ms(1000);
    if (Shutdown::requested())
        return false;
    if (recorded.glsLabel)
        download_label_gls(recorded.order);
    else
        download_label(recorded.order);
    return !Shutdown::requested();
}

void TMORVEX::set_gewicht_failed(const QString &weight, const QString &barcode, const HttpResult &answer)
{
    // No order came back, so there is no label to fetch; the packer scans again.
    AddToLog(u"set_gewicht: "_s + answer.cause());
    const QString line = u"Konnte Gewicht "_s + weight + u" für Barcode "_s + barcode + u" nicht setzen."_s;
    g_logger(u"Fehler bei der Abfrage: "_s + answer.errorText);
    g_logger(line);
    AddToLog(u"set_gewicht: "_s + line);
    Mbox(u"Client-Fehler: "_s + line + u" Bitte erneut versuchen!"_s);
}
