#include "app/station_tray.h"

#include "app/status_strip.h"

#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

QIcon stationIcon(StationStatus::Level level)
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(StatusStrip::colour(level));
    painter.drawEllipse(QRectF(3, 3, 58, 58));
    QFont font = painter.font();
    font.setPixelSize(36);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(0, 0, 64, 64), Qt::AlignCenter, u"M"_s);
    return QIcon(pixmap);
}

} // namespace

StationTray::StationTray(QObject *parent)
    : QObject(parent)
{
    m_menu.setObjectName(u"tray_menu"_s);
    QAction *show = m_menu.addAction(u"Fenster zeigen"_s);
    m_automatic = m_menu.addAction(u"Automatische Abfrage starten"_s);
    m_menu.addSeparator();
    QAction *quit = m_menu.addAction(u"Beenden"_s);
    connect(show, &QAction::triggered, this, &StationTray::showWindowRequested);
    connect(m_automatic, &QAction::triggered, this, &StationTray::automaticToggleRequested);
    connect(quit, &QAction::triggered, this, &StationTray::quitRequested);
    m_icon.setContextMenu(&m_menu);
    m_icon.setIcon(stationIcon(m_level));
    m_icon.setToolTip(u"Morvex Connector"_s);
    connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT showWindowRequested();
    });
    m_icon.show();
}

void StationTray::display(const StationStatus &status)
{
    const QString toolTip = u"Morvex Connector\n"_s + status.backOffice().text + u'\n' + status.link().text + u'\n'
        + status.printers().text + u'\n' + status.scale().text;
    if (toolTip != m_toolTip) {
        m_toolTip = toolTip;
        m_icon.setToolTip(toolTip);
    }
    if (status.overall() != m_level) {
        m_level = status.overall();
        m_icon.setIcon(stationIcon(m_level));
    }
}

void StationTray::setAutomaticRunning(bool running)
{
    m_automatic->setText(running ? u"Automatische Abfrage stoppen"_s : u"Automatische Abfrage starten"_s);
}

void StationTray::notify(const QString &title, const QString &text)
{
    constexpr qsizetype kNotificationsKept = 50;
    m_notifications << title + u": "_s + text;
    if (m_notifications.size() > kNotificationsKept)
        m_notifications.removeFirst();
    m_icon.showMessage(title, text, QSystemTrayIcon::Warning, 10000);
}
