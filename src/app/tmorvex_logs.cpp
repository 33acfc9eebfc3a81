// Logs, waits and the alert window of the main window.
#include "app/tmorvex.h"

#include "app/tform1.h"
#include "base/clock.h"
#include "base/program_folder.h"
#include "server/back_office.h"
#include "services/log_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <cstdio>

using namespace Qt::StringLiterals;

QStringList TMORVEX::knownSessionIds() const
{
    QStringList ids = m_previousSessionIds;
    if (!session_id.isEmpty())
        ids.prepend(session_id);
    return ids;
}

void TMORVEX::AddToLog(const QString &line)
{
    const QString masked = backoffice::maskSecrets(line, knownSessionIds());
    // Worked out again only when the program folder changes; the path costs more than a line's masking otherwise.
    thread_local QString programFolder;
    thread_local QString logsFolder;
    if (const QString folder = ProgramFolder::path(); folder != programFolder || logsFolder.isEmpty()) {
        logsFolder = ProgramFolder::filePath(u"Logs"_s);
        programFolder = folder;
    }
    QString error;
    if (!appendLogLine(logsFolder, Clock::now(), masked, &error)) {
        // A log that cannot be written must not stop the work at the packing table.
        static int reported = 0;
        if (reported++ < 5)
            std::fprintf(stderr, "Log file not writable: %s\n", qPrintable(error));
    }
}

void TMORVEX::appendPaneLine(QPlainTextEdit *pane, const QString &text)
{
    m_paneLines.add(pane, logLinePrefix(Clock::now()) + backoffice::maskSecrets(text, knownSessionIds()));
}

void TMORVEX::show_waiting_pane_lines()
{
    m_paneLines.flush();
}

void TMORVEX::logger(const QString &Text)
{
    appendPaneLine(log, Text);
}

void TMORVEX::g_logger(const QString &Text)
{
    TabSheet3->g_logger(Text);
}

void TMORVEX::w_logger(const QString &Text)
{
    TabSheet4->w_logger(Text);
}

void TMORVEX::wait_ms(quint32 ms)
{
    Clock::waitMs(ms);
}

qint64 TMORVEX::file_size_of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const qint64 size = file.size();
    return size < 0 ? 0 : size;
}

void TMORVEX::Mbox(const QString &show_message, const QString &cause)
{
    if (m_alert)
        m_alert->post(show_message, cause);
    repaint();
}
