#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

struct HttpResult;

// What the foot of the window and the tray say about the station at a glance: whether the back office answers, the
// realtime link is up, a printer is stopped, the scale's port is open. Fed by the events of the program; each part
// reads as a short text, a longer tooltip and a level.
class StationStatus
{
public:
    enum class Level { Off, Good, Warning, Bad };
    struct Part
    {
        Level level = Level::Off;
        QString text;
        QString toolTip;
        bool operator==(const Part &) const = default;
    };

    // Whether an answer shows the back office reachable: it answered, even with a refusal; a server error or no
    // answer at all does not.
    static bool reachedBackOffice(const HttpResult &answer);

    void backOfficeAnswered(const QDateTime &at);
    void backOfficeFailed(const QDateTime &at, const QString &cause);
    void realtimeLink(bool enabled, bool connected, const QDateTime &at);
    void printerBlocked(const QString &printer, const QString &text);
    void printerReady(const QString &printer);
    void scalePort(bool open, const QString &port);

    Part backOffice() const;
    Part link() const;
    Part printers() const;
    Part scale() const;
    // The worst level of all parts.
    Level overall() const;

private:
    QDateTime m_lastAnswer;
    QDateTime m_failingSince;
    QString m_failure;
    bool m_linkEnabled = false;
    bool m_linkUp = false;
    QDateTime m_linkSince;
    QMap<QString, QString> m_blocked; // printer -> what the spooler says
    bool m_scaleOpen = false;
    QString m_scalePort;
};
