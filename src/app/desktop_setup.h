#pragma once

#include <QIcon>

// What the program sets up for the desktop once its QApplication exists; main() and the window tests call it alike.
namespace desktop {

// Qt's own texts (the standard buttons of boxes, the file dialog's captions) in German, from Debian's
// qt6-translations-l10n in Qt's translations folder. Always German, whatever the system's locale: the program's own
// texts are German everywhere, and a German message over "Yes" and "No" reads as a broken box. False when the
// catalogue is missing; Qt's texts then stay English.
bool installGermanQtTexts();

// The program's icon in every size the build rendered into the resource; null when the build rendered none.
QIcon programIcon();
// The icon of every window of the program (the main window, the alert window, the boxes), taken from the resource,
// so it shows without the installed icon theme.
void setProgramIcon();

} // namespace desktop
