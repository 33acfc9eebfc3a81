#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <functional>
#include <memory>

class QThread;

namespace testsupport {

class CaptureServer;
struct CaptureState;

// A network printer on 127.0.0.1 as the CUPS "socket" backend (AppSocket/JetDirect) sees it: the backend connects,
// writes the job's bytes and closes its side. Every connection is recorded as one received job, byte for byte.
// Served from a thread of its own, so that it keeps receiving while the test thread is blocked. Every public member
// may be called from any thread.
class CapturePrinter
{
public:
    // Receives each job as it completes, in the capture thread, in place of the list of jobs().
    using JobSink = std::function<void(const QByteArray &job)>;

    // Starts listening on a free port and returns once it does. With a sink, jobs go to it and are not kept.
    explicit CapturePrinter(JobSink sink = {});
    ~CapturePrinter();
    Q_DISABLE_COPY_MOVE(CapturePrinter)

    bool isListening() const;
    quint16 port() const;

    // The jobs received so far, oldest first. A connection still open is not a job yet.
    QList<QByteArray> jobs() const;
    // Runs the caller's event loop until at least count jobs were received.
    bool waitForJobs(int count, int timeoutMs) const;
    // The jobs received so far, which are then forgotten: none is lost or handed out twice.
    QList<QByteArray> takeJobs();
    void clear();
    // Every connection received since the start, whether its job was kept, taken, cleared or given to the sink.
    qsizetype receivedCount() const;

private:
    std::shared_ptr<CaptureState> m_state;
    QThread *m_thread = nullptr;
    CaptureServer *m_server = nullptr;
    quint16 m_port = 0;
};

} // namespace testsupport
