#pragma once

#include <memory>

class QCommandLineParser;

namespace demo {

class DemoRun;

// "--demo": the program runs against a back office and printers inside its own process, in a folder of its own, so
// that it can be seen at work on any machine without access data and without touching real settings or printers.
//
// - Folder: $XDG_DATA_HOME/morvex-connector/demo (~/.local/share/morvex-connector/demo), or --program-folder. A
//   folder that holds anything but an earlier demo is refused. The settings file there is (re)written on every
//   start: access data of the stand-in, the demo's printers, the automatic run and the realtime link on.
// - Back office: the tests' stand-in (tests/support), played from a thread of this process behind a loopback proxy
//   that only this run uses, with a certificate authority that only this run trusts (DemoBackOffice).
// - Printers: a private cupsd of this run with the queues Demo-Dokumente, Demo-Versandlabel, Demo-GLS and
//   Demo-Etiketten, whose jobs land as files in <folder>/Drucker (DemoPrinters).
// - The window title ends in "(Demo)". The private spooler ends with the program, also when it is asked to end
//   by a signal (platform/stop_signals.h).
// - --demo-interval SECONDS (default 5): the polling interval written into the demo's settings, and the pace at
//   which the back office's day brings new orders. The program's own waits stay as they are.
// - Once per run, after six intervals, the label queue stops for four intervals ("keine Etiketten eingelegt") and
//   starts again, so that the follow-up of print jobs shows what a packing table sees then.
// - --demo-print-delay SECONDS: the print delay setting on, with that many seconds.
class DemoMode
{
public:
    DemoMode();
    ~DemoMode();
    DemoMode(const DemoMode &) = delete;
    DemoMode &operator=(const DemoMode &) = delete;

    // Adds --demo, --demo-interval and --demo-print-delay.
    static void addOptions(QCommandLineParser &options);

    // Without --demo does nothing and returns true. With it sets the demo up in its folder (--program-folder, when
    // given), which becomes the program folder; false when that failed (the user has been told why). Call before
    // the main window starts; keep this object until the window is gone.
    bool startIfRequested(const QCommandLineParser &options);
    bool isActive() const { return m_run != nullptr; }

private:
    std::unique_ptr<DemoRun> m_run;
};

} // namespace demo
