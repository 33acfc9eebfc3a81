#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace testsupport {
class CapturePrinter;
class CupsTestServer;
} // namespace testsupport

namespace demo {

// The demo's printers: a private CUPS scheduler of this process (cupsd with its configuration and spool in a
// temporary folder, reached through a Unix socket, started as whoever runs the program, root or not) with one raw
// queue per name. Each queue's device is socket://127.0.0.1:PORT, a capture server in this process that writes
// every job it receives into `outputFolder` as <queue>-<n>.pdf (or .prn when the job is no PDF, e.g. GLS label
// data), n counting on from what the folder already holds.
//
// While it runs, this process's libcups talks to the private scheduler only (CUPS_SERVER): the program sees the
// demo's queues and none of the machine's, and the system's spooler and the user's printers are never touched.
// The destructor stops cupsd, which takes its queues with it, removes its folder and restores the environment;
// cupsd also ends when this process is killed.
class DemoPrinters
{
public:
    // The first queue becomes the default. Use from the main thread only (libcups keeps its server per thread).
    DemoPrinters(const QStringList &queues, const QString &outputFolder);
    ~DemoPrinters();
    DemoPrinters(const DemoPrinters &) = delete;
    DemoPrinters &operator=(const DemoPrinters &) = delete;

    bool isReady() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    // The private scheduler's folder (its socket, configuration and logs).
    QString spoolerFolder() const;
    // A queue stopped as an operator's cupsdisable -r does, with the words it is stopped with, and started again;
    // false with errorString() when the scheduler refused.
    bool stopQueue(const QString &queue, const QString &reason);
    bool startQueue(const QString &queue);

private:
    std::unique_ptr<testsupport::CupsTestServer> m_cups;
    std::vector<std::unique_ptr<testsupport::CapturePrinter>> m_captures;
    QString m_error;
};

} // namespace demo
