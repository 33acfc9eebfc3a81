#include "platform/win32/pdf_print.h"

#include "platform/win32/win_api.h"

#include <shellapi.h>

namespace platform::win32 {

Result printWithPdfApplication(const std::wstring &document, const std::wstring &printer)
{
    Result result;
    // The verb's command line takes the printer from the parameters as its second argument (%2), so a name with
    // blanks must arrive there as one argument.
    const std::wstring parameters = quoteArgument(printer);
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof(execute);
    // No error boxes of the shell (the caller reports), and the start is complete when the call returns.
    execute.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    execute.lpVerb = L"printto";
    execute.lpFile = document.c_str();
    execute.lpParameters = parameters.c_str();
    execute.nShow = SW_HIDE;
    if (!ShellExecuteExW(&execute)) {
        result.error = lastErrorText(L"Die PDF-Anwendung konnte nicht gestartet werden");
        return result;
    }
    result.ok = true;
    return result;
}

bool topLevelWindowExists(const std::wstring &title)
{
    return FindWindowW(nullptr, title.c_str()) != nullptr;
}

void closeTopLevelWindow(const std::wstring &title)
{
    if (const HWND window = FindWindowW(nullptr, title.c_str()))
        PostMessageW(window, WM_CLOSE, 0, 0);
}

std::vector<std::wstring> printToolArguments(const std::wstring &ghostscriptExe, const std::wstring &printer,
                                             const std::wstring &document)
{
    return {L"-printer", printer, L"-ghostscript", ghostscriptExe, document};
}

Result startPrintTool(const std::wstring &gsprintExe, const std::wstring &ghostscriptExe, const std::wstring &printer,
                      const std::wstring &document)
{
    Result result;
    const ProcessStart start = startProcess(gsprintExe, printToolArguments(ghostscriptExe, printer, document));
    if (!start.ok) {
        result.error = L"gsprint konnte nicht gestartet werden: " + start.error;
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace platform::win32
