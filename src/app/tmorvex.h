#pragma once

#include <QSizeF>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "app/station_status.h"
#include "base/window_timer.h"
#include "printing/print_journal.h"
#include "server/command_dispatch.h"
#include "services/pane_lines.h"
#include "services/services.h"
#include "tunnel/tunnel_timing.h"

#include <array>
#include <memory>
#include <optional>

#include "ui_page_druckeinstellungen.h"
#include "ui_page_drucker.h"
#include "ui_page_einstellungen.h"
#include "ui_page_toolbox.h"
#include "ui_page_touren.h"
#include "ui_tmorvex.h"

struct DownloadKind;
struct DownloadLine;
class HttpClient;
struct HttpResult;
class IniFile;
class QSerialPort;
class TForm1;
class TunnelClient;
struct SettingTarget;
namespace settings {
struct Setting;
enum class Operation;
} // namespace settings
namespace platform {
class InstanceBeacon;
class InstanceMutex;
} // namespace platform

// The main window. It holds the controls of the pages that are not rooms of their own (one Designer form per page,
// inherited so every control is a member under its own name) and the operations of the subsystems that call each
// other (the polling run, the document kinds, the session, the commands); each subsystem's operations are defined in
// a source file of that subsystem's folder. The rooms (the DATEV, Hermes, freight, scanner, scale and realtime
// pages, the tunnel, the vouchers) own their forms and state and see the window through Services.
class TMORVEX : public QWidget,
                public Services,
                private Ui::MainForm,
                private Ui::PageDrucker,
                private Ui::PageToolbox,
                private Ui::PageEinstellungen,
                private Ui::PageDruckeinstellungen,
                private Ui::PageTouren
{
    Q_OBJECT

public:
    explicit TMORVEX(TForm1 *alertWindow, QWidget *parent = nullptr);
    ~TMORVEX() override;

    // Runs the single-instance rule and the start-up steps the first paint needs. False: the process must end. From
    // the event loop, once the window has been painted, the other pages are built and the settings loaded, then the
    // steps that talk to the help centre and the back office follow, so the window is shown and responds while they
    // run; startupFinished() tells when they are done.
    bool initialize();

    // Logs.
    void AddToLog(const QString &line);
    void logger(const QString &Text);
    void g_logger(const QString &Text);
    void w_logger(const QString &Text);
    // The panes show their new lines in batches (PaneLines); this shows the waiting ones at once.
    void show_waiting_pane_lines();

    // Window modes.
    void a_interface();
    void d_interface();

    void wait_ms(quint32 ms);
    static qint64 file_size_of(const QString &path);

    // Alert window.
    // Shows the message; one that comes while another shows is added to it. `cause`: why, in plain words.
    void Mbox(const QString &show_message, const QString &cause = QString());

    // Session.
    int get_session();
    int check_session();
    // Logs in when there is no session, else checks it and logs in when the check fails.
    // Returns whether the guard ended with a verified session.
    bool session_guard();
    QString back_office_address() const;

    // Server commands.
    void command_parser(const QString &command);

    // Polling run.
    void button_automatikClick();
    void button_manuellClick();
    void button_stopClick();
    void button_gutschriftenClick();
    void button_mahnungenClick();
    void mytimerTimer();
    void switch_functions();

    // Bills and delivery notes.
    void request_bills();
    void request_labels();
    void request_gutschriften();
    void request_mahnungen();
    void request_labels_gls();

    // Shipping labels.
    void download_label(const QString &labels);
    void print_label(const QString &labels);
    // The same under a print journal row already written (0: a new row).
    void print_label_as(const QString &labels, qint64 journalRow, const QString &printer = QString());
    void download_label_gls(const QString &labels);
    void print_label_gls(const QString &labels);
    void print_label_gls_as(const QString &labels, qint64 journalRow, const QString &printer = QString());
    void gls_testdruck_buttonClick();

    // Credit notes and dunning letters.
    void download_gutschrift(const QString &gutschrift);
    void print_gutschrift(const QString &gutschrift);
    void download_mahnung(const QString &mahnung);
    void print_mahnung(const QString &mahnung);

    // Toolbox, test prints, document folders.
    void label_testdruck_buttonClick();
    void Button7Click();
    void download_bill(const QString &bill);
    void print_bill(const QString &bill);
    QString bill_type_suffix() const;

    // Printing.
    // `kind` names the document in the print journal and in the lines of its follow-up ("Rechnung", "Versandlabel").
    bool PrintDocument(const QString &doc, const QString &pdrv, bool byPdfApplication, const QString &kind = QString());
    // The print journal and the follow-up of every job handed to the spooler.
    class PrintDesk *printDesk() const { return m_printDesk.get(); }
    class PrintJobsPage *printJobsPage() const;

    // Settings.
    bool load_settings();
    void button_saveClick();
    void button_resetClick();
    void check_druckverzoegerungEnter();

    // Services of the window to its rooms.
    void logFile(const QString &line) override;
    void alert(const QString &message) override;
    void alertBecause(const QString &message, const QString &cause) override;
    QString sessionId() const override;
    int checkSession() override;
    int newSession() override;
    QStringList knownSessionIds() const override;
    QString backOfficeAddress() const override;
    QString userAgent() const override;
    bool writeSettingNow(const QString &section, const QString &key, const QString &value) override;
    void paneLine(QPlainTextEdit *pane, const QString &line) override;
    void mainLog(const QString &line) override;
    void showDownloadFailure(const QString &message, const QString &cause) override;
    bool sessionGuard() override;
    RetryStep retryAfterFailure(const RetryPolicy &policy, const HttpResult &answer,
                                QPlainTextEdit *failurePane) override;
    void resetAttemptCount() override;
    void runCommand(const QString &command) override;
    void saveSettings() override;
    void reportServerMessage(const HttpResult &answer, const QString &logPrefix) override;
    void showConversionError(const QString &text) override;
    void countRunRequest() override;
    bool fetchOrderLabel(const WeightAnswer &recorded) override;
    bool scannerSendsSuffix() const override;
    void downloadLabel(const QString &order) override;
    bool pollTimerArmed() const override;
    bool scaleWarenpost() const override;
    OtherPagesOptions takeOtherPagesOptions() override;
    QStringList serialPorts() const override;
    int labelWaitMs() const override;
    bool printRealtimeLabel(const QString &path) override;
    bool printOnBillPrinter(const QString &path) override;
    void paneText(QPlainTextEdit *pane, const QString &text) override;
    QString backOfficeHost() const override;
    Printers printers() const override;
    bool realtimeEnabled() const override;
    void makeFolderAgain(const QString &folder, const QString &operation) override;
    void countFailedAttempt() override;

    // Values the window holds for the whole run.
    QString session_id;
    int session_retry_count = 0;
    int attempt_count = 0;
    bool auto_running = false;
    int run_request_count = 0;
    int max_requests = 9999;
    QString user_agent;
    QString gsprintexe;
    int tunnel_port = tunnel::kDefaultPort;
    int sleep_ms = 3000;
    // Why the program folder is not the executable's, said once in the log at start-up; empty when it is.
    QString program_folder_note;
    // What the program was started with besides the program, repeated by the entry that starts it with the session.
    QStringList session_start_arguments;
    QString hermes_path;

    QStringList Flabels;

    WindowTimer *mytimer = nullptr;

    // The rooms.
    class DatevPage *datevPage() const;
    class HermesPage *hermesPage() const;
    class FreightPage *freightPage() const;
    class ScannerPage *scannerPage() const;
    class ScalePage *scalePage() const;
    class RealtimePage *realtimePage() const;
    class Tunnel *tunnel() const;

    // The station at a glance: the strip at the foot, the tray icon, and what they show.
    class StatusStrip *statusStrip() const { return m_statusStrip; }
    class StationTray *tray() const { return m_tray.get(); }
    const StationStatus &station() const { return m_station; }
    void refresh_station();
    // Ends the program as closing the window does, also when closing would only hide it in the tray.
    void quit_program();
    void button_verbindung_testenClick();
    void check_session_startClick(bool checked);

Q_SIGNALS:
    // The window's first paint has happened: what need not come before it may follow.
    void firstPainted();
    void startupFinished();
    // A new session after a login; the tunnel's next connection carries it.
    void sessionIdChanged(const QString &sessionId);

protected:
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupStation();
    void show_tray();
    // The pages into scroll areas, once the window has another size than its design's.
    void fit_pages();
    void request_ended(const QUrl &url, const struct HttpResult &result);
    void show_from_tray();
    void toggle_automatic_from_tray();
    void alert_posted(const QString &message, const QString &cause);
    // Opens at the design size, smaller where the screen is.
    void fit_to_screen();
    // What the first paint shows: the frame with its tabs, the first page and the status strip.
    void setupFirstPage();
    void setupStatusStrip();
    // The other pages and everything wired to them, once, after the first paint (connect_at_startup): building
    // them costs the start as much as all the rest of it. Until then their controls are null.
    void build_pages();
    // The month and year lists of the bill query, each with an empty first entry.
    void fill_period_lists();
    void setupSettings();
    void setupSmallHandlers();
    QList<QWidget *> runningModeControls() const;

    // Start-up sequence and its steps.
    bool single_instance_first_half();
    // The steps before the first paint; finish_startup_sequence() the others, on the pages built after it. False:
    // the process must end, or (finish) the settings did not load.
    bool run_startup_sequence();
    bool finish_startup_sequence();
    bool single_instance_second_half();
    void create_folders();
    // A program folder that takes no file is said once, in the log pane and the alert window.
    void report_unwritable_program_folder();
    QStringList list_serial_ports() const;
    void fill_serial_port_list();
    void fill_printer_lists();
    void select_stored_printers(bool includeRealtimePrinter);
    void select_server_entry(const QString &storedServer);
    void version_check();
    // The start-up steps that talk to the help centre and the back office.
    void connect_at_startup();
    bool access_data_present() const;

    // Session attempt with the number of failed login requests carried over.
    int get_session_attempt(int failedLogins);

    // Settings: load, save and reset walk the settings table; each row's target is found here.
    // The row whose number stopped the reading; nullptr when every row was read.
    const settings::Setting *read_settings(const IniFile &ini, settings::Operation operation);
    std::optional<int> check_setting(const settings::Setting &row);
    bool write_setting(IniFile &ini, const settings::Setting &row);
    SettingTarget setting_target(const settings::Setting &row);
    std::optional<SettingTarget> control_binding(QStringView name);
    std::optional<SettingTarget> value_binding(QStringView name);
    std::array<QComboBox *, 4> printer_lists() const;
    QString read_password(const QString &value);
    // Shows why when the password cannot be protected.
    std::optional<QString> protected_password();
    // A password still stored in the older readable form is rewritten protected.
    void upgrade_stored_password();
    void set_datev_active(bool on);
    void show_conversion_error(const QString &text);
    // The same message for a setting's value, with its section and key in the log file.
    void show_setting_conversion_error(const settings::Setting &row, const QString &text);

    // The shared retry pattern of list and download requests: counts the failure, logs it with
    // its cause and either gives up (counter reset) or waits and checks the session as the kind
    // asks. Stop: the program is closing, the operation ends without a further line.
    // `pane`: the log pane of the failure line; nullptr: the main pane.
    RetryStep retry_after_failure(const struct RetryPolicy &policy, const HttpResult &answer,
                                  QPlainTextEdit *pane = nullptr);
    void session_guard_logged(const QString &logPrefix);
    // Refuses a document name that cannot safely become a file name, with a log line.
    bool accept_document_name(const QString &name, const QString &logPrefix);
    // Alert for a download given up, held 4 s, then cleared.
    void show_download_failure(const QString &message, const QString &cause = QString());
    // Hides the alert window early and marks it free, unless a message came after message `shown`.
    void release_alert(int shown);
    // The number of the newest alert message, for release_alert().
    int newest_alert() const;
    // The list loop: downloads each name in order and ends early when the run was stopped or the
    // per-cycle limit is reached.
    void download_each(const QStringList &names, void (TMORVEX::*download)(const QString &));
    // "Server meldet: " in the pane (and the log file when a prefix is given) and the alert window.
    void report_server_message(const HttpResult &answer, const QString &logPrefix);
    // Creates (or empties) the document file, writes the log lines and streams the answer into it.
    HttpResult fetch_document(HttpClient &http, const QString &operation, const QString &url, const QString &path,
                              const QStringList &logLines);
    // Makes a document folder again when it has gone since the start (deleted by hand), said in the log file under
    // the operation's name.
    void make_folder_again(const QString &folder, const QString &operation);
    QString document_filter() const;
    // The line in the main log pane, then with the operation in front in the log file.
    void log_both(const QString &operation, const QString &line);
    void report_print_failure(const QString &logPrefix, const QString &line);
    // A spooler that is slow to take a job is said in the pane; a job it took after the wait ended, in the log file.
    void setupSpoolerNotices();
    // What the follow-up of print jobs says, where it says it; documents handed over again.
    void setupPrintDesk();
    void open_print_journal();
    void hand_over_again(const PrintJournal::Entry &entry, const QString &why);
    // "Erneut drucken" on the journal page: the stored file again, recorded as a reprint.
    void reprint_from_journal(const PrintJournal::Entry &entry, const QString &printer);
    // A PDF submission recorded in the print journal row `row` (0: unrecorded) and followed afterwards.
    // The shown size of a label's first page (Ghostscript), said in the log file when it cannot be read.
    std::optional<QSizeF> label_page_size(const QString &file);
    bool print_pdf_recorded(qint64 row, const QString &kind, const QString &doc, const QString &pdrv,
                            bool byPdfApplication);
    void setupDocuments();
    void setupDatev();
    void setupHermes();
    void setupVouchers();
    void setupFreight();
    // One value written to the settings file at once (the file is read and saved around it).
    bool write_setting_now(const QString &section, const QString &key, const QString &value);
    void setupTunnel();
    void setupLabelQueue();
    void setupScanner();
    void setupScale();
    void request_family(const struct DocumentFamily &family);
    void download_family(const DocumentFamily &family, const QString &number);
    void print_family(const DocumentFamily &family, const QString &number);
    QCheckBox *family_print_switch(const DocumentFamily &family) const;
    // A document name with its double-document chain; true when the named document arrived.
    bool download_bill_with(const QString &bill, bool forceBill);
    bool fetch_bill(const QString &bill, bool forceBill);
    // The download of a bill or label, stored and handed to its printer as the kind says; true when the
    // request succeeded. `forceBill` asks for the bill whatever "Rechnungen statt Lieferscheine" says.
    bool download_document(const DownloadKind &kind, const QString &name, bool forceBill = false);
    void hand_over_download(const DownloadKind &kind, const QString &name, qint64 bytes);
    QString download_query_suffix(const DownloadKind &kind, bool forceBill) const;
    void write_download_lines(const QList<DownloadLine> &lines);
    struct DownloadPrinting
    {
        QCheckBox *printSwitch;
        void (TMORVEX::*print)(const QString &);
    };
    DownloadPrinting download_printing(const DownloadKind &kind) const;
    struct BillFilterInput bill_filter_input() const;

    void appendPaneLine(class QPlainTextEdit *pane, const QString &text);

    // The wait before the next cycle, from the interval field; shows the conversion error when it
    // holds no number.
    std::optional<struct PollWait> next_poll_wait();
    // The session guard of a cycle found the back office unreachable: the next try after the interval.
    void arm_after_outage();

    TForm1 *m_alert = nullptr;
    std::unique_ptr<HttpClient> m_startupClient;
    std::unique_ptr<platform::InstanceMutex> m_instanceMutex;
    std::unique_ptr<platform::InstanceBeacon> m_beacon;
    QString m_storedServer;
    QString m_storedPrinters[4];
    QStringList m_previousSessionIds;
    CommandDispatcher m_commands;
    bool m_instanceOwned = false; // this copy passed the single-instance rule
    bool m_backOfficeUnreachable = false;
    bool m_passwordInOlderForm = false; // as the settings file was last read
    QStringList m_keysNotLoaded;        // saved keys the last load did not reach; save asks before overwriting
    // The start-up may go on to the back office.
    bool m_settingsLoadedAtStartup = false;
    // Runs connect_at_startup after the window's first paint, or after kBackOfficeStepsWithoutPaintMs.
    QTimer m_backOfficeSteps;
    PaneLines m_paneLines;
    static constexpr int kBackOfficeStepsWithoutPaintMs = 1000;
    std::unique_ptr<class Vouchers> m_vouchers;
    std::unique_ptr<class PrintDesk> m_printDesk;
    std::unique_ptr<class Tunnel> m_tunnel;
    StationStatus m_station;
    class StatusStrip *m_statusStrip = nullptr;
    std::unique_ptr<class StationTray> m_tray;
    QTimer m_stationTimer;
    bool m_quitting = false;
    bool m_pagesFit = false;
    bool m_pagesBuilt = false;
    bool m_painted = false;
    bool m_singleInstanceRule = true; // as the settings file says, for its box
    bool m_testingConnection = false;
};
