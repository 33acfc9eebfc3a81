// Test print of the DHL label and the document folder opener.
#include "app/tmorvex.h"

#include "base/program_folder.h"
#include "documents/document_folders.h"
#include "services/dialogs.h"

#include <QFile>
#include <QUrl>

using namespace Qt::StringLiterals;

void TMORVEX::label_testdruck_buttonClick()
{
    if (QFile::exists(ProgramFolder::filePath(u"Versandlabel/testlabel.pdf"_s)))
        print_label(u"testlabel"_s);
    else
        dialogs::showMessage(u"Bitte ein Label mit den Dateinamen testlabel.pdf im Versandlabelordner platzieren."_s,
                             dialogs::Placement::ScreenCentre);
}

void TMORVEX::Button7Click()
{
    const QString folder = documentFolderForItem(ComboBox2->currentIndex());
    const QString path = folder.isEmpty() ? ProgramFolder::path() : ProgramFolder::filePath(folder);
    // The desktop's file manager opens the folder; no command line is built.
    dialogs::openExternal(QUrl::fromLocalFile(path));
}
