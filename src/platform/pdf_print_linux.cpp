#include "platform/pdf_print.h"

#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace platform {

PrintJobResult printWithPdfApplication(const QString &document, const QString &printer)
{
    return printPdfFile(printer, document, QFileInfo(document).fileName());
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

PrintJobResult startPrintTool(const QString &, const QString &, const QString &printer, const QString &document)
{
    return printPdfFile(printer, document, QFileInfo(document).fileName());
}

} // namespace platform
