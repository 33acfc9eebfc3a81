#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

struct SerialSettings;

// The one seam for modal boxes and for handing links and folders to the desktop.
// Production shows real message boxes; tests install a handler that records and answers.
namespace dialogs {

enum class Kind { Information, Error, Question };

// Over the active window, or in the middle of the screen whatever the window's place.
enum class Placement { OverWindow, ScreenCentre };

// At most one box is open at a time. A message that comes while one is open waits and is shown when it closes,
// together with the others of its kind that came meanwhile ("und N weitere Fehler"); its cause is the caller's to
// log. The show functions open the box at once otherwise (for a click's answer); the post functions never open it in
// the caller's frame but from the event loop, so a handler of the tunnel, a timer or the serial port returns at once
// and the next event is never handled inside a box it opened.
void showMessage(const QString &text, Placement placement = Placement::OverWindow); // the plain message box
void showError(const QString &text); // the standard error box of an uncaught failure
void postMessage(const QString &text, Placement placement = Placement::OverWindow);
void postError(const QString &text);
// Whether a box (or a question, or a picker) is open now.
bool boxOpen();
bool askQuestion(const QString &text); // a yes/no box; true only for yes
void openExternal(const QUrl &url);    // default browser or file manager
// A picker for an existing folder; empty when the user cancels.
QString chooseFolder(const QString &title, const QString &acceptText);
// The setup dialog of a serial port (port, baud rate, data bits, stop bits, parity, flow control), offering
// `portNames`. True when the user confirmed; `settings` then holds the choice.
bool setUpSerialPort(SerialSettings &settings, const QStringList &portNames);

struct Handler
{
    std::function<void(Kind, const QString &)> message;
    std::function<void(const QUrl &)> openExternal;
    // Unset: the question goes to `message` and is answered no.
    std::function<bool(const QString &)> question = {};
    // Unset: the picker goes to `message` and is cancelled.
    std::function<QString(const QString &title)> folder = {};
    // Unset while a handler is installed: the dialog is left unconfirmed and the settings stay.
    std::function<bool(SerialSettings &)> serialPortSetup = {};
};
void setHandlerForTests(Handler handler);

} // namespace dialogs
