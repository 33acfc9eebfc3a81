#pragma once

#include "platform/win32/command_line.h"
#include "platform/win32/errors.h"

#include <string>
#include <vector>

// PDF documents reach a Windows printer through the application registered for printing them (the shell verb
// "PrintTo") or through the print tool gsprint, which renders them with Ghostscript.
namespace platform::win32 {

// Asks the application registered for the document's file type to print it on the printer. Returns once the shell
// has started that application; whether it printed is not reported back.
Result printWithPdfApplication(const std::wstring &document, const std::wstring &printer);

// A top-level window with exactly this title, such as the PDF application's main window left open by a print.
bool topLevelWindowExists(const std::wstring &title);
// Asks that window to close, as its close button would; does not wait.
void closeTopLevelWindow(const std::wstring &title);

// The arguments of the print tool: printer, Ghostscript program and document.
std::vector<std::wstring> printToolArguments(const std::wstring &ghostscriptExe, const std::wstring &printer,
                                             const std::wstring &document);
// Starts the print tool with those arguments and returns without waiting for it.
Result startPrintTool(const std::wstring &gsprintExe, const std::wstring &ghostscriptExe, const std::wstring &printer,
                      const std::wstring &document);

} // namespace platform::win32
