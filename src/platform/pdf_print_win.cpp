#include "platform/pdf_print.h"

#include <QDir>
#include <QFileInfo>

#include <shellapi.h>
#include <windows.h>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

std::wstring quoted(const QString &text)
{
    return (QLatin1Char('"') + text + QLatin1Char('"')).toStdWString();
}

QString printToolParameters(const QString &ghostscriptExe, const QString &printer, const QString &document)
{
    return u" -printer \""_s + printer + u"\" -ghostscript \""_s + QDir::toNativeSeparators(ghostscriptExe) + u"\" \""_s
        + QDir::toNativeSeparators(document) + QLatin1Char('"');
}

} // namespace

PrintJobResult printWithPdfApplication(const QString &document, const QString &printer)
{
    // The registered application does the printing; whether it managed is not reported back.
    const std::wstring file = quoted(QDir::toNativeSeparators(document));
    const std::wstring parameters = quoted(printer);
    ShellExecuteW(nullptr, L"PrintTo", file.c_str(), parameters.c_str(), nullptr, SW_HIDE);
    PrintJobResult result;
    result.ok = true;
    return result;
}

bool topLevelWindowExists(const QString &title)
{
    const std::wstring name = title.toStdWString();
    return FindWindowW(nullptr, name.c_str()) != nullptr;
}

void closeTopLevelWindow(const QString &title)
{
    const std::wstring name = title.toStdWString();
    if (HWND window = FindWindowW(nullptr, name.c_str()))
        PostMessageW(window, WM_CLOSE, 0, 0);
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
    return QLatin1Char('"') + QDir::toNativeSeparators(gsprintExe) + QLatin1Char('"')
        + printToolParameters(ghostscriptExe, printer, document);
}

PrintJobResult startPrintTool(const QString &gsprintExe, const QString &ghostscriptExe, const QString &printer,
                              const QString &document)
{
    const std::wstring program = quoted(QDir::toNativeSeparators(gsprintExe));
    const std::wstring parameters = printToolParameters(ghostscriptExe, printer, document).toStdWString();
    const auto instance = ShellExecuteW(nullptr, L"open", program.c_str(), parameters.c_str(), nullptr, SW_HIDE);
    PrintJobResult result;
    result.ok = reinterpret_cast<INT_PTR>(instance) > 32;
    if (!result.ok)
        result.error = u"gsprint konnte nicht gestartet werden"_s;
    return result;
}

} // namespace platform
