// Start-up and log-writer figures, one case per process so that each start is a cold one.
//
//   bench_window --startup program   the program's main window to its first paint (first_paint.h; settings with
//                                    access data, the back office unreachable: its requests run after the show);
//                                    its floor is bench_minimal_window
//   bench_window --log-lines N       N lines through the log writer (opened, appended and closed per line), N lines
//                                    through the window's AddToLog with a session id to mask and N without anything
//                                    to mask, then the same lines prepared once with plain open/write/close, the
//                                    floors
//
// Prints a "RESULT" line per case for bench/run.sh.
#include "app/desktop_setup.h"
#include "app/tform1.h"
#include "app/tmorvex.h"
#include "base/program_folder.h"
#include "platform/single_instance.h"
#include "services/log_file.h"

#include "first_paint.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Fails the case when no paint came within the time.
int noPaint(const char *name)
{
    std::fprintf(stderr, "bench_window: the %s window was not painted within 10 s\n", name);
    return 1;
}

int startupProgram(QApplication &)
{
    QTemporaryDir folder;
    ProgramFolder::set(folder.path());
    const QString own = u"morvex-bench-"_s + QString::number(QCoreApplication::applicationPid());
    platform::setInstanceNamesForTests(own, u"Global\\"_s + own);
    QFile ini(folder.filePath(u"MORVEX.ini"_s));
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    // Access data of an instance that does not resolve: the start-up requests fail after the window is shown.
    ini.write("[Config]\r\nSingleInstance=0\r\n[Zugangsdaten]\r\nBenutzername=user\r\nInstanzname=bench\r\n"
              "Server=invalid\r\nSSL=1\r\n");
    ini.close();
    TForm1 alert;
    TMORVEX window(&alert);
    FirstPaint paint("program", [&folder] { folder.remove(); });
    window.installEventFilter(&paint);
    if (!window.initialize())
        return 1;
    window.show();
    QTest::qWait(10000);
    return noPaint("program");
}

// Lines per second of `write`, which appends `count` lines.
template <typename Write> double linesPerSecond(int count, Write write)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        if (!write())
            return -1;
    }
    return count / (static_cast<double>(timer.nsecsElapsed()) / 1e9);
}

// The floor: the same bytes per line, prepared once, appended with open/write/close.
double plainLinesPerSecond(int count, const QString &path, const QString &message)
{
    const QByteArray line = (logLinePrefix(QDateTime::currentDateTime()) + message).toLatin1() + "\r\n";
    const QByteArray name = QFile::encodeName(path);
    return linesPerSecond(count, [&] {
        const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, line.constData(), static_cast<size_t>(line.size())) != line.size())
            return false;
        ::close(fd);
        return true;
    });
}

// How many lines of the file at `path` end in `message`; -1 when it cannot be read.
qsizetype linesEndingIn(const QString &path, const QString &message)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray end = message.toLatin1() + "\r";
    qsizetype found = 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.endsWith(end))
            ++found;
    }
    return found;
}

int logLines(int count)
{
    QTemporaryDir folder;
    ProgramFolder::set(folder.path());
    const QString own = u"morvex-bench-"_s + QString::number(QCoreApplication::applicationPid());
    platform::setInstanceNamesForTests(own, u"Global\\"_s + own);
    const QString sessionId = u"g9e4c1d2e3f4a5b6c7d8"_s;
    // A line that holds the session id (every download's address does), as the log file shows it, and one without
    // anything to mask.
    const QString address = u"download_bill: https://acme.morvex.de/admin/?sid=%1&do=retour_edit&ods=10401"_s;
    const QString withId = address.arg(sessionId);
    const QString masked = address.arg(u"g9e***"_s);
    const QString withoutMarker = u"download_bill: Rechnung 10401 gespeichert (2048 Byte), Drucker: Dokumente"_s;

    // The log writer on its own, given the masked line.
    const QString writerFolder = folder.filePath(u"Writer"_s);
    const double writer
        = linesPerSecond(count, [&] { return appendLogLine(writerFolder, QDateTime::currentDateTime(), masked); });

    // The program's path: AddToLog masks the line (the window knows its session id) and appends it.
    TForm1 alert;
    TMORVEX window(&alert);
    window.session_id = sessionId;
    const double withIdRate = linesPerSecond(count, [&] {
        window.AddToLog(withId);
        return true;
    });
    const double withoutMarkerRate = linesPerSecond(count, [&] {
        window.AddToLog(withoutMarker);
        return true;
    });

    const double plain = plainLinesPerSecond(count, folder.filePath(u"plain.log"_s), masked);
    const double plainWithout = plainLinesPerSecond(count, folder.filePath(u"plain-without.log"_s), withoutMarker);

    // Every file must hold every line, the window's with the id masked.
    const QString day = logFileName(QDate::currentDate());
    const QString programLog = QDir(ProgramFolder::filePath(u"Logs"_s)).filePath(day);
    const bool complete = linesEndingIn(QDir(writerFolder).filePath(day), masked) == count
        && linesEndingIn(programLog, masked) == count && linesEndingIn(programLog, withoutMarker) == count
        && linesEndingIn(programLog, sessionId) == 0 && linesEndingIn(folder.filePath(u"plain.log"_s), masked) == count
        && linesEndingIn(folder.filePath(u"plain-without.log"_s), withoutMarker) == count;
    if (writer < 0 || plain < 0 || plainWithout < 0 || !complete) {
        std::fprintf(stderr, "bench_window: a log file does not hold its %d lines (masked)\n", count);
        return 1;
    }
    std::printf("RESULT loglines lines=%d writer_per_s=%.0f plain_per_s=%.0f addtolog_id_per_s=%.0f "
                "addtolog_plain_per_s=%.0f plain_without_per_s=%.0f\n",
                count, writer, plain, withIdRate, withoutMarkerRate, plainWithout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QByteArray mode = argc == 3 ? QByteArray(argv[1]) : QByteArray();
    const QByteArray value = argc == 3 ? QByteArray(argv[2]) : QByteArray();
    if (mode == "--log-lines" && value.toInt() > 0) {
        // The window's AddToLog needs a window.
        QApplication app(argc, argv);
        return logLines(value.toInt());
    }
    if (mode == "--startup" && value == "program") {
        // As the program's main() does before its windows (the icon follows their first paint).
        QFont::insertSubstitution(u"Tahoma"_s, u"DejaVu Sans Condensed"_s);
        QApplication app(argc, argv);
        QApplication::setDesktopFileName(u"de.morvex.Connector"_s);
        desktop::installGermanQtTexts();
        return startupProgram(app);
    }
    std::fprintf(stderr, "usage: bench_window --startup program\n       bench_window --log-lines N\n");
    return 2;
}
