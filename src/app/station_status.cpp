#include "app/station_status.h"

#include "server/http_client.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

QString clockTime(const QDateTime &at)
{
    return at.toString(u"HH:mm"_s);
}

} // namespace

bool StationStatus::reachedBackOffice(const HttpResult &answer)
{
    return answer.ok || (answer.errorClass == u"HttpStatusError" && answer.httpStatus < 500);
}

void StationStatus::backOfficeAnswered(const QDateTime &at)
{
    m_lastAnswer = at;
    m_failingSince = {};
    m_failure.clear();
}

void StationStatus::backOfficeFailed(const QDateTime &at, const QString &cause)
{
    // "since" is the first failure after the last answer.
    if (!m_failingSince.isValid())
        m_failingSince = at;
    m_failure = cause;
}

void StationStatus::realtimeLink(bool enabled, bool connected, const QDateTime &at)
{
    if (enabled != m_linkEnabled || connected != m_linkUp || !m_linkSince.isValid())
        m_linkSince = at;
    m_linkEnabled = enabled;
    m_linkUp = enabled && connected;
}

void StationStatus::printerBlocked(const QString &printer, const QString &text)
{
    m_blocked.insert(printer, text);
}

void StationStatus::printerReady(const QString &printer)
{
    m_blocked.remove(printer);
}

void StationStatus::scalePort(bool open, const QString &port)
{
    m_scaleOpen = open;
    m_scalePort = port;
}

StationStatus::Part StationStatus::backOffice() const
{
    if (m_failingSince.isValid()) {
        QString tip = u"Der Server der Warenwirtschaft antwortet nicht: "_s + m_failure;
        if (m_lastAnswer.isValid())
            tip += u"\nLetzte Antwort: "_s + m_lastAnswer.toString(u"dd.MM.yyyy HH:mm:ss"_s);
        return {Level::Bad, u"Server nicht erreichbar seit "_s + clockTime(m_failingSince), tip};
    }
    if (m_lastAnswer.isValid())
        return {Level::Good, u"Server OK "_s + clockTime(m_lastAnswer),
                u"Letzte Antwort des Servers: "_s + m_lastAnswer.toString(u"dd.MM.yyyy HH:mm:ss"_s)};
    return {Level::Off, u"Server –"_s, u"Noch keine Anfrage an den Server"_s};
}

StationStatus::Part StationStatus::link() const
{
    if (!m_linkEnabled)
        return {Level::Off, u"Echtzeit aus"_s, u"Die Echtzeitanbindung ist ausgeschaltet (Druckeinstellungen)"_s};
    if (m_linkUp)
        return {Level::Good, u"Echtzeit verbunden"_s,
                u"Echtzeitverbindung steht seit "_s + m_linkSince.toString(u"dd.MM.yyyy HH:mm:ss"_s)};
    return {Level::Bad, u"Echtzeit getrennt seit "_s + clockTime(m_linkSince),
            u"Echtzeitverbindung getrennt seit "_s + m_linkSince.toString(u"dd.MM.yyyy HH:mm:ss"_s)
                + u"; sie wird von selbst neu aufgebaut"_s};
}

StationStatus::Part StationStatus::printers() const
{
    if (m_blocked.isEmpty())
        return {Level::Good, u"Drucker bereit"_s, u"Kein Drucker meldet eine Störung"_s};
    QStringList lines;
    for (auto it = m_blocked.cbegin(); it != m_blocked.cend(); ++it)
        lines << it.value();
    const QString text = m_blocked.size() == 1
        ? m_blocked.first()
        : QString::number(m_blocked.size()) + u" Drucker gestört: "_s + m_blocked.first();
    return {Level::Bad, text, lines.join(u'\n')};
}

StationStatus::Part StationStatus::scale() const
{
    if (m_scaleOpen)
        return {Level::Good, u"Waage "_s + m_scalePort + u" offen"_s,
                u"Die Waage wird an "_s + m_scalePort + u" gelesen"_s};
    return {Level::Off, u"Waage aus"_s, u"Der Anschluss der Waage ist nicht geöffnet (Seite Waage)"_s};
}

StationStatus::Level StationStatus::overall() const
{
    Level worst = Level::Off;
    for (const Part &part : {backOffice(), link(), printers(), scale()})
        worst = qMax(worst, part.level);
    return worst;
}
