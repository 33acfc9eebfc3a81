// The station at a glance: the status strip and the tray, starting with the session, the connection test, and the
// window that follows its size.
#include "window_fixture.h"

#include "app/station_tray.h"
#include "app/status_strip.h"
#include "base/shutdown.h"
#include "platform/autostart.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Each test gets a fresh window fixture from init and starts it itself, after writing the settings
// it needs; the server is shared by all tests. Several tests change state of the whole process,
// such as the proxy, the TLS defaults or the shutdown flag, and have to put it back.
class TestStation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void backOfficeOutageAndRecoveryInTheStripAndTray();
    void trayMenuStartsAndStopsTheAutomaticRun();
    void alertNotifiedWhileTheWindowIsNotActive();
    void closingWithoutATrayEndsTheProgram();
    void trayShowsTheWindowAgain();
    void sessionStartEntryStartsTheProgram();
    void windowShrinksIntoScrollingPagesAndGrowsItsPanes();
    void connectionTestSaysWhatIsWrong_data();
    void connectionTestSaysWhatIsWrong();

private:
    // Reads a part of the status strip through its tooltip. The window must have been started and
    // the part must exist, as neither pointer is checked.
    QString stripText(const char *part) const
    {
        return m_fixture->window()->statusStrip()->findChild<QWidget *>(QString::fromLatin1(part))->toolTip();
    }

    std::unique_ptr<testsupport::StandInBackOffice> m_office;
    // Declared after the server, so it is destroyed before it: the window never outlives the
    // server it talks to.
    std::unique_ptr<WindowFixture> m_fixture;
};

void TestStation::initTestCase()
{
    m_office = std::make_unique<testsupport::StandInBackOffice>();
    QVERIFY(m_office->isRunning());
    m_office->installAsApplicationProxy();
}

void TestStation::init()
{
    m_office->clearScripts();
    m_office->clearRequests();
    // Built but not started, so that a test can still write settings into the folder.
    m_fixture = std::make_unique<WindowFixture>();
}

// Qt Test calls this after a failed test too, so an outage left switched on halfway doesn't reach
// the next one.
void TestStation::cleanup()
{
    m_fixture.reset();
    m_office->setRefusing(false);
}

// Drives one session check through success, refusal and recovery, and expects strip and tray to
// follow the same status each time.
void TestStation::backOfficeOutageAndRecoveryInTheStripAndTray()
{
    m_fixture->writeAccessIni();
    TMORVEX *w = m_fixture->start();
    // The start-up logged in: the back office answered.
    QVERIFY2(stripText("status_Server").startsWith(u"Server OK "_s), qPrintable(stripText("status_Server")));
    QCOMPARE(w->station().backOffice().level, StationStatus::Level::Good);
    m_office->setRefusing(true);
    // check_session() gives 0 when the back office can't be reached and 1 when the session holds.
    QCOMPARE(w->check_session(), 0);
    QVERIFY2(stripText("status_Server").startsWith(u"Server nicht erreichbar seit "_s),
             qPrintable(stripText("status_Server")));
    // The tooltip carries the cause besides the time since when the server has been away.
    QVERIFY2(stripText("status_Server").contains(u"Server nicht erreichbar: Verbindung abgelehnt"_s),
             qPrintable(stripText("status_Server")));
    QCOMPARE(w->tray()->level(), StationStatus::Level::Bad);
    QVERIFY(w->tray()->icon().toolTip().contains(u"Server nicht erreichbar seit "_s));
    m_office->setRefusing(false);
    // The next successful check alone clears the outage; no restart is needed.
    QCOMPARE(w->check_session(), 1);
    QVERIFY2(stripText("status_Server").startsWith(u"Server OK "_s), qPrintable(stripText("status_Server")));
    QCOMPARE(w->tray()->level(), StationStatus::Level::Good);
}

void TestStation::trayMenuStartsAndStopsTheAutomaticRun()
{
    m_fixture->writeAccessIni();
    TMORVEX *w = m_fixture->start();
    QMenu &menu = w->tray()->menu();
    QStringList captions;
    // Separators have no caption and are left out of the comparison.
    for (const QAction *action : menu.actions())
        if (!action->isSeparator())
            captions << action->text();
    QCOMPARE(captions, (QStringList{u"Fenster zeigen"_s, u"Automatische Abfrage starten"_s, u"Beenden"_s}));
    // Here the index runs over all actions, separators included. The entry at 1 is the one that
    // starts and stops the run, and its caption changes with the state.
    menu.actions().at(1)->trigger();
    QVERIFY(w->auto_running);
    QVERIFY(m_fixture->paneLines("log").contains(u"Automatik wurde gestartet."_s));
    QCOMPARE(menu.actions().at(1)->text(), u"Automatische Abfrage stoppen"_s);
    menu.actions().at(1)->trigger();
    QVERIFY(m_fixture->paneLines("log").contains(u"Abfrage wurde gestoppt."_s));
    QCOMPARE(menu.actions().at(1)->text(), u"Automatische Abfrage starten"_s);
}

void TestStation::alertNotifiedWhileTheWindowIsNotActive()
{
    TMORVEX *w = m_fixture->start();
    // A second window takes the activation away, since notifications are expected while the main
    // window is not active.
    QWidget other;
    other.show();
    other.activateWindow();
    // The window system changes the active window with a delay, so this has to be awaited before
    // the first message.
    QTRY_VERIFY(!w->isActiveWindow());
    w->Mbox(u"Paket zu schwer"_s);
    w->Mbox(u"Client-Fehler: Konnte Gewicht 1 für Barcode 4711 nicht setzen. Bitte erneut versuchen!"_s,
            u"Server nicht erreichbar: Verbindung abgelehnt"_s);
    // One entry per message, in order. Where a second text was given, it follows the first on a
    // line of its own.
    QCOMPARE(w->tray()->notifications(),
             (QStringList{u"Morvex Connector: Meldung: Paket zu schwer"_s,
                          u"Morvex Connector: Meldung: Client-Fehler: Konnte Gewicht 1 für Barcode 4711 nicht setzen. "
                          "Bitte erneut versuchen!\nServer nicht erreichbar: Verbindung abgelehnt"_s}));
}

// "Beim Schließen in den Infobereich" hides the window only where a tray would bring it back; here (no tray) closing
// ends the program as without the option.
void TestStation::closingWithoutATrayEndsTheProgram()
{
    TMORVEX *w = m_fixture->start();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // A precondition of the surroundings: on a desktop with a tray the option would hide the
    // window and the checks below would not apply.
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    m_fixture->control<QCheckBox>("check_close_to_tray")->setChecked(true);
    // close() returns true when the window accepted the closing.
    QVERIFY(w->close());
    QVERIFY(!w->isVisible());
    QVERIFY(Shutdown::requested());
    QVERIFY(m_fixture->logFileLines().contains(u"FormClose: Morvex Tool wurde vom Benutzer beendet"_s));
    // The flag belongs to the process, not to the window. Left set, it would make the check in
    // trayShowsTheWindowAgain fail.
    Shutdown::resetForTests();
}

void TestStation::trayShowsTheWindowAgain()
{
    TMORVEX *w = m_fixture->start();
    w->hide();
    QMenu &menu = w->tray()->menu();
    // The first entry, "Fenster zeigen".
    menu.actions().at(0)->trigger();
    QVERIFY(w->isVisible());
    // Neither hiding nor showing the window may count as ending the program.
    QVERIFY(!Shutdown::requested());
}

// The entry is written where the desktop looks for it (XDG_CONFIG_HOME/autostart), is a valid desktop entry, and
// starting it as a session does starts the program with the arguments it was given, odd characters included.
void TestStation::sessionStartEntryStartsTheProgram()
{
    // Blanks, a percent sign, quotes and a dollar sign all have a special meaning in the command
    // line of a desktop entry, so the path tests the quoting. The six X are replaced by
    // QTemporaryDir.
    QTemporaryDir folder(QDir::tempPath() + u"/Programm 100% \"echt\" $HOME-XXXXXX"_s);
    QVERIFY(folder.isValid());
    const QString entry = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + u"/autostart/de.morvex.Connector.desktop"_s;
    QFile::remove(entry); // left by an earlier run of this test that failed
    TMORVEX *w = m_fixture->start();
    // Set before the click, because the click writes the entry with these arguments.
    w->session_start_arguments = {u"--program-folder"_s, folder.path()};
    auto *box = m_fixture->control<QCheckBox>("check_session_start");
    QCOMPARE(box->text(), u"Mit der Sitzung starten"_s);
    QVERIFY(!box->isChecked());
    // click() acts like the user: it toggles the box and emits clicked().
    box->click();
    QVERIFY(QFile::exists(entry));
    QVERIFY(m_fixture->paneLines("log").contains(u"Morvex Connector startet mit der Sitzung ("_s + entry + u")."_s));

    QProcess validate;
    validate.start(u"desktop-file-validate"_s, {entry});
    QVERIFY2(validate.waitForFinished(10000), "desktop-file-validate is installed (desktop-file-utils)");
    QVERIFY2(validate.exitCode() == 0, validate.readAll().constData());

    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The entry must name this program's own path together with the given arguments.
    QVERIFY2(text.contains(
                 platform::sessionDesktopEntry(QCoreApplication::applicationFilePath(), w->session_start_arguments)),
             text.constData());
    file.close();

    // Started as the desktop starts it (gio reads the entry with GLib's parser): a stand-in program that writes
    // down its arguments gets them one by one, exactly as given.
    // (GLib looks for the program before it expands "%%", so the program's own path holds none.)
    QTemporaryDir programFolder(QDir::tempPath() + u"/Programm \"mit\" $Zeichen-XXXXXX"_s);
    QVERIFY(programFolder.isValid());
    const QString echo = programFolder.filePath(u"Programm mit Leerzeichen.sh"_s);
    QFile script(echo);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The arguments are written to a ".part" file, which is then renamed. Once the final name
    // exists its content is complete, and the test can simply wait for the name.
    script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$MORVEX_ARGUMENTS_OUT.part\"\n"
                 "mv \"$MORVEX_ARGUMENTS_OUT.part\" \"$MORVEX_ARGUMENTS_OUT\"\n");
    script.close();
    // Without the owner's execute right the script couldn't be launched.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QString error;
    // Writes the same entry again, now for the script instead of the program; the arguments stay
    // as they were.
    QVERIFY2(platform::setStartWithSession(true, echo, w->session_start_arguments, &error), qPrintable(error));
    QProcess launch;
    // The whole environment is passed on with one variable added, as the launcher still needs the
    // rest, such as the folder of the entry.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString out = folder.filePath(u"arguments.txt"_s);
    environment.insert(u"MORVEX_ARGUMENTS_OUT"_s, out);
    launch.setProcessEnvironment(environment);
    launch.start(u"gio"_s, {u"launch"_s, entry});
    QVERIFY(launch.waitForFinished(10000));
    QFile launched(entry);
    QVERIFY(launched.open(QIODevice::ReadOnly));
    // The launcher's error text and the entry itself are collected beforehand, so a failure shows
    // both.
    const QByteArray why = launch.readAllStandardError() + launched.readAll();
    QVERIFY2(launch.exitCode() == 0, why.constData());
    // The launcher may end before the program it started has finished, hence the wait for the
    // file.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
    QFile written(out);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The script prints one argument per line, so two arguments give two lines. A path split at
    // its blanks would give more.
    QCOMPARE(QString::fromUtf8(written.readAll()), u"--program-folder\n"_s + folder.path() + u'\n');
    // Makes sure that the next click switches the option off.
    box->setChecked(true);

    box->click();
    QVERIFY(!QFile::exists(entry));
    QVERIFY(m_fixture->paneLines("log").contains(u"Morvex Connector startet nicht mehr mit der Sitzung."_s));
}

void TestStation::windowShrinksIntoScrollingPagesAndGrowsItsPanes()
{
    TMORVEX *w = m_fixture->start();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCOMPARE(w->size(), QSize(470, 650));
    auto *pages = m_fixture->control<QTabWidget>("pagecontrol");
    // The keyboard's order through the controls, which moving them into scroll areas must keep.
    const auto tabOrder = [w] {
        QStringList names;
        for (QWidget *next = w->nextInFocusChain(); next != w; next = next->nextInFocusChain())
            if ((next->focusPolicy() & Qt::TabFocus) && !next->objectName().isEmpty()
                && !next->objectName().startsWith(u"qt_"_s))
                names << next->objectName();
        return names;
    };
    const QStringList designed = tabOrder();
    QVERIFY(designed.indexOf(u"edit_user"_s) + 1 == designed.indexOf(u"edit_passwort"_s));
    // Lower than a 2x scale on 1920×1080 leaves for it (540 less the panel and title): every button of every page is
    // reached by scrolling.
    w->resize(470 + w->style()->pixelMetric(QStyle::PM_ScrollBarExtent), 440);
    for (int i = 0; i < pages->count(); ++i) {
        if (!pages->isTabVisible(i))
            continue;
        QWidget *page = pages->widget(i);
        // The page is brought to the front so that it is laid out at the new size before anything
        // is measured.
        pages->setCurrentWidget(page);
        auto *scroll = page->findChild<QScrollArea *>(page->objectName() + u"_scroll"_s);
        // A page with a layout of its own (the journal) shrinks with the window instead.
        QWidget *viewport = scroll ? scroll->viewport() : page;
        for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
            // isVisibleTo() ignores whether the page itself is on screen. Buttons hidden on
            // purpose and the scroll buttons of a tab bar are skipped.
            if (!button->isVisibleTo(page) || button->parentWidget()->inherits("QTabBar"))
                continue;
            if (scroll)
                scroll->ensureWidgetVisible(button, 0, 0);
            // The button's place is converted into the coordinates of the visible area, after
            // scrolling. It must lie inside completely, not just touch it.
            const QRect shown(button->mapTo(viewport, QPoint()), button->size());
            QVERIFY2(viewport->rect().contains(shown),
                     qPrintable(page->objectName() + u": "_s + button->objectName() + u" "_s
                                + QString::number(shown.x()) + u","_s + QString::number(shown.y()) + u" "_s
                                + QString::number(shown.width()) + u"x"_s + QString::number(shown.height()) + u" in "_s
                                + QString::number(viewport->width()) + u"x"_s + QString::number(viewport->height())));
        }
    }
    QCOMPARE(tabOrder(), designed);
    QVERIFY(w->statusStrip()->isVisible());
    // The strip stays inside the small window instead of being pushed out below its edge.
    QVERIFY(w->statusStrip()->geometry().bottom() < w->height());

    // Larger than designed: the main pane takes the room, the buttons below it move down with its edge.
    pages->setCurrentWidget(m_fixture->control<QWidget>("TabSheet1"));
    // 900 - 470 gives 430 more in width and 850 - 650 gives 200 more in height; the pane is
    // expected to take all of both.
    w->resize(900, 850);
    auto *log = m_fixture->control<QPlainTextEdit>("log");
    QTRY_COMPARE(log->geometry(), QRect(3, 11, 428 + 430, 451 + 200));
    // The button moves down by the 200 but keeps its size and its distance from the left.
    QCOMPARE(m_fixture->control<QPushButton>("button_automatik")->geometry(), QRect(11, 468 + 200, 125, 25));
    // Back at the designed size the designed geometry must return exactly, with nothing left over
    // from growing.
    w->resize(470, 650);
    QTRY_COMPARE(log->geometry(), QRect(3, 11, 428, 451));
}

void TestStation::connectionTestSaysWhatIsWrong_data()
{
    QTest::addColumn<QString>("instance");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("withoutTestCa");
    // A part of the text shown beside the button, so a row needs to give no more than the decisive
    // words.
    QTest::addColumn<QString>("said");

    QTest::newRow("works") << u"acme"_s << u"secret"_s << false
                           << u"Anmeldung als user erfolgreich: die Verbindung funktioniert."_s;
    // A name no resolver knows, asked without the stand-in's proxy.
    QTest::newRow("unknown server") << u"nosuchshop"_s << u"secret"_s << false
                                    << u"Instanzname oder Serveradresse prüfen: Rechner nicht gefunden"_s;
    // The server is reached and answers, but refuses the login; the message must therefore speak
    // of the access data and not of the connection.
    QTest::newRow("wrong password") << u"acme"_s << u"falsch"_s << false
                                    << u"Zugangsdaten abgelehnt: Benutzername und Passwort prüfen."_s;
    QTest::newRow("certificate not trusted")
        << u"acme"_s << u"secret"_s << true
        << u"Sichere Verbindung abgelehnt: Zertifikat des Servers ungültig oder nicht vertrauenswürdig"_s;
}

void TestStation::connectionTestSaysWhatIsWrong()
{
    QFETCH(QString, instance);
    QFETCH(QString, password);
    QFETCH(bool, withoutTestCa);
    QFETCH(QString, said);
    m_fixture->start();
    // The fields as typed, not saved.
    m_fixture->control<QLineEdit>("edit_user")->setText(u"user"_s);
    m_fixture->control<QLineEdit>("edit_passwort")->setText(password);
    m_fixture->control<QLineEdit>("edit_instanz")->setText(instance);
    m_fixture->control<QCheckBox>("check_ssl")->setChecked(true);
    const bool unknown = instance == u"nosuchshop";
    if (unknown) {
        auto *server = m_fixture->control<QComboBox>("combobox_server");
        // Names under ".invalid" are reserved and never resolve, so the lookup fails in any
        // network.
        server->addItem(u"morvex.invalid"_s);
        server->setCurrentIndex(server->count() - 1);
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }
    // Kept so that the defaults of the whole process can be put back after the click.
    const QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    if (withoutTestCa) {
        QSslConfiguration tls = trusted;
        tls.setCaCertificates(QSslConfiguration::systemCaCertificates());
        QSslConfiguration::setDefaultConfiguration(tls);
    }
    // The result is read straight after this and the settings are put back, so the connection test
    // has to be finished when click() returns.
    m_fixture->control<QPushButton>("button_verbindung_testen")->click();
    // Both process-wide settings are restored before the first check, since a failing check would
    // skip anything after it.
    QSslConfiguration::setDefaultConfiguration(trusted);
    if (unknown)
        m_office->installAsApplicationProxy();
    const QString shown = m_fixture->control<QLabel>("label_verbindung_test")->text();
    QVERIFY2(shown.contains(said), qPrintable(shown));
    QVERIFY(m_fixture->logFileLines().filter(u"Verbindungstest: "_s).size() >= 2);
    // The password is in no line of the log.
    QVERIFY(m_fixture->logFileLines().filter(password).isEmpty());
}

QTEST_MAIN(TestStation)
#include "tst_station.moc"
