// PDF printing on Windows: the shell verb "PrintTo", the print tool's arguments, and the PDF application's window.
#define DOCTEST_CONFIG_IMPLEMENT
#include "win_doctest.h"

#include "platform/win32/pdf_print.h"
#include "platform/win32/win_api.h"

namespace {

const std::wstring OpenWindow = L"--open-window";

// Helper mode "--open-window TITLE READY-EVENT": a top-level window with that title, as a PDF application leaves
// one open; the process ends when the window is closed.
int openWindow(const std::vector<std::wstring> &arguments)
{
    if (arguments.size() < 4)
        return 2;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_DESTROY)
            PostQuitMessage(0);
        return DefWindowProcW(window, message, wParam, lParam);
    };
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"MorvexTestDocumentWindow";
    if (!RegisterClassExW(&windowClass))
        return 3;
    if (!CreateWindowExW(0, windowClass.lpszClassName, arguments[2].c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                         nullptr, nullptr, windowClass.hInstance, nullptr))
        return 4;
    wintest::NamedEvent::set(arguments[3]);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}

bool setRegistryText(HKEY root, const std::wstring &key, const std::wstring &value)
{
    HKEY handle = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) != ERROR_SUCCESS)
        return false;
    const auto size = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    const bool ok = RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()), size)
        == ERROR_SUCCESS;
    RegCloseKey(handle);
    return ok;
}

// Makes this program the PDF application of the file type: its "PrintTo" command echoes the document (%1) and the
// printer (%2) into the file, quoted as registered print commands quote them.
bool registerPrintToCommand(const std::wstring &extension, const std::wstring &output)
{
    const std::wstring type = L"MorvexTest.Document";
    const std::wstring command
        = L"\"" + wintest::programPath() + L"\" " + wintest::EchoArguments + L" \"" + output + L"\" \"%1\" \"%2\"";
    // Where installers of PDF applications register their file types.
    return setRegistryText(HKEY_CLASSES_ROOT, extension, type)
        && setRegistryText(HKEY_CLASSES_ROOT, type + L"\\shell\\printto\\command", command);
}

} // namespace

TEST_CASE("the print tool gets printer, Ghostscript and document as separate arguments")
{
    CHECK(platform::win32::printToolArguments(L"C:\\Morvex\\GhostView\\gsscript\\bin\\gswin32c.exe", L"Etiketten Zebra",
                                              L"C:\\Morvex\\Versandlabel\\4711.pdf")
          == std::vector<std::wstring>{L"-printer", L"Etiketten Zebra", L"-ghostscript",
                                       L"C:\\Morvex\\GhostView\\gsscript\\bin\\gswin32c.exe",
                                       L"C:\\Morvex\\Versandlabel\\4711.pdf"});
}

TEST_CASE("the PrintTo verb hands document and printer to the registered application")
{
    const std::wstring extension = L".morvexdruck";
    const std::wstring output = wintest::scratchFolder() + L"\\" + wintest::uniqueName(L"printto-") + L".txt";
    REQUIRE(registerPrintToCommand(extension, output));
    const std::wstring folder = wintest::scratchFolder() + L"\\Lieferscheine 2024";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring document = folder + L"\\Lieferschein 4711" + extension;
    REQUIRE(wintest::writeFile(document, wintest::bytesOf("%PDF-1.4\n")));
    // Wine's shell ends %2 at the first blank of the parameters even inside quotes, where Windows takes a quoted
    // printer name whole; so the name here has no blank.
    const std::wstring printer = L"Büro-Laser_2.Stock";

    const platform::win32::Result result = platform::win32::printWithPdfApplication(document, printer);
    REQUIRE_MESSAGE(result.ok, wintest::toUtf8(result.error));
    REQUIRE(wintest::waitUntil([&] { return wintest::fileExists(output); }, 20000));
    const std::vector<std::wstring> received = wintest::readEchoedArguments(output);
    REQUIRE(received.size() == 5);
    CHECK(received[3] == document);
    CHECK(received[4] == printer);
}

TEST_CASE("a document type without a print command is reported")
{
    const std::wstring document = wintest::scratchFolder() + L"\\" + wintest::uniqueName(L"ohne-") + L".unbekannt";
    REQUIRE(wintest::writeFile(document, wintest::bytesOf("%PDF-1.4\n")));
    const platform::win32::Result result = platform::win32::printWithPdfApplication(document, L"Zebra");
    CHECK_FALSE(result.ok);
    CHECK(result.error.find(L"Die PDF-Anwendung konnte nicht gestartet werden") == 0);
}

TEST_CASE("a window left open is found by its exact title and closed")
{
    const std::wstring title = wintest::uniqueName(L"Adobe Acrobat Pro ");
    const std::wstring ready = wintest::uniqueName(L"MorvexTestWindowReady-");
    wintest::NamedEvent shown(ready);
    wintest::ChildProcess application;
    REQUIRE(application.start({OpenWindow, title, ready}));
    REQUIRE(shown.wait(20000));

    CHECK(platform::win32::topLevelWindowExists(title));
    CHECK_FALSE(platform::win32::topLevelWindowExists(title + L" "));
    CHECK_FALSE(platform::win32::topLevelWindowExists(title.substr(0, title.size() - 1)));

    platform::win32::closeTopLevelWindow(title);
    REQUIRE(application.waitForExit(20000));
    CHECK(application.exitCode() == 0);
    CHECK_FALSE(platform::win32::topLevelWindowExists(title));
}

int main(int argc, char **argv)
{
    const std::vector<std::wstring> arguments = wintest::arguments();
    if (arguments.size() > 1 && arguments[1] == wintest::EchoArguments)
        return wintest::echoArguments(arguments);
    if (arguments.size() > 1 && arguments[1] == OpenWindow)
        return openWindow(arguments);
    return doctest::Context(argc, argv).run();
}
