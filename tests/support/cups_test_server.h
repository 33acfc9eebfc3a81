#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

class QProcess;
class QTemporaryDir;

namespace testsupport {

// One job as the private spooler reports it.
struct SpooledJob
{
    // The values of the IPP job-state enumeration.
    enum class State { Pending = 3, Held, Processing, Stopped, Canceled, Aborted, Completed };

    int id = 0;
    QString printer;
    QString title;  // job-name
    QString format; // document-format of its document
    State state = State::Pending;

    bool isFinal() const { return state >= State::Canceled; }
};

// A private CUPS scheduler for tests. The constructor starts /usr/sbin/cupsd with a configuration and all its files
// in a temporary folder, listening only on a Unix socket in that folder (no network port, no browsing, no sharing),
// and points this process's libcups at it (CUPS_SERVER), so that the program's printing code talks to it and never to
// the system's spooler. Works as root and as an ordinary user. The destructor stops cupsd, removes the folder and
// restores the environment.
//
// Printers are raw queues without a driver: a job's document reaches the device unchanged, whatever its format.
// Their devices are socket://127.0.0.1:PORT, meant for a CapturePrinter.
//
// Use from the test thread only: libcups keeps its server setting per thread.
class CupsTestServer
{
public:
    CupsTestServer();
    ~CupsTestServer();
    Q_DISABLE_COPY_MOVE(CupsTestServer)

    bool isRunning() const;
    // Why starting or the last administrative request failed, with cupsd's own messages where there are any.
    QString errorString() const;
    QString socketPath() const;

    // Adds (or changes) an enabled, accepting raw queue whose device is the capture printer on that port.
    bool addPrinter(const QString &name, quint16 capturePort);
    bool setDefaultPrinter(const QString &name);
    // A queue stopped with a reason, as cupsdisable -r does, and started again (cupsenable); a queue that refuses
    // new jobs (cupsreject) and takes them again (cupsaccept); a job withdrawn (cancel).
    bool stopQueue(const QString &name, const QString &reason);
    bool startQueue(const QString &name);
    bool setAcceptingJobs(const QString &name, bool accepting);
    bool cancelJob(int jobId);
    bool holdJob(int jobId);
    // cupsd frozen (SIGSTOP): it keeps its connections and answers nothing until thawed (SIGCONT).
    bool freeze();
    bool thaw();
    // Sets the queue's default media (media-default), as "lpadmin -p NAME -o media-default=MEDIA" does. A raw queue
    // keeps the name as given and reports no media-ready.
    bool setMediaDefault(const QString &name, const QString &media);

    // Every job the scheduler knows, finished ones included, by ascending id.
    QList<SpooledJob> jobs() const;
    std::optional<SpooledJob> job(int jobId) const;
    // Runs the caller's event loop until the job is canceled, aborted or completed; returns its last known state.
    std::optional<SpooledJob> waitForFinalState(int jobId, int timeoutMs) const;

    // The end of cupsd's error log, for failure messages.
    QString logTail(int lines = 40) const;

private:
    bool start();
    bool writeConfiguration();
    bool waitUntilAccepting(int timeoutMs);
    void pointLibcupsHere();
    void restoreEnvironment();
    QString startFailure(const QString &reason) const;

    struct SavedVariable
    {
        QByteArray name;
        std::optional<QByteArray> value;
    };

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_cupsd;
    QString m_root;
    QString m_socketPath;
    QString m_error;
    bool m_running = false;
    QList<SavedVariable> m_savedEnvironment;
};

} // namespace testsupport
