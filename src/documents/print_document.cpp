// The central print operation for PDF documents.
#include "app/tmorvex.h"

#include "base/int_conversion.h"
#include "base/program_folder.h"
#include "base/shutdown.h"
#include "platform/pdf_print.h"

#include <QFile>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {
const QString kPdfApplicationWindow = u"Adobe Acrobat Pro"_s;
}

void TMORVEX::setupSpoolerNotices()
{
    const QPointer<TMORVEX> window(this);
    platform::setSpoolerNotices({[window](const QString &what) {
                                     if (window)
                                         window->logger(u"Warte auf den Druckdienst: "_s + what);
                                 },
                                 [window](const QString &what, const platform::PrintJobResult &late) {
                                     if (!window)
                                         return;
                                     // The caller went on without this job; it is not handed over again, so it prints
                                     // at most once.
                                     if (late.ok)
                                         window->AddToLog(u"PrintDocument: Druckdienst hat "_s + what
                                                          + u" nach Ablauf der Wartezeit doch angenommen (Auftrag "_s
                                                          + QString::number(late.jobId) + u')');
                                     else
                                         window->AddToLog(u"PrintDocument: Druckauftrag "_s + what
                                                          + u" nach Ablauf der Wartezeit fehlgeschlagen: "_s
                                                          + late.error);
                                 }});
}

bool TMORVEX::PrintDocument(const QString &doc, const QString &pdrv, bool byPdfApplication)
{
    const QString delay = combobox_druckverzoegerung->currentText();
    if (check_druckverzoegerung->isChecked() && !delay.isEmpty()) {
        if (const auto seconds = strToInt(delay)) {
            if (*seconds > 0)
                wait_ms(quint32(*seconds) * 1000);
            // Closed during the delay: nothing more is started.
            if (Shutdown::requested())
                return false;
        } else {
            // The list accepts typed text; a wrong delay must not cost the print.
            const QString line
                = u"Druckverzögerung \""_s + delay + u"\" ist keine Zahl, es wird ohne Verzögerung gedruckt."_s;
            logger(line);
            AddToLog(u"PrintDocument: "_s + line);
        }
    }
    const bool exists = QFile::exists(doc);
    logger(u"file exists check:"_s + (exists ? u"-1"_s : u"0"_s));
    if (!exists || pdrv.isEmpty())
        return false;

    platform::PrintJobResult job;
    if (byPdfApplication) {
        job = platform::printWithPdfApplication(doc, pdrv);
        if (platform::topLevelWindowExists(kPdfApplicationWindow)) {
            wait_ms(2000);
            platform::closeTopLevelWindow(kPdfApplicationWindow);
        }
    } else {
        if (!platform::printToolAvailable(gsprintexe))
            return false;
        const QString ghostscript = ProgramFolder::filePath(u"GhostView/gsscript/bin/gswin32c.exe"_s);
        const QString command = platform::printToolCommandLine(gsprintexe, ghostscript, pdrv, doc);
        AddToLog(u"PrintDocument: "_s + command);
        logger(command);
        wait_ms(2000);
        if (Shutdown::requested())
            return false;
        job = platform::startPrintTool(gsprintexe, ghostscript, pdrv, doc);
    }
    if (!job.ok) {
        if (byPdfApplication)
            logger(u"Es ist ein Fehler beim Druck uber Adobe aufgetreten. Datei: "_s + doc);
        // A print that the spooler refused must not pass as printed.
        report_print_failure(u"PrintDocument"_s,
                             u"Druckauftrag für "_s + doc + u" auf \""_s + pdrv + u"\" fehlgeschlagen: "_s + job.error);
        return false;
    }
    return true;
}
