#include "platform/pdf_print.h"

#include "platform/qt_win32.h"
#include "platform/win32/pdf_print.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

namespace {

std::wstring nativePath(const QString &path)
{
    return toWide(QDir::toNativeSeparators(path));
}

PrintJobResult toPrintJobResult(const win32::Result &result)
{
    PrintJobResult job;
    job.ok = result.ok;
    job.error = fromWide(result.error);
    return job;
}

// These ways give no job number; the queue is still looked at before the document goes out.
void reportQueue(const QString &printer, const SubmitHooks &hooks)
{
    if (!hooks.queueSeen)
        return;
    const QueueState queue = queueState(printer);
    if (queue.answered && queue.exists)
        hooks.queueSeen(queue);
}

} // namespace

PrintJobResult printWithPdfApplication(const QString &document, const QString &printer, const SubmitHooks &hooks)
{
    reportQueue(printer, hooks);
    return toPrintJobResult(win32::printWithPdfApplication(nativePath(document), toWide(printer)));
}

bool topLevelWindowExists(const QString &title)
{
    return win32::topLevelWindowExists(toWide(title));
}

void closeTopLevelWindow(const QString &title)
{
    win32::closeTopLevelWindow(toWide(title));
}

QString ghostscriptProgram(const QString &bundledPath)
{
    return bundledPath;
}

bool printToolAvailable(const QString &gsprintExe)
{
    return QFileInfo::exists(gsprintExe);
}

QString printToolCommandLine(const QString &gsprintExe, const QString &ghostscriptExe, const QString &printer,
                             const QString &document)
{
    // The very line startPrintTool() hands to the system.
    return fromWide(win32::commandLine(
        nativePath(gsprintExe),
        win32::printToolArguments(nativePath(ghostscriptExe), toWide(printer), nativePath(document))));
}

PrintJobResult startPrintTool(const QString &gsprintExe, const QString &ghostscriptExe, const QString &printer,
                              const QString &document, const SubmitHooks &hooks)
{
    reportQueue(printer, hooks);
    return toPrintJobResult(win32::startPrintTool(nativePath(gsprintExe), nativePath(ghostscriptExe), toWide(printer),
                                                  nativePath(document)));
}

} // namespace platform
