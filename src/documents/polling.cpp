// The polling run: automatic and manual query, Stop, and the cycle over the document kinds;
// the connections of the document pages.
#include "app/tmorvex.h"

#include "base/int_conversion.h"
#include "base/shutdown.h"
#include "documents/document_folders.h"
#include "documents/poll_interval.h"
#include "services/dialogs.h"

using namespace Qt::StringLiterals;

void TMORVEX::setupDocuments()
{
    connect(button_automatik, &QPushButton::clicked, this, &TMORVEX::button_automatikClick);
    connect(button_manuell, &QPushButton::clicked, this, &TMORVEX::button_manuellClick);
    connect(Button6, &QPushButton::clicked, this, &TMORVEX::button_manuellClick);
    connect(button_stop, &QPushButton::clicked, this, &TMORVEX::button_stopClick);
    connect(button_gutschriften, &QPushButton::clicked, this, &TMORVEX::button_gutschriftenClick);
    connect(button_mahnungen, &QPushButton::clicked, this, &TMORVEX::button_mahnungenClick);
    connect(gls_testdruck_button, &QPushButton::clicked, this, &TMORVEX::gls_testdruck_buttonClick);
    connect(label_testdruck_button, &QPushButton::clicked, this, &TMORVEX::label_testdruck_buttonClick);
    connect(Button7, &QPushButton::clicked, this, &TMORVEX::Button7Click);
    setupSpoolerNotices();
    setupPrintDesk();
    ComboBox2->addItems(documentFolderItems());
    ComboBox2->setCurrentIndex(-1);
}

void TMORVEX::button_automatikClick()
{
    d_interface();
    mytimer->setInterval(500);
    mytimer->setEnabled(true);
    auto_running = true;
    logger(u"Automatik wurde gestartet."_s);
    run_request_count = 0;
}

void TMORVEX::mytimerTimer()
{
    // No second cycle may start while this one serves the event loop.
    mytimer->setEnabled(false);
    m_commands.beginCycle();
    if (!session_guard()) {
        // A back office that cannot be reached does not end the run: it is asked again after
        // the interval. A refused login has already ended it (idle mode, auto_running off).
        if (auto_running && !Shutdown::requested())
            arm_after_outage();
        return;
    }
    if (m_backOfficeUnreachable) {
        m_backOfficeUnreachable = false;
        logger(u"Backoffice wieder erreichbar. Die Automatik läuft weiter."_s);
        AddToLog(u"mytimerTimer: Backoffice wieder erreichbar. Die Automatik läuft weiter."_s);
    }
    switch_functions();
    if (Shutdown::requested())
        return;
    const std::optional<PollWait> wait = next_poll_wait();
    if (!wait)
        return;
    run_request_count = 0;
    if (auto_running) {
        mytimer->setInterval(wait->milliseconds);
        logger(u"Warte "_s + QString::number(wait->number) + u' ' + wait->unit + u'.');
        mytimer->setEnabled(true);
    } else {
        a_interface();
    }
}

std::optional<PollWait> TMORVEX::next_poll_wait()
{
    std::optional<PollWait> wait = pollWait(edit_intervall->text(), radio_sek->isChecked());
    // Without a number the run halts in running mode until Stop.
    if (!wait)
        dialogs::postError(conversionErrorMessage(edit_intervall->text()));
    return wait;
}

void TMORVEX::arm_after_outage()
{
    m_backOfficeUnreachable = true;
    const std::optional<PollWait> wait = next_poll_wait();
    if (!wait)
        return;
    run_request_count = 0;
    const QString line = u"Backoffice nicht erreichbar. Neuer Versuch in "_s + QString::number(wait->number) + u' '
        + wait->unit + u'.';
    logger(line);
    AddToLog(u"mytimerTimer: "_s + line);
    mytimer->setInterval(wait->milliseconds);
    mytimer->setEnabled(true);
}

void TMORVEX::button_manuellClick()
{
    pagecontrol->setCurrentWidget(TabSheet1);
    run_request_count = 0;
    m_commands.beginCycle();
    auto_running = true;
    session_guard();
    switch_functions();
    auto_running = false;
}

void TMORVEX::button_stopClick()
{
    if (mytimer->isEnabled())
        a_interface();
    auto_running = false;
    mytimer->setEnabled(false);
    button_stop->setEnabled(false);
    // Ends every request loop after its current document, whatever the limit.
    run_request_count = 9999999;
    logger(u"Abfrage wurde gestoppt."_s);
}

void TMORVEX::button_gutschriftenClick()
{
    run_request_count = 0;
    m_commands.beginCycle();
    auto_running = true;
    session_guard();
    request_gutschriften();
    auto_running = false;
}

void TMORVEX::button_mahnungenClick()
{
    run_request_count = 0;
    m_commands.beginCycle();
    auto_running = true;
    session_guard();
    request_mahnungen();
    auto_running = false;
}

void TMORVEX::switch_functions()
{
    const struct
    {
        QCheckBox *enabled;
        QString kind;
        void (TMORVEX::*request)();
    } kinds[] = {
        {check_rechnung_download, u"Rechnungen"_s, &TMORVEX::request_bills},
        {check_label_download, u"Versandlabel"_s, &TMORVEX::request_labels},
        {check_gutschriften_download, u"Gutschriften"_s, &TMORVEX::request_gutschriften},
        {check_gls_download, u"GLS-Label"_s, &TMORVEX::request_labels_gls},
    };
    for (const auto &kind : kinds) {
        if (Shutdown::requested())
            return;
        if (kind.enabled->isChecked()) {
            logger(kind.kind + u" werden abgerufen."_s);
            AddToLog(u"switch_functions: "_s + kind.kind + u" werden abgerufen."_s);
            (this->*kind.request)();
            if (Shutdown::requested())
                return;
            logger(kind.kind + u" wurden abgerufen."_s);
        } else {
            logger(kind.kind + u" werden nicht abgerufen."_s);
            AddToLog(u"switch_functions: "_s + kind.kind + u" werden nicht abgerufen."_s);
        }
    }
}
