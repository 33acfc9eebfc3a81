// Start-up and log-writer figures, one case per process so that each start is a cold one.
//
//   bench_window --startup program   the program's main window to its first paint (first_paint.h; settings with
//                                    access data, the back office unreachable: its requests run after the show);
//                                    its floor is bench_minimal_window
//   bench_window --log-lines N       N lines through the log writer (opened, appended and closed per line), then N
//                                    prepared lines with plain open/write/close, the floor
//
// Prints a "RESULT" line per case for bench/run.sh.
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
    FirstPaint paint("program");
    window.installEventFilter(&paint);
    if (!window.initialize())
        return 1;
    window.show();
    QTest::qWait(10000);
    return noPaint("program");
}

int logLines(int count)
{
    QTemporaryDir folder;
    const QString logs = folder.filePath(u"Logs"_s);
    const QString message = u"download_bill: https://acme.morvex.de/admin/?sid=g9e***&do=retour_edit&ods=10401"_s;

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        if (!appendLogLine(logs, QDateTime::currentDateTime(), message))
            return 1;
    }
    const double writerSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;

    // The floor: the same bytes per line, prepared once, appended with open/write/close.
    const QByteArray line = (logLinePrefix(QDateTime::currentDateTime()) + message).toLatin1() + "\r\n";
    const QByteArray path = QFile::encodeName(folder.filePath(u"plain.log"_s));
    timer.restart();
    for (int i = 0; i < count; ++i) {
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, line.constData(), static_cast<size_t>(line.size())) != line.size())
            return 1;
        ::close(fd);
    }
    const double plainSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;

    // Both files must hold every line.
    QFile written(QDir(logs).filePath(logFileName(QDate::currentDate())));
    QFile plain(QString::fromLocal8Bit(path));
    if (!written.open(QIODevice::ReadOnly) || !plain.open(QIODevice::ReadOnly) || written.readAll().count('\n') != count
        || plain.readAll().count('\n') != count) {
        std::fprintf(stderr, "bench_window: a log file does not hold %d lines\n", count);
        return 1;
    }
    std::printf("RESULT loglines lines=%d writer_per_s=%.0f plain_per_s=%.0f\n", count, count / writerSeconds,
                count / plainSeconds);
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
        QCoreApplication app(argc, argv);
        return logLines(value.toInt());
    }
    if (mode == "--startup" && value == "program") {
        // As the program does before its application object.
        QFont::insertSubstitution(u"Tahoma"_s, u"DejaVu Sans Condensed"_s);
        QApplication app(argc, argv);
        return startupProgram(app);
    }
    std::fprintf(stderr, "usage: bench_window --startup program\n       bench_window --log-lines N\n");
    return 2;
}
