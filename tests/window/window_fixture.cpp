#include "window_fixture.h"

#include "base/clock.h"
#include "base/program_folder.h"
#include "base/shutdown.h"
#include "platform/single_instance.h"
#include "services/dialogs.h"
#include "services/log_file.h"
#include "tunnel/tunnel.h"

#include <QCoreApplication>

#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

QString withoutPrefix(const QString &line)
{
    static const QRegularExpression prefix(u"^\\[[^\\]]*\\] "_s);
    QString text = line;
    text.remove(prefix);
    return text;
}

testsupport::ScriptedResponse answer(const QByteArray &body, testsupport::HeaderList headers)
{
    testsupport::ScriptedResponse response;
    response.body = body;
    response.headers = std::move(headers);
    return response;
}

testsupport::ScriptedResponse failing(int status)
{
    testsupport::ScriptedResponse response;
    response.status = status;
    response.body = "Fehler";
    return response;
}

WindowFixture::WindowFixture()
{
    ProgramFolder::set(m_dir.path());
    Shutdown::resetForTests();
    // A copy of the program running on this machine, or another test process, is none of this window's business.
    const QString own = u"morvex-test-"_s + QString::number(QCoreApplication::applicationPid());
    platform::setInstanceNamesForTests(own, u"Global\\"_s + own);
    Clock::setWaitDivisor(1000);
    Clock::setWaitObserver([this](quint32 ms) { waits << ms; });
    dialogs::setHandlerForTests({[this](dialogs::Kind, const QString &text) { messages << text; },
                                 [this](const QUrl &url) { opened << url; },
                                 [this](const QString &text) {
                                     messages << text;
                                     return confirmQuestions;
                                 },
                                 [this](const QString &title) {
                                     messages << title;
                                     return chosenFolder;
                                 }});
}

WindowFixture::~WindowFixture()
{
    destroyWindow();
    Shutdown::resetForTests();
    dialogs::setHandlerForTests({});
    Clock::setWaitObserver({});
    Clock::setWaitDivisor(1);
    ProgramFolder::set(QString());
}

void WindowFixture::writeIni(const QByteArray &contents) const
{
    QFile file(m_dir.filePath(u"MORVEX.ini"_s));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(contents);
}

void WindowFixture::writeAccessIni(const QByteArray &extra, bool autostart) const
{
    // The older password form: "secret" reversed.
    writeIni("[Config]\r\nSingleInstance=0\r\n[Zugangsdaten]\r\nBenutzername=user\r\nPasswort=terces\r\n"
             "Instanzname=acme\r\nServer=morvex.de\r\nSSL=1\r\n[Einstellungen]\r\nAutostart="
             + QByteArray(autostart ? "1" : "0") + "\r\n" + extra);
}

QByteArray WindowFixture::iniBytes() const
{
    QFile file(m_dir.filePath(u"MORVEX.ini"_s));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TMORVEX *WindowFixture::start()
{
    m_alert = std::make_unique<TForm1>();
    m_window = std::make_unique<TMORVEX>(m_alert.get());
    QSignalSpy finished(m_window.get(), &TMORVEX::startupFinished);
    m_started = m_window->initialize();
    if (m_started) {
        m_window->show();
        // The steps that talk to the back office run from the event loop once the window shows.
        if (!finished.wait(120000))
            qWarning("The start-up did not finish within 120 s");
        if (!keepTunnelTimer)
            m_window->tunnel()->webtimer->setEnabled(false);
    }
    return m_window.get();
}

void WindowFixture::destroyWindow()
{
    m_window.reset();
    m_alert.reset();
}

QStringList WindowFixture::paneLines(const char *pane) const
{
    const auto *edit = control<QPlainTextEdit>(pane);
    if (!edit)
        return {};
    m_window->show_waiting_pane_lines();
    QStringList lines = edit->toPlainText().split(u'\n');
    for (QString &line : lines)
        line = withoutPrefix(line);
    return lines;
}

QStringList WindowFixture::logFileLines() const
{
    QFile file(m_dir.filePath(u"Logs/"_s + logFileName(Clock::now().date())));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromLocal8Bit(file.readAll()).split(u"\r\n"_s, Qt::SkipEmptyParts);
    for (QString &line : lines)
        line = withoutPrefix(line);
    return lines;
}
