#pragma once

#include <QString>

#include <optional>

struct PollWait
{
    int milliseconds = 0;
    qint64 number = 0; // as the message names it
    QString unit;      // "Sekunden" or "Minuten"
};

// The wait after a polling cycle, from the interval field: seconds as typed; minutes at least
// one. Nullopt when the field holds no number. Waits beyond the timer's range are capped.
std::optional<PollWait> pollWait(const QString &intervalText, bool seconds);
