#pragma once

#include "platform/printing.h"

#include <QString>

// The two ways a PDF document reaches a printer: the application registered for printing PDF
// files, and the print tool. On Windows these are the shell verb "PrintTo" and gsprint with
// Ghostscript; on Linux both hand the file to the CUPS spooler.
namespace platform {

// `hooks` hear, on the spooler's thread, what the platform learns of the queue and the job before the result.
PrintJobResult printWithPdfApplication(const QString &document, const QString &printer, const SubmitHooks &hooks = {});

// The PDF application's window that a print may leave open, found by its exact title.
bool topLevelWindowExists(const QString &title);
void closeTopLevelWindow(const QString &title);

// Ghostscript: the copy bundled in the program folder when present, else the system's.
QString ghostscriptProgram(const QString &bundledPath);

// Whether the print tool can be used at all (Windows: gsprint must be installed).
bool printToolAvailable(const QString &gsprintExe);
// The command line of the print tool as it is logged.
QString printToolCommandLine(const QString &gsprintExe, const QString &ghostscriptExe, const QString &printer,
                             const QString &document);
// Starts the print tool; the result tells whether the spooler took the job where that is known.
PrintJobResult startPrintTool(const QString &gsprintExe, const QString &ghostscriptExe, const QString &printer,
                              const QString &document, const SubmitHooks &hooks = {});

} // namespace platform
