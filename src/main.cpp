#include "app/desktop_setup.h"
#include "app/tform1.h"
#include "app/tmorvex.h"
#include "app/version.h"
#include "base/program_folder.h"
#include "demo/demo_run.h"
#include "platform/stop_signals.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFont>

using namespace Qt::StringLiterals;

namespace {

QCommandLineOption programFolderOption()
{
    return {u"program-folder"_s,
            u"Folder for settings, documents and logs (default: the executable's folder when writable, else "
            "morvex-connector in the user's data folder)."_s,
            u"DIR"_s};
}

void describe(QCommandLineParser &options)
{
    QCoreApplication::setApplicationName(u"Morvex Connector"_s);
    QCoreApplication::setApplicationVersion(QString::fromUtf16(kVersionLabel));
    options.setApplicationDescription(u"Morvex Connector"_s);
    options.addHelpOption();
    options.addVersionOption();
    options.addOption(programFolderOption());
    demo::DemoMode::addOptions(options);
}

// --help and --version (and a command line that is wrong) are answered without a window, so they work where no
// display is: the parser prints and ends the process.
void answerWithoutWindow(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument = argv[i];
        if (argument == "-h" || argument == "--help" || argument == "--help-all" || argument == "-v"
            || argument == "--version" || argument == "-?") {
            QCoreApplication core(argc, argv);
            QCommandLineParser options;
            describe(options);
            options.process(core);
            return;
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    answerWithoutWindow(argc, argv);
    // The forms are laid out for Tahoma; where it is missing, the condensed DejaVu face keeps the
    // captions inside their controls.
    QFont::insertSubstitution(u"Tahoma"_s, u"DejaVu Sans Condensed"_s);
    QApplication app(argc, argv);
    // The installed desktop entry's name: lets the desktop match the window to its menu entry and icon.
    QApplication::setDesktopFileName(u"de.morvex.Connector"_s);
    if (!desktop::installGermanQtTexts())
        qWarning("Qt-Übersetzung qtbase_de nicht gefunden (Paket qt6-translations-l10n): Qt-Dialoge bleiben englisch.");

    QCommandLineParser options;
    describe(options);
    options.process(app);
    // --demo: a stand-in back office and printers inside this process, in a folder of their own (src/demo).
    demo::DemoMode demoMode;
    if (!demoMode.startIfRequested(options))
        return 1;
    const ProgramFolder::Choice folder
        = demoMode.isActive() ? ProgramFolder::Choice{} : ProgramFolder::resolve(options.value(programFolderOption()));

    // The alert window exists before the start-up sequence, which may already show a message.
    TForm1 Form1;
    TMORVEX MORVEX(&Form1);
    MORVEX.program_folder_note = folder.note;
    if (options.isSet(programFolderOption()))
        MORVEX.session_start_arguments = {u"--program-folder"_s, ProgramFolder::path()};
    // Asked by the system to end (kill, Ctrl+C): close as the user would, so that every running operation ends
    // in order.
    platform::StopRequests stopRequests;
    QObject::connect(&stopRequests, &platform::StopRequests::stopRequested, &MORVEX, [&MORVEX](int signalNumber) {
        MORVEX.AddToLog(u"Signal "_s + QString::number(signalNumber) + u": Das Programm wird beendet."_s);
        MORVEX.quit_program();
    });
    // QIcon decodes the icon's eight sizes when it is made (3 ms): the windows get it right after the first paint.
    QObject::connect(&MORVEX, &TMORVEX::firstPainted, &MORVEX, &desktop::setProgramIcon, Qt::QueuedConnection);
    if (!MORVEX.initialize())
        return 0;
    MORVEX.show();
    return QApplication::exec();
}
