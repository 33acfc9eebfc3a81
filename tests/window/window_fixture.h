#pragma once

#include "app/tform1.h"
#include "app/tmorvex.h"
#include "support/stand_in_back_office.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// One main window in a fresh program folder, with the dialog and clock seams recording what
// the window asks for. Waits run a thousand times faster than in production.
class WindowFixture
{
public:
    WindowFixture();
    ~WindowFixture();

    QString folder() const { return m_dir.path(); }
    void writeIni(const QByteArray &contents) const;
    // Settings with access data for the stand-in back office (instance "acme", first domain).
    void writeAccessIni(const QByteArray &extra = {}, bool autostart = false) const;
    QByteArray iniBytes() const;

    // Creates the alert window and the main window and runs the start-up sequence.
    TMORVEX *start();
    bool started() const { return m_started; }
    TMORVEX *window() const { return m_window.get(); }
    TForm1 *alert() const { return m_alert.get(); }
    void destroyWindow();

    template <typename T> T *control(const char *name) const
    {
        return m_window->findChild<T *>(QString::fromLatin1(name));
    }
    // Lines of a log pane, without their date-and-time prefix.
    QStringList paneLines(const char *pane) const;
    // Lines of today's log file, without their prefix.
    QStringList logFileLines() const;

    QStringList messages;          // texts of message boxes, in order (questions included)
    bool confirmQuestions = false; // the answer to every question box
    QString chosenFolder;          // the answer to every folder picker (its title goes to messages)
    QList<quint32> waits;          // requested waits in milliseconds
    QList<QUrl> opened;            // what the window asked the desktop to open (folders, links)
    // The tunnel timer ticks every 2 ms here and checks the session every 450 ticks; tests that are not about the
    // tunnel stop it once the start-up is done.
    bool keepTunnelTimer = false;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TForm1> m_alert;
    std::unique_ptr<TMORVEX> m_window;
    bool m_started = false;
};

// Strips the "[date time] " prefix of a log line.
QString withoutPrefix(const QString &line);

// Answers of the stand-in back office.
testsupport::ScriptedResponse answer(const QByteArray &body, testsupport::HeaderList headers = {});
testsupport::ScriptedResponse failing(int status = 500);
