// Start-up of the main window: the single-instance rule and the start-up sequence.
#include "app/tmorvex.h"

#include "app/version_check.h"
#include "app/window_title.h"
#include "base/program_folder.h"
#include "base/shutdown.h"
#include "platform/printing.h"
#include "platform/serial_ports.h"
#include "platform/single_instance.h"
#include "printing/print_desk.h"
#include "printing/print_jobs_page.h"
#include "server/back_office.h"
#include "server/http_client.h"
#include "services/dialogs.h"
#include "services/settings_file.h"
#include "tunnel/tunnel.h"
#include "tunnel/tunnel_timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace {
const QString kInstanceActive = u"Es ist bereits eine Instanz des Morvex Connectors aktiv"_s;
const QString kInstancePlaceholder = u"Instanzname"_s;
} // namespace

bool TMORVEX::single_instance_first_half()
{
    const IniFile ini(settingsFilePath());
    if (!ini.readBool(u"Config"_s, u"SingleInstance"_s, true))
        return true;
    if (!platform::activateRunningInstance())
        return true;
    dialogs::showMessage(kInstanceActive);
    AddToLog(u"Init: "_s + kInstanceActive);
    return false;
}

bool TMORVEX::single_instance_second_half()
{
    const IniFile ini(settingsFilePath());
    // Its box is on a page built after the first paint (finish_startup_sequence).
    m_singleInstanceRule = ini.readBool(u"Config"_s, u"SingleInstance"_s, true);
    if (!m_singleInstanceRule)
        return true;
    m_instanceMutex = std::make_unique<platform::InstanceMutex>();
    if (!m_instanceMutex->acquire()) {
        dialogs::showMessage(kInstanceActive);
        return false;
    }
    // Lets a later copy find this window and bring it to the front.
    m_beacon = std::make_unique<platform::InstanceBeacon>();
    connect(m_beacon.get(), &platform::InstanceBeacon::activationRequested, this, [this] {
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        show();
        raise();
        activateWindow();
    });
    m_beacon->listen();
    return true;
}

void TMORVEX::create_folders()
{
    const QDir folder(ProgramFolder::path());
    for (const QString &name : {u"Mahnungen"_s, u"Datev"_s, u"Gutschriften"_s, u"Versandlabel"_s, u"Rechnungen"_s,
                                u"Etiketten"_s, u"Lieferscheine"_s, u"Logs"_s}) {
        if (!folder.exists(name))
            folder.mkpath(name);
    }
}

void TMORVEX::report_unwritable_program_folder()
{
    const QString folder = ProgramFolder::path();
    if (ProgramFolder::isWritable(folder))
        return;
    const QString message = u"Im Programmordner "_s + QDir::toNativeSeparators(folder)
        + u" kann nicht geschrieben werden: Einstellungen, Dokumente und Logs werden nicht gespeichert."_s;
    AddToLog(u"Init: "_s + message); // reaches the log file only if the folder takes a log after all
    logger(message);
    Mbox(message);
}

QStringList TMORVEX::list_serial_ports() const
{
    return platform::serialPortNames();
}

bool TMORVEX::access_data_present() const
{
    const QString instance = edit_instanz->text();
    return !instance.isEmpty() && instance != kInstancePlaceholder && !m_storedServer.isEmpty();
}

void TMORVEX::fill_printer_lists()
{
    const platform::PrinterList installed = platform::installedPrinters();
    const QStringList &printers = installed.names;
    if (printers.isEmpty())
        return;
    const QString &defaultPrinter = installed.defaultName;
    for (QComboBox *list : printer_lists()) {
        list->clear();
        list->addItems(printers);
        list->setCurrentIndex(printers.indexOf(defaultPrinter));
    }
    Druckauftraege->setPrinters(printers);
    select_stored_printers(true);
}

void TMORVEX::select_stored_printers(bool includeRealtimePrinter)
{
    const std::array<QComboBox *, 4> lists = printer_lists();
    const int count = includeRealtimePrinter ? 4 : 3;
    for (int i = 0; i < count; ++i) {
        // Exact, case-sensitive match; an unknown name leaves the current (default) selection.
        const int index = lists[i]->findText(m_storedPrinters[i], Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            lists[i]->setCurrentIndex(index);
    }
}

void TMORVEX::select_server_entry(const QString &storedServer)
{
    if (combobox_server->count() == 0)
        combobox_server->addItems(backoffice::serverListEntries());
    if (storedServer == QString::fromUtf16(backoffice::kSecondDomain)) {
        combobox_server->setCurrentIndex(1);
    } else if (storedServer == QString::fromUtf16(backoffice::kAlternateDomain)) {
        // The list has no entry for the alternate domain: show it as typed text so that the
        // requests keep going there and the next save keeps it.
        combobox_server->setCurrentIndex(-1);
        combobox_server->setEditText(storedServer);
    } else {
        combobox_server->setCurrentIndex(0);
    }
}

void TMORVEX::version_check()
{
    const HttpResult answer = m_startupClient->get(helpcentre::versionFileUrl());
    if (answer.cancelled)
        return;
    if (!answer.ok) {
        // The help centre only tells about new versions: the workstation's work does not wait for it.
        AddToLog(u"version_check: "_s + answer.cause());
        logger(u"Die Versionsprüfung im Helpcenter ist fehlgeschlagen: "_s + answer.errorText);
        return;
    }
    if (const QString problem = helpcentre::notAVersion(answer.body); !problem.isEmpty()) {
        AddToLog(u"version_check: Exception: InvalidVersion Value: "_s + problem);
        logger(u"Die Versionsprüfung im Helpcenter ist fehlgeschlagen: "_s + problem);
        return;
    }
    if (const auto message = helpcentre::newVersionMessage(answer.body, label_version->text()))
        logger(*message);
}

bool TMORVEX::run_startup_sequence()
{
    m_startupClient = std::make_unique<HttpClient>(); // 1
    // 3: the serial ports are listed once the window shows (fill_serial_port_list).
    if (!single_instance_second_half()) // 5
        return false;
    m_instanceOwned = true;
    setWindowTitle(mainWindowTitle(label_version->text())); // 6
    attempt_count = 0;                                      // 8
    session_retry_count = 0;
    create_folders();                                                                                  // 9
    gsprintexe = QDir::toNativeSeparators(ProgramFolder::filePath(u"GhostView/gsview/gsprint.exe"_s)); // 10
    return true;
}

bool TMORVEX::finish_startup_sequence()
{
    TabSheet8->QueTimer->setEnabled(true); // 4
    SingleInstanceCheckBox->setChecked(m_singleInstanceRule);
    DATEV->fill_methods(); // 7
    open_print_journal();  // 9
    if (!load_settings())  // 11 (builds user_agent)
        return false;
    m_startupClient->setUserAgent(user_agent);
    tunnel_port = tunnel::tunnelPort(tunnel_port); // 12
    AddToLog(u"WebsocketPort: "_s + QString::number(tunnel_port));
    // 13: port and TLS stay as they are now until the next start.
    m_tunnel->open(tunnel_port, check_ssl->isChecked());
    pagecontrol->setCurrentWidget(TabSheet1);                                                            // 14
    fill_printer_lists();                                                                                // 16
    select_server_entry(m_storedServer);                                                                 // 17
    button_stop->setEnabled(false);                                                                      // 18
    for (QPlainTextEdit *pane : {log, TabSheet3->logPane(), TabSheet4->logPane(), TabSheet6->logPane()}) // 19
    {
        m_paneLines.drop(pane);
        pane->clear();
    }
    logger(u"Einstellungen geladen."_s);
    g_logger(u"Einstellungen geladen."_s);
    w_logger(u"Einstellungen geladen."_s);
    TabSheet6->h_logger(u"Einstellungen geladen."_s);
    m_tunnel->webtimer->setEnabled(true); // 20
    return true;
}

void TMORVEX::fill_serial_port_list()
{
    // Asking the system for its serial ports takes milliseconds that the first paint does not wait for. The port
    // the settings put into the list stays shown; without settings the first port is, as the list comes.
    TabSheet4->fill_ports(list_serial_ports(), m_settingsLoadedAtStartup);
}

void TMORVEX::connect_at_startup()
{
    const auto finished = qScopeGuard([this] { Q_EMIT startupFinished(); });
    // Closed before its first paint: nothing more to start.
    if (Shutdown::requested())
        return;
    // The first paint showed the first page: the others, and the steps that fill them, follow now.
    build_pages();
    m_settingsLoadedAtStartup = finish_startup_sequence();
    report_unwritable_program_folder();
    // The tray asks the desktop's session bus, which the first paint need not wait for.
    show_tray();
    fill_serial_port_list();
    if (!m_settingsLoadedAtStartup || Shutdown::requested())
        return;
    // Documents the last run stored but never handed to the spooler, and jobs it did not see to their end.
    m_printDesk->recoverAfterStart();
    if (access_data_present()) { // 15
        TabSheet9->fill_freight_lists(*m_startupClient);
        if (Shutdown::requested())
            return;
    }
    version_check(); // 21
    if (Shutdown::requested())
        return;
    if (!access_data_present()) { // 22
        logger(u"Bitte Zugangsdaten kontrollieren"_s);
        return;
    }
    session_guard();
    if (Shutdown::requested())
        return;
    if (check_autostart->isChecked())
        button_automatikClick();
    m_tunnel->webtimer->setEnabled(check_etiketten_download->isChecked());
}
