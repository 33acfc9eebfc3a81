#pragma once

#include <QString>
#include <QStringList>

struct HttpResult;
class QPlainTextEdit;
struct RetryPolicy;
struct WeightAnswer;

// What a room (a page or subsystem class that owns its form, state and timers) sees of the rest of the program.
// The main window provides it. Calls that talk to the back office or show a box serve the event loop, so a room
// looks at its own state again after them.
class Services
{
public:
    virtual ~Services() = default;

    // The log file, with every session id masked.
    virtual void logFile(const QString &line) = 0;
    // A line of a log pane (a room's own or the main one), stamped and masked, shown together with the other panes'
    // lines in batches; paneText without stamp and mask.
    virtual void paneLine(QPlainTextEdit *pane, const QString &line) = 0;
    virtual void paneText(QPlainTextEdit *pane, const QString &text) = 0;
    virtual void mainLog(const QString &line) = 0;
    // The alert window; a message that comes while another shows is added to it. `cause`: why, in plain words.
    virtual void alert(const QString &message) = 0;
    virtual void alertBecause(const QString &message, const QString &cause) = 0;
    // The alert for a download given up: shown, held 4 s, cleared unless another message came meanwhile.
    virtual void showDownloadFailure(const QString &message, const QString &cause) = 0;
    // "Server meldet: …" of an answer's X-Error-Message in the main pane (and the log file under the prefix, when
    // one is given) and the alert; nothing when the answer has none.
    virtual void reportServerMessage(const HttpResult &answer, const QString &logPrefix) = 0;
    // A field's text that is not a number, said as the settings say it.
    virtual void showConversionError(const QString &text) = 0;

    // The session: its id (empty when there is none), a check of it against the back office (1: valid), a new
    // login (1: logged in), and every id this run has known, for masking them in a room's own pane.
    virtual QString sessionId() const = 0;
    virtual int checkSession() = 0;
    virtual int newSession() = 0;
    virtual QStringList knownSessionIds() const = 0;
    // Logs in when there is no session, else checks it and logs in when the check fails; true with a valid session.
    virtual bool sessionGuard() = 0;

    // The retry pattern every request shares: the failure counted in one counter of the program, logged with its
    // cause, then another try (after the policy's wait and session check), or given up (counter reset), or Stop when
    // the program is closing. A request that succeeded resets the counter.
    // `failurePane`: the pane of the counted failure line; nullptr: the main pane.
    enum class RetryStep { Again, GiveUp, Stop };
    virtual RetryStep retryAfterFailure(const RetryPolicy &policy, const HttpResult &answer,
                                        QPlainTextEdit *failurePane)
        = 0;
    virtual void resetAttemptCount() = 0;
    // A failure counted without the rest of the pattern.
    virtual void countFailedAttempt() = 0;
    // A command of the back office, as its answers carry them.
    virtual void runCommand(const QString &command) = 0;
    // One more request of the running cycle, counted against its limit.
    virtual void countRunRequest() = 0;

    // The label of an order whose weight the back office recorded, GLS or DHL as the answer says, fetched a moment
    // later and printed; false when the program is closing.
    virtual bool fetchOrderLabel(const WeightAnswer &recorded) = 0;
    // The DHL label of an order, fetched and printed as the label settings say.
    virtual void downloadLabel(const QString &order) = 0;
    // A stored label on the realtime label printer, or a document on the bill printer, as their settings say; false
    // when it could not be handed over.
    virtual bool printRealtimeLabel(const QString &path) = 0;
    virtual bool printOnBillPrinter(const QString &path) = 0;
    // A document folder made again when it has gone since the start, said in the log file under the operation.
    virtual void makeFolderAgain(const QString &folder, const QString &operation) = 0;
    // Whether the polling run's timer is armed (a cycle is due or running).
    virtual bool pollTimerArmed() const = 0;

    // The one-shot options of a weight that sit on other pages: "Warenpost" on the scale page (read by the scanner),
    // and those the scale's weight takes from the scanner and realtime pages, cleared as it takes them.
    virtual bool scaleWarenpost() const = 0;
    struct OtherPagesOptions
    {
        bool realtimeFurtherLabel = false;
        bool scannerWarenpost = false;
    };
    virtual OtherPagesOptions takeOtherPagesOptions() = 0;
    // The serial ports of the system.
    virtual QStringList serialPorts() const = 0;

    // What every request to the back office needs, and its host name (instance and server) for the tunnel.
    virtual QString backOfficeAddress() const = 0;
    virtual QString backOfficeHost() const = 0;
    virtual QString userAgent() const = 0;

    // One value written to the settings file at once; false, with the box that says why, when it could not be.
    virtual bool writeSettingNow(const QString &section, const QString &key, const QString &value) = 0;
    // Every setting as the window shows it, saved as the save button does.
    virtual void saveSettings() = 0;
    // The four printers as the lists show them.
    struct Printers
    {
        QString documents;
        QString labels;
        QString realtimeLabels;
        QString glsLabels;
    };
    virtual Printers printers() const = 0;
    // The realtime link is switched on ("Echtzeitanbindung aktivieren").
    virtual bool realtimeEnabled() const = 0;
    // The scanner ends each barcode with Return, so a field waits for it instead of sending at a length.
    virtual bool scannerSendsSuffix() const = 0;
    // The wait before the label of a weight is fetched ("Sleep").
    virtual int labelWaitMs() const = 0;

protected:
    Services() = default;
    Services(const Services &) = default;
    Services &operator=(const Services &) = default;
};
