// The scale on a serial port: readings shown as they come, a weight taken once it is stable, sent with retries and
// followed by the order's DHL label.
#include "app/tmorvex.h"

#include "app/dialogs.h"
#include "base/shutdown.h"
#include "documents/retry_policy.h"
#include "scanning/serial_settings.h"
#include "scanning/weight_entry.h"
#include "server/back_office.h"
#include "server/http_client.h"

#include <QSerialPort>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
const QString kStopped = u"Gewicht übertragen"_s;
const QString kRunning = u"Übertragung stoppen"_s;
constexpr int kLastBaudPosition = 8;

bool portFailed(QSerialPort::SerialPortError error)
{
    // Errors of setting a line or a parameter the device lacks (a pseudo-terminal has no DTR) leave it usable.
    return error == QSerialPort::ResourceError || error == QSerialPort::ReadError || error == QSerialPort::WriteError;
}
} // namespace

void TMORVEX::setupScale()
{
    ComPort1 = new QSerialPort(this);
    ComPort1->setObjectName(u"ComPort1"_s);
    applySettings(*ComPort1, SerialSettings());
    // Received characters reach the window as an event of their own, so a reading that waits does not hold up the
    // port's notification and the next reading is handled inside that wait.
    connect(
        ComPort1, &QSerialPort::readyRead, this,
        [this] {
            const qint64 count = ComPort1->bytesAvailable();
            if (count > 0)
                ComPort1RxChar(int(count));
        },
        Qt::QueuedConnection);
    // Closed outside the port's own notification.
    connect(
        ComPort1, &QSerialPort::errorOccurred, this,
        [this](QSerialPort::SerialPortError error) {
            if (portFailed(error))
                scale_port_failed(ComPort1->errorString());
        },
        Qt::QueuedConnection);

    ComboBox4->setCurrentIndex(-1);
    // Only what the user chooses or types applies; the texts the settings put there do not.
    connect(ComboBox3, &QComboBox::activated, this, &TMORVEX::ComboBox3Change);
    connect(ComboBox3->lineEdit(), &QLineEdit::textEdited, this, &TMORVEX::ComboBox3Change);
    connect(ComboBox4, &QComboBox::activated, this, &TMORVEX::ComboBox4Change);
    connect(ComboBox4->lineEdit(), &QLineEdit::textEdited, this, [this] { ComboBox4Change(-1); });
    connect(button_waage_start, &QPushButton::clicked, this, &TMORVEX::button_waage_startClick);
}

void TMORVEX::ComboBox3Change()
{
    edit_waage_comport->setText(ComboBox3->currentText());
}

void TMORVEX::ComboBox4Change(int index)
{
    ComPort1->setPortName(ComboBox3->currentText());
    ComPort1->setBaudRate(baudForListPosition(index));
}

bool TMORVEX::open_scale_port()
{
    m_scaleLines.reset();
    m_scaleStability.clear();
    if (!ComPort1->open(QIODevice::ReadWrite)) {
        stop_scale_after_failure(u"Die Waage an "_s + edit_waage_comport->text() + u" kann nicht geöffnet werden: "_s
                                 + ComPort1->errorString());
        return false;
    }
    // The scale needs neither line; a pseudo-terminal or a simple adapter lacks them.
    ComPort1->setDataTerminalReady(false);
    ComPort1->setRequestToSend(false);
    ComPort1->clearError();
    return true;
}

void TMORVEX::scale_port_failed(const QString &error)
{
    if (!ComPort1->isOpen())
        return;
    stop_scale_after_failure(u"Die Verbindung zur Waage an "_s + edit_waage_comport->text() + u" ist unterbrochen: "_s
                             + error);
}

void TMORVEX::stop_scale_after_failure(const QString &message)
{
    if (ComPort1->isOpen())
        ComPort1->close();
    scale_active = false;
    button_waage_start->setText(kStopped);
    edit_waage_barcode->setEnabled(true);
    w_logger(message);
    AddToLog(u"ComPort1: "_s + message);
    Mbox(message);
}

void TMORVEX::button_waage_startClick()
{
    ComPort1->setPortName(edit_waage_comport->text());
    if (!scale_active && ComPort1->isOpen())
        ComPort1->close();
    if (ComPort1->isOpen()) {
        ComPort1->close();
        scale_active = false;
        button_waage_start->setText(kStopped);
        w_logger(u"Waage gestoppt"_s);
        return;
    }
    w_logger(u"Session wird überprüft2"_s);
    if (session_id.isEmpty())
        get_session();
    if (Shutdown::requested() || !open_scale_port())
        return;
    scale_active = true;
    edit_waage_barcode->setEnabled(false);
    button_waage_start->setText(kRunning);
    w_logger(u"Waage gestartet"_s);
}

bool TMORVEX::edit_waage_barcodeKeyDown(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    w_logger(u"Enter gedrückt"_s);
    ComPort1->setPortName(edit_waage_comport->text());
    w_logger(edit_waage_comport->text());
    if (!scale_active && ComPort1->isOpen()) {
        ComPort1->close();
        w_logger(u"cant connect comport"_s);
    }
    if (ComPort1->isOpen()) {
        AddToLog(u"ComPortConnected? Yes Baudrate? "_s);
        ComPort1->close();
        scale_active = false;
        button_waage_start->setText(kStopped);
        w_logger(u"Waage gestoppt"_s);
        return true;
    }
    w_logger(u"Session wird überprüft"_s);
    if (session_id.isEmpty())
        get_session();
    if (Shutdown::requested() || !open_scale_port())
        return true;
    show_scale_setup();
    if (!ComPort1->isOpen())
        return true;
    scale_active = true;
    edit_waage_barcode->setEnabled(false);
    button_waage_start->setText(kRunning);
    w_logger(u"Waage gestartet1"_s);
    return true;
}

void TMORVEX::show_scale_setup()
{
    SerialSettings settings = settingsOf(*ComPort1);
    if (!dialogs::setUpSerialPort(settings, list_serial_ports()))
        return;
    const bool otherPort = settings.portName != ComPort1->portName();
    if (otherPort) {
        ComPort1->close();
        edit_waage_comport->setText(settings.portName);
        ComboBox3->setEditText(settings.portName);
    }
    if (!applySettings(*ComPort1, settings))
        w_logger(u"Die Schnittstelle hat nicht alle Einstellungen übernommen: "_s + ComPort1->errorString());
    if (otherPort)
        open_scale_port();
}

void TMORVEX::ComPort1RxChar(int Count)
{
    ComPort1->setPortName(ComboBox3->currentText());
    const int position = ComboBox4->currentIndex();
    if (position >= 1 && position <= kLastBaudPosition)
        ComPort1->setBaudRate(baudForListPosition(position));
    // Read in any case: what arrives while the scale is not weighing is dropped, as the next start reopens the port.
    const QByteArray received = ComPort1->read(Count);
    if (!scale_active)
        return;
    for (const QString &text : m_scaleLines.texts(QString::fromLatin1(received))) {
        if (!scale_active || Shutdown::requested())
            return;
        read_scale_text(text);
    }
}

void TMORVEX::read_scale_text(const QString &text)
{
    w_logger(u"gewicht:"_s + text);
    const QString reading = scaleReading(text);
    label_waage_gewicht->setText(reading);
    wait_ms(500);
    // A stop, a failed port or a weight taken during the wait ends the series: this reading no longer counts.
    if (Shutdown::requested() || !scale_active)
        return;
    if (!m_scaleStability.add(reading))
        return;
    QPalette palette = label_waage_gewicht->palette();
    palette.setColor(QPalette::WindowText, QColor(0x00, 0xFF, 0x00));
    label_waage_gewicht->setPalette(palette);
    w_logger(u"Gewicht gesetzt: "_s + reading + u" Kg"_s);
    scale_active = false;
    gewicht_setzen(edit_waage_barcode->text(), reading);
    if (Shutdown::requested())
        return;
    button_waage_start->setText(kStopped);
    w_logger(u"Waage gestoppt"_s);
}

void TMORVEX::gewicht_setzen(const QString &barcode, const QString &weight, WeightSource source)
{
    // One-shot options, read once: every attempt of this send carries the same ones.
    const bool furtherLabel = CheckBox3->isChecked() || CheckBox4->isChecked();
    const bool warenpost = CheckBox5->isChecked() || CheckBox6->isChecked();
    for (QCheckBox *box : {CheckBox3, CheckBox4, CheckBox5, CheckBox6})
        box->setChecked(false);
    const QString option = scaleWeightOption(furtherLabel, warenpost);
    HttpResult answer;
    for (;;) {
        HttpClient http(user_agent);
        w_logger(u"Gewicht: "_s + weight + u" wird für den Barcode: "_s + barcode + u" gesetzt."_s);
        const QString url = backoffice::weightUrl(back_office_address(), session_id, weight, barcode, option);
        AddToLog(u"gewicht_setzen: "_s + url);
        answer = http.get(HttpClient::urlAsBuilt(url));
        if (answer.cancelled || Shutdown::requested())
            return;
        if (answer.ok) {
            AddToLog(u"gewicht_setzen: "_s + QString::fromUtf8(answer.body));
            break;
        }
        const RetryStep step = retry_after_failure(retrypolicies::weight(), answer, &TMORVEX::w_logger);
        if (step == RetryStep::Stop)
            return;
        if (step == RetryStep::Again)
            continue;
        const QString line = u"Konnte Gewicht "_s + weight + u" für Barcode "_s + barcode + u" nicht setzen."_s;
        w_logger(line);
        AddToLog(u"gewicht_setzen: "_s + line);
        show_download_failure(u"Client-Fehler: "_s + line + u" Bitte erneut versuchen!"_s);
        return;
    }
    attempt_count = 0;
    const WeightAnswer result = readWeightAnswer(answer);
    if (!result.serverMessage.isEmpty()) {
        w_logger(u"Server meldet: "_s + result.serverMessage);
        Mbox(result.serverMessage);
    }
    if (!result.recorded) {
        w_logger(u"Fehler beim Gewicht eintragen."_s);
        w_logger(QString::fromUtf8(answer.body));
    } else {
        wait_ms(quint32(std::max(0, sleep_ms)));
        if (Shutdown::requested())
            return;
        download_label(result.order);
        if (Shutdown::requested())
            return;
        w_logger(u"Gewicht der Bestellung "_s + result.order + u" erfolgreich aktualisiert."_s);
    }
    if (source == WeightSource::Scale) {
        edit_waage_barcode->setEnabled(true);
        edit_waage_barcode->clear();
        edit_waage_barcode->setFocus();
    }
}
