#pragma once

#include "app/station_status.h"

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

// The program in the desktop's notification area: an icon in the station's colour with its state as tooltip, a
// menu (show the window, start or stop the automatic query, quit), and a desktop notification for an alert.
class StationTray : public QObject
{
    Q_OBJECT

public:
    explicit StationTray(QObject *parent = nullptr);

    void display(const StationStatus &status);
    void setAutomaticRunning(bool running);
    // A desktop notification (the tray's balloon where no notification service runs).
    void notify(const QString &title, const QString &text);

    QSystemTrayIcon &icon() { return m_icon; }
    QMenu &menu() { return m_menu; }
    StationStatus::Level level() const { return m_level; }
    // The latest notifications given, newest last (a day of alerts does not grow it without end).
    const QStringList &notifications() const { return m_notifications; }

Q_SIGNALS:
    void showWindowRequested();
    void automaticToggleRequested();
    void quitRequested();

private:
    QSystemTrayIcon m_icon;
    QMenu m_menu;
    QAction *m_automatic = nullptr;
    StationStatus::Level m_level = StationStatus::Level::Off;
    QString m_toolTip;
    QStringList m_notifications;
};
