// The scale on a serial port: readings shown as they come, a weight taken once it is stable, sent with retries and
// followed by the order's DHL label.
#include "scanning/scale_page.h"

#include "base/clock.h"
#include "base/shutdown.h"
#include "documents/retry_policy.h"
#include "scanning/weight_entry.h"
#include "server/back_office.h"
#include "server/http_client.h"
#include "server/plain_cause.h"
#include "services/accessible_names.h"
#include "services/dialogs.h"
#include "services/serial_settings.h"
#include "services/services.h"

#include "ui_page_waage.h"

#include <QKeyEvent>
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

ScalePage::ScalePage(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::PageWaage>())
{
}

void ScalePage::build()
{
    if (m_built)
        return;
    m_built = true;
    m_ui->setupUi(this);
    accessibility::nameAfterCaptions(this);
}

ScalePage::~ScalePage() = default;

void ScalePage::start(Services &services)
{
    build();
    m_services = &services;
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

    m_ui->ComboBox4->setCurrentIndex(-1);
    // Only what the user chooses or types applies; the texts the settings put there do not.
    connect(m_ui->ComboBox3, &QComboBox::activated, this, &ScalePage::ComboBox3Change);
    connect(m_ui->ComboBox3->lineEdit(), &QLineEdit::textEdited, this, &ScalePage::ComboBox3Change);
    connect(m_ui->ComboBox4, &QComboBox::activated, this, &ScalePage::ComboBox4Change);
    connect(m_ui->ComboBox4->lineEdit(), &QLineEdit::textEdited, this, [this] { ComboBox4Change(-1); });
    connect(m_ui->button_waage_start, &QPushButton::clicked, this, &ScalePage::button_waage_startClick);
    m_ui->w_log->installEventFilter(this);
    m_ui->edit_waage_barcode->installEventFilter(this);
}

bool ScalePage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (watched == m_ui->w_log && (key == Qt::Key_Return || key == Qt::Key_Enter))
            w_logger(u"Enter gedrückt"_s);
        else if (watched == m_ui->edit_waage_barcode)
            edit_waage_barcodeKeyDown(key);
    }
    return QWidget::eventFilter(watched, event);
}

void ScalePage::w_logger(const QString &Text)
{
    m_services->paneLine(m_ui->w_log, Text);
}

bool ScalePage::portOpen() const
{
    return ComPort1 && ComPort1->isOpen();
}

QString ScalePage::comPort() const
{
    return m_ui->edit_waage_comport->text();
}

void ScalePage::setComPort(const QString &port)
{
    m_ui->edit_waage_comport->setText(port);
    m_ui->ComboBox3->setEditText(port);
}

void ScalePage::fill_ports(const QStringList &ports, bool keepShown)
{
    const QString shown = m_ui->ComboBox3->currentText();
    m_ui->ComboBox3->clear();
    m_ui->ComboBox3->addItems(ports);
    if (keepShown)
        m_ui->ComboBox3->setEditText(shown);
}

bool ScalePage::warenpost() const
{
    return m_ui->CheckBox5->isChecked();
}

void ScalePage::clearOptions()
{
    m_ui->CheckBox3->setChecked(false);
    m_ui->CheckBox5->setChecked(false);
}

QPlainTextEdit *ScalePage::logPane() const
{
    return m_ui->w_log;
}

void ScalePage::ComboBox3Change()
{
    m_ui->edit_waage_comport->setText(m_ui->ComboBox3->currentText());
}

void ScalePage::ComboBox4Change(int index)
{
    ComPort1->setPortName(m_ui->ComboBox3->currentText());
    ComPort1->setBaudRate(baudForListPosition(index));
}

bool ScalePage::open_scale_port()
{
    m_scaleLines.reset();
    m_scaleStability.clear();
    if (!ComPort1->open(QIODevice::ReadWrite)) {
        stop_scale_after_failure(u"Die Waage an "_s + m_ui->edit_waage_comport->text()
                                 + u" kann nicht geöffnet werden: "_s + ComPort1->errorString());
        return false;
    }
    // The scale needs neither line; a pseudo-terminal or a simple adapter lacks them.
    ComPort1->setDataTerminalReady(false);
    ComPort1->setRequestToSend(false);
    ComPort1->clearError();
    return true;
}

void ScalePage::scale_port_failed(const QString &error)
{
    if (!ComPort1->isOpen())
        return;
    stop_scale_after_failure(u"Die Verbindung zur Waage an "_s + m_ui->edit_waage_comport->text()
                             + u" ist unterbrochen: "_s + error);
}

void ScalePage::stop_scale_after_failure(const QString &message)
{
    if (ComPort1->isOpen())
        ComPort1->close();
    scale_active = false;
    m_ui->button_waage_start->setText(kStopped);
    m_ui->edit_waage_barcode->setEnabled(true);
    w_logger(message);
    m_services->logFile(u"ComPort1: "_s + message);
    m_services->alert(message);
}

void ScalePage::button_waage_startClick()
{
    ComPort1->setPortName(m_ui->edit_waage_comport->text());
    if (!scale_active && ComPort1->isOpen())
        ComPort1->close();
    if (ComPort1->isOpen()) {
        ComPort1->close();
        scale_active = false;
        m_ui->button_waage_start->setText(kStopped);
        w_logger(u"Waage gestoppt"_s);
        return;
    }
    w_logger(u"Session wird überprüft2"_s);
    if (m_services->sessionId().isEmpty())
        m_services->newSession();
    if (Shutdown::requested() || !open_scale_port())
        return;
    scale_active = true;
    m_ui->edit_waage_barcode->setEnabled(false);
    m_ui->button_waage_start->setText(kRunning);
    w_logger(u"Waage gestartet"_s);
}

bool ScalePage::edit_waage_barcodeKeyDown(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    w_logger(u"Enter gedrückt"_s);
    ComPort1->setPortName(m_ui->edit_waage_comport->text());
    w_logger(m_ui->edit_waage_comport->text());
    if (!scale_active && ComPort1->isOpen()) {
        ComPort1->close();
        w_logger(u"cant connect comport"_s);
    }
    if (ComPort1->isOpen()) {
        m_services->logFile(u"ComPortConnected? Yes Baudrate? "_s);
        ComPort1->close();
        scale_active = false;
        m_ui->button_waage_start->setText(kStopped);
        w_logger(u"Waage gestoppt"_s);
        return true;
    }
    w_logger(u"Session wird überprüft"_s);
    if (m_services->sessionId().isEmpty())
        m_services->newSession();
    if (Shutdown::requested() || !open_scale_port())
        return true;
    show_scale_setup();
    if (!ComPort1->isOpen())
        return true;
    scale_active = true;
    m_ui->edit_waage_barcode->setEnabled(false);
    m_ui->button_waage_start->setText(kRunning);
    w_logger(u"Waage gestartet1"_s);
    return true;
}

void ScalePage::show_scale_setup()
{
    SerialSettings settings = settingsOf(*ComPort1);
    if (!dialogs::setUpSerialPort(settings, m_services->serialPorts()))
        return;
    const bool otherPort = settings.portName != ComPort1->portName();
    if (otherPort) {
        ComPort1->close();
        m_ui->edit_waage_comport->setText(settings.portName);
        m_ui->ComboBox3->setEditText(settings.portName);
    }
    if (!applySettings(*ComPort1, settings))
        w_logger(u"Die Schnittstelle hat nicht alle Einstellungen übernommen: "_s + ComPort1->errorString());
    if (otherPort)
        open_scale_port();
}

void ScalePage::ComPort1RxChar(int Count)
{
    ComPort1->setPortName(m_ui->ComboBox3->currentText());
    const int position = m_ui->ComboBox4->currentIndex();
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

void ScalePage::read_scale_text(const QString &text)
{
    w_logger(u"gewicht:"_s + text);
    const QString reading = scaleReading(text);
    m_ui->label_waage_gewicht->setText(reading);
    Clock::waitMs(500);
    // A stop, a failed port or a weight taken during the wait ends the series: this reading no longer counts.
    if (Shutdown::requested() || !scale_active)
        return;
    if (!m_scaleStability.add(reading))
        return;
    QPalette palette = m_ui->label_waage_gewicht->palette();
    palette.setColor(QPalette::WindowText, QColor(0x00, 0xFF, 0x00));
    m_ui->label_waage_gewicht->setPalette(palette);
    w_logger(u"Gewicht gesetzt: "_s + reading + u" Kg"_s);
    scale_active = false;
    gewicht_setzen(m_ui->edit_waage_barcode->text(), reading);
    if (Shutdown::requested())
        return;
    m_ui->button_waage_start->setText(kStopped);
    w_logger(u"Waage gestoppt"_s);
}

void ScalePage::gewicht_setzen(const QString &barcode, const QString &weight, WeightSource source)
{
    // One-shot options, read once: every attempt of this send carries the same ones.
    const Services::OtherPagesOptions other = m_services->takeOtherPagesOptions();
    const bool furtherLabel = m_ui->CheckBox3->isChecked() || other.realtimeFurtherLabel;
    const bool warenpost = m_ui->CheckBox5->isChecked() || other.scannerWarenpost;
    clearOptions();
    const QString option = scaleWeightOption(furtherLabel, warenpost);
    HttpResult answer;
    for (;;) {
        HttpClient http(m_services->userAgent());
        w_logger(u"Gewicht: "_s + weight + u" wird für den Barcode: "_s + barcode + u" gesetzt."_s);
        const QString url
            = backoffice::weightUrl(m_services->backOfficeAddress(), m_services->sessionId(), weight, barcode, option);
        m_services->logFile(u"gewicht_setzen: "_s + url);
        answer = http.get(HttpClient::urlAsBuilt(url));
        if (answer.cancelled || Shutdown::requested())
            return;
        if (answer.ok) {
            m_services->logFile(u"gewicht_setzen: "_s + QString::fromUtf8(answer.body));
            break;
        }
        const Services::RetryStep step = m_services->retryAfterFailure(retrypolicies::weight(), answer, m_ui->w_log);
        if (step == Services::RetryStep::Stop)
            return;
        if (step == Services::RetryStep::Again)
            continue;
        const QString line = u"Konnte Gewicht "_s + weight + u" für Barcode "_s + barcode + u" nicht setzen."_s;
        w_logger(line);
        m_services->logFile(u"gewicht_setzen: "_s + line);
        m_services->showDownloadFailure(u"Client-Fehler: "_s + line + u" Bitte erneut versuchen!"_s,
                                        plainCause(answer));
        return;
    }
    m_services->resetAttemptCount();
    const WeightAnswer result = readWeightAnswer(answer);
    if (!result.serverMessage.isEmpty()) {
        w_logger(u"Server meldet: "_s + result.serverMessage);
        m_services->alert(result.serverMessage);
    }
    if (!result.recorded) {
        w_logger(u"Fehler beim Gewicht eintragen."_s);
        w_logger(QString::fromUtf8(answer.body));
    } else {
        Clock::waitMs(quint32(std::max(0, m_services->labelWaitMs())));
        if (Shutdown::requested())
            return;
        m_services->downloadLabel(result.order);
        if (Shutdown::requested())
            return;
        w_logger(u"Gewicht der Bestellung "_s + result.order + u" erfolgreich aktualisiert."_s);
    }
    if (source == WeightSource::Scale) {
        m_ui->edit_waage_barcode->setEnabled(true);
        m_ui->edit_waage_barcode->clear();
        m_ui->edit_waage_barcode->setFocus();
    }
}
