// The station at a glance: the status strip at the foot of the window, the tray icon with its menu and
// notifications, starting with the session, closing into the tray, the connection test, and the window that
// follows its size.
#include "app/tmorvex.h"

#include "app/page_fit.h"
#include "app/station_tray.h"
#include "app/status_strip.h"
#include "app/tform1.h"
#include "base/clock.h"
#include "platform/autostart.h"
#include "printing/print_desk.h"
#include "scanning/scale_page.h"
#include "server/connection_test.h"
#include "server/http_client.h"
#include "server/plain_cause.h"
#include "tunnel/tunnel.h"
#include "tunnel/tunnel_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace {
constexpr QSize kDesignSize(470, 650);
} // namespace

void TMORVEX::setupStatusStrip()
{
    // Smaller than the design where the screen is: the pages scroll (fit_pages, at the first size other than the
    // design's).
    setMinimumSize(320, 240);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(kDesignSize);
    m_statusStrip = new StatusStrip(this);
    m_statusStrip->display(m_station);
}

void TMORVEX::setupStation()
{
    if (m_alert)
        connect(m_alert, &TForm1::posted, this, &TMORVEX::alert_posted);

    HttpClient::setOutcomeObserver([this](const QUrl &url, const HttpResult &result) { request_ended(url, result); });
    const JobFollower &follower = m_printDesk->follower();
    connect(&follower, &JobFollower::queueBlocked, this,
            [this](const QString &printer, const QString &text, const QStringList &) {
                m_station.printerBlocked(printer, text);
                refresh_station();
            });
    for (auto ready : {&JobFollower::queueResumed, &JobFollower::queueReady})
        connect(&follower, ready, this, [this](const QString &printer) {
            m_station.printerReady(printer);
            refresh_station();
        });

    connect(button_verbindung_testen, &QPushButton::clicked, this, &TMORVEX::button_verbindung_testenClick);
    connect(check_session_start, &QCheckBox::clicked, this, &TMORVEX::check_session_startClick);
    check_session_start->setChecked(platform::startsWithSession());

    // The link and the scale are looked at once a second; the back office and the printers say their changes.
    m_stationTimer.setInterval(Clock::timerInterval(1000));
    connect(&m_stationTimer, &QTimer::timeout, this, &TMORVEX::refresh_station);
    m_stationTimer.start();
    refresh_station();
}

void TMORVEX::show_tray()
{
    if (m_tray)
        return;
    m_tray = std::make_unique<StationTray>();
    connect(m_tray.get(), &StationTray::showWindowRequested, this, &TMORVEX::show_from_tray);
    connect(m_tray.get(), &StationTray::automaticToggleRequested, this, &TMORVEX::toggle_automatic_from_tray);
    connect(m_tray.get(), &StationTray::quitRequested, this, &TMORVEX::quit_program);
    refresh_station();
}

void TMORVEX::fit_pages()
{
    // Once, at the first size other than the design's; pages not built yet are fit once they are (build_pages).
    if (m_pagesFit || !m_pagesBuilt || size() == kDesignSize)
        return;
    m_pagesFit = true;
    QList<QWidget *> pages;
    for (int i = 0; i < pagecontrol->count(); ++i)
        pages << pagecontrol->widget(i);
    fitPagesToWindow(pages, kDesignSize);
}

void TMORVEX::refresh_station()
{
    const TunnelClient *link = m_tunnel ? m_tunnel->WebSocketClient : nullptr;
    m_station.realtimeLink(check_etiketten_download->isChecked(), link && link->isActive(), Clock::now());
    m_station.scalePort(TabSheet4->portOpen(), TabSheet4->comPort());
    m_statusStrip->display(m_station);
    if (!m_tray)
        return;
    m_tray->display(m_station);
    // The run is on while the window is in running mode.
    m_tray->setAutomaticRunning(!button_automatik->isEnabled());
}

void TMORVEX::request_ended(const QUrl &url, const HttpResult &result)
{
    if (result.cancelled || url.host().compare(backOfficeHost(), Qt::CaseInsensitive) != 0)
        return;
    if (StationStatus::reachedBackOffice(result))
        m_station.backOfficeAnswered(Clock::now());
    else
        m_station.backOfficeFailed(Clock::now(), plainCause(result));
    refresh_station();
}

void TMORVEX::alert_posted(const QString &message, const QString &cause)
{
    // The alert stays on top, but a window in the tray or behind another program is easily missed.
    if (m_tray && !isActiveWindow())
        m_tray->notify(u"Morvex Connector: Meldung"_s, cause.isEmpty() ? message : message + u"\n"_s + cause);
}

void TMORVEX::show_from_tray()
{
    showNormal();
    raise();
    activateWindow();
}

void TMORVEX::toggle_automatic_from_tray()
{
    if (!button_automatik->isEnabled())
        button_stopClick();
    else
        button_automatikClick();
    refresh_station();
}

void TMORVEX::quit_program()
{
    m_quitting = true;
    close();
    QCoreApplication::quit();
}

void TMORVEX::check_session_startClick(bool checked)
{
    QString error;
    if (!platform::setStartWithSession(checked, QCoreApplication::applicationFilePath(), session_start_arguments,
                                       &error)) {
        check_session_start->setChecked(platform::startsWithSession());
        logger(u"Start mit der Sitzung konnte nicht geändert werden: "_s + error);
        AddToLog(u"Sitzungsstart: "_s + error);
        return;
    }
    const QString line = checked
        ? u"Morvex Connector startet mit der Sitzung ("_s + platform::sessionStartPlace() + u")."_s
        : u"Morvex Connector startet nicht mehr mit der Sitzung."_s;
    logger(line);
    AddToLog(u"Sitzungsstart: "_s + line);
}

void TMORVEX::button_verbindung_testenClick()
{
    // The button is one request chain at a time; a second click while it runs does nothing.
    if (m_testingConnection)
        return;
    m_testingConnection = true;
    button_verbindung_testen->setEnabled(false);
    label_verbindung_test->setStyleSheet(QString());
    label_verbindung_test->setText(u"Verbindung wird geprüft …"_s);
    const ConnectionTestResult result
        = testConnection({check_ssl->isChecked(), edit_instanz->text(), combobox_server->currentText(),
                          edit_user->text(), edit_passwort->text(), user_agent});
    m_testingConnection = false;
    button_verbindung_testen->setEnabled(true);
    if (result.text.isEmpty())
        return; // the program is closing
    label_verbindung_test->setStyleSheet(result.ok ? u"color: #1b5e20;"_s : u"color: #b71c1c;"_s);
    label_verbindung_test->setText(result.text);
    for (const QString &line : result.text.split(u'\n'))
        AddToLog(u"Verbindungstest: "_s + line);
}

void TMORVEX::fit_to_screen()
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame the window manager adds is not known before the first show: room for a usual title bar.
    const QRect room = screen->availableGeometry().adjusted(0, 0, -8, -40);
    if (room.height() >= kDesignSize.height() && room.width() >= kDesignSize.width())
        return;
    // Where the height is cut the pages scroll: wider by the scroll bar, so that they need no horizontal one. Placed
    // at the top of the screen, where the window manager would otherwise centre it and push its foot off the edge.
    const int scrollBar = room.height() < kDesignSize.height() ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
    resize(qMin(kDesignSize.width() + scrollBar, room.width()), qMin(kDesignSize.height(), room.height()));
    move(room.left() + (room.width() - width()) / 2, room.top());
}

void TMORVEX::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The design's places at the design size (pages at 8,8; the version at the bottom right), the strip beside it.
    const int w = width();
    const int h = height();
    fit_pages();
    pagecontrol->setGeometry(8, 8, w - 20, h - 32);
    label_version->move(w - 57, h - 22);
    if (m_statusStrip)
        m_statusStrip->setGeometry(8, h - 22, w - 71, 16);
}
