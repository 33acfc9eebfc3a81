// The rooms of the main window (pages that own their form, state and timers): how they are wired, and the services
// the window gives them.
#include "app/tmorvex.h"

#include "base/shutdown.h"
#include "datev/datev_page.h"
#include "scanning/freight_page.h"
#include "scanning/hermes_page.h"
#include "scanning/scale_page.h"
#include "scanning/scanner_page.h"
#include "scanning/vouchers.h"
#include "scanning/weight_entry.h"
#include "tunnel/realtime_page.h"
#include "tunnel/tunnel.h"

using namespace Qt::StringLiterals;

void TMORVEX::setupDatev()
{
    DATEV->start(*this);
    // The box on the settings page shows the page's state; a click on either writes it.
    connect(DATEV, &DatevPage::activeToggled, CheckBox2, &QCheckBox::setChecked);
    connect(CheckBox2, &QCheckBox::toggled, DATEV, &DatevPage::setActive);
    connect(CheckBox2, &QCheckBox::clicked, DATEV, &DatevPage::CheckBox2Click);
}

void TMORVEX::setupHermes()
{
    TabSheet6->start(*this);
}

void TMORVEX::setupFreight()
{
    TabSheet9->start(*this);
}

void TMORVEX::setupTunnel()
{
    m_tunnel = std::make_unique<Tunnel>(SendLogBtn, *this);
    connect(this, &TMORVEX::sessionIdChanged, m_tunnel.get(), &Tunnel::useSession);
}

void TMORVEX::setupLabelQueue()
{
    TabSheet8->start(*this);
    connect(m_tunnel.get(), &Tunnel::labelOrderReceived, TabSheet8, &RealtimePage::receive_label_order);
    connect(TabSheet8, &RealtimePage::weightEntered, m_tunnel.get(), &Tunnel::send);
}

void TMORVEX::setupVouchers()
{
    m_vouchers = std::make_unique<Vouchers>(gutschein_barcode, gutschein_absenden, *this);
}

void TMORVEX::setupScanner()
{
    TabSheet3->start(*this);
}

void TMORVEX::setupScale()
{
    TabSheet4->start(*this);
}

DatevPage *TMORVEX::datevPage() const
{
    return DATEV;
}

HermesPage *TMORVEX::hermesPage() const
{
    return TabSheet6;
}

FreightPage *TMORVEX::freightPage() const
{
    return TabSheet9;
}

ScannerPage *TMORVEX::scannerPage() const
{
    return TabSheet3;
}

ScalePage *TMORVEX::scalePage() const
{
    return TabSheet4;
}

RealtimePage *TMORVEX::realtimePage() const
{
    return TabSheet8;
}

Tunnel *TMORVEX::tunnel() const
{
    return m_tunnel.get();
}

void TMORVEX::logFile(const QString &line)
{
    AddToLog(line);
}

void TMORVEX::alert(const QString &message)
{
    Mbox(message);
}

void TMORVEX::alertBecause(const QString &message, const QString &cause)
{
    Mbox(message, cause);
}

QString TMORVEX::sessionId() const
{
    return session_id;
}

int TMORVEX::checkSession()
{
    return check_session();
}

int TMORVEX::newSession()
{
    return get_session();
}

QString TMORVEX::backOfficeAddress() const
{
    return back_office_address();
}

QString TMORVEX::userAgent() const
{
    return user_agent;
}

bool TMORVEX::writeSettingNow(const QString &section, const QString &key, const QString &value)
{
    return write_setting_now(section, key, value);
}

void TMORVEX::paneLine(QPlainTextEdit *pane, const QString &line)
{
    appendPaneLine(pane, line);
}

void TMORVEX::mainLog(const QString &line)
{
    logger(line);
}

void TMORVEX::showDownloadFailure(const QString &message, const QString &cause)
{
    show_download_failure(message, cause);
}

bool TMORVEX::sessionGuard()
{
    return session_guard();
}

Services::RetryStep TMORVEX::retryAfterFailure(const RetryPolicy &policy, const HttpResult &answer,
                                               QPlainTextEdit *failurePane)
{
    return retry_after_failure(policy, answer, failurePane);
}

void TMORVEX::resetAttemptCount()
{
    attempt_count = 0;
}

void TMORVEX::runCommand(const QString &command)
{
    command_parser(command);
}

void TMORVEX::saveSettings()
{
    button_saveClick();
}

void TMORVEX::reportServerMessage(const HttpResult &answer, const QString &logPrefix)
{
    report_server_message(answer, logPrefix);
}

void TMORVEX::showConversionError(const QString &text)
{
    show_conversion_error(text);
}

void TMORVEX::countRunRequest()
{
    ++run_request_count;
}

bool TMORVEX::fetchOrderLabel(const WeightAnswer &recorded)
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

bool TMORVEX::scannerSendsSuffix() const
{
    return suffix_checkbox->isChecked();
}

void TMORVEX::downloadLabel(const QString &order)
{
    download_label(order);
}

bool TMORVEX::pollTimerArmed() const
{
    return mytimer->isEnabled();
}

bool TMORVEX::scaleWarenpost() const
{
    return TabSheet4->warenpost();
}

Services::OtherPagesOptions TMORVEX::takeOtherPagesOptions()
{
    const OtherPagesOptions options{TabSheet8->takeFurtherLabel(), TabSheet3->warenpost()};
    TabSheet3->clearWarenpost();
    return options;
}

QStringList TMORVEX::serialPorts() const
{
    return list_serial_ports();
}

int TMORVEX::labelWaitMs() const
{
    return sleep_ms;
}

bool TMORVEX::printRealtimeLabel(const QString &path)
{
    return PrintDocument(path, combobox_ettikettendrucker->currentText(), check_ett_adobe->isChecked(),
                         u"Echtzeit-Label"_s);
}

void TMORVEX::makeFolderAgain(const QString &folder, const QString &operation)
{
    make_folder_again(folder, operation);
}

void TMORVEX::countFailedAttempt()
{
    ++attempt_count;
}

bool TMORVEX::printOnBillPrinter(const QString &path)
{
    return PrintDocument(path, combobox_rechnungsdrucker->currentText(), check_bill_adobe->isChecked(), u"Dokument"_s);
}

void TMORVEX::paneText(QPlainTextEdit *pane, const QString &text)
{
    m_paneLines.add(pane, text);
}

QString TMORVEX::backOfficeHost() const
{
    return edit_instanz->text() + u'.' + combobox_server->currentText();
}

Services::Printers TMORVEX::printers() const
{
    return {combobox_rechnungsdrucker->currentText(), combobox_labeldrucker->currentText(),
            combobox_ettikettendrucker->currentText(), combobox_labeldrucker_gls->currentText()};
}

bool TMORVEX::realtimeEnabled() const
{
    return check_etiketten_download->isChecked();
}
