#include "base/serial_worker.h"
#include "platform/printing.h"

#include <QLocale>

#include <atomic>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

std::atomic<int> g_spoolerWaitMs{kSpoolerWaitMs};

SpoolerNotices &notices()
{
    static SpoolerNotices n;
    return n;
}

} // namespace

SerialWorker &spoolerThread()
{
    static SerialWorker worker;
    return worker;
}

SerialWorker &spoolerWatchThread()
{
    static SerialWorker worker;
    return worker;
}

void setSpoolerWaitMs(int ms)
{
    g_spoolerWaitMs = ms;
}

int spoolerWaitMs()
{
    return g_spoolerWaitMs;
}

void setSpoolerNotices(SpoolerNotices n)
{
    notices() = std::move(n);
}

PrintJobResult runOnSpooler(const QString &what, std::function<PrintJobResult()> job)
{
    const int waitMs = spoolerWaitMs();
    const std::optional<PrintJobResult> result = spoolerThread().callWithin(
        waitMs, std::move(job),
        [what](const PrintJobResult &late) {
            if (notices().late)
                notices().late(what, late);
        },
        kSpoolerNoticeMs,
        [what] {
            if (notices().waiting)
                notices().waiting(what);
        });
    if (result)
        return *result;
    PrintJobResult timedOut;
    timedOut.timedOut = true;
    timedOut.error = u"Druckdienst antwortet nicht (keine Antwort nach "_s
        + QLocale(QLocale::German).toString(waitMs / 1000.0, 'g', 6) + u" s)"_s;
    return timedOut;
}

} // namespace platform
