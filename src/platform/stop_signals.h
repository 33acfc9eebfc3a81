#pragma once

#include <QObject>

#include <memory>

namespace platform {

// The system asks the program to end: on Linux SIGTERM (kill, a service manager, a shutdown), SIGINT (Ctrl+C in
// the terminal it was started from) or SIGHUP (that terminal closed). Without this the process would end on the
// spot; with it the request arrives as stopRequested() on the event loop of the thread that made this object, so
// that the program can close as when the user closes its window. On Windows a window program is asked to end
// through its windows, which Qt handles already: there this object never reports anything.
//
// One object at a time: it takes over the signals' handlers and gives them back when it goes.
class StopRequests : public QObject
{
    Q_OBJECT

public:
    explicit StopRequests(QObject *parent = nullptr);
    ~StopRequests() override;
    StopRequests(const StopRequests &) = delete;
    StopRequests &operator=(const StopRequests &) = delete;

Q_SIGNALS:
    void stopRequested(int signalNumber);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
