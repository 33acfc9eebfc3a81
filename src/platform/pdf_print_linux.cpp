#include "platform/pdf_print.h"

#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

// A submission waits for the spooler (tens of milliseconds per job, seconds when it is busy): it runs on the
// spooler's own thread, in the order the documents came, while the window keeps serving its events.
PrintJobResult submitPdf(const QString &printer, const QString &document, const SubmitHooks &hooks)
{
    const QString title = QFileInfo(document).fileName();
    return runOnSpooler(title + u" auf "_s + printer,
                        [printer, document, title, hooks] { return printPdfFile(printer, document, title, hooks); });
}

} // namespace

PrintJobResult printWithPdfApplication(const QString &document, const QString &printer, const SubmitHooks &hooks)
{
    return submitPdf(printer, document, hooks);
}

bool topLevelWindowExists(const QString &)
{
    // No PDF application is started here, so none is left open.
    return false;
}

void closeTopLevelWindow(const QString &) { }

QString ghostscriptProgram(const QString &bundledPath)
{
    const QFileInfo bundled(bundledPath);
    if (bundled.isFile() && bundled.isExecutable())
        return bundledPath;
    const QString system = QStandardPaths::findExecutable(u"gs"_s);
    return system.isEmpty() ? bundledPath : system;
}

bool printToolAvailable(const QString &)
{
    return true;
}

QString printToolCommandLine(const QString &, const QString &, const QString &printer, const QString &document)
{
    return equivalentPrintCommand(printer, document, QFileInfo(document).fileName());
}

PrintJobResult startPrintTool(const QString &, const QString &, const QString &printer, const QString &document,
                              const SubmitHooks &hooks)
{
    return submitPdf(printer, document, hooks);
}

} // namespace platform
