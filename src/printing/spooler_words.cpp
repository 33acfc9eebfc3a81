#include "printing/spooler_words.h"

#include <array>

using namespace Qt::StringLiterals;

namespace spoolerwords {

namespace {

struct ReasonWords
{
    QLatin1StringView reason;
    const char16_t *words;
};

// The reasons a packer can act on, most telling first. "paused" is left out: a stopped queue says that already, and
// the words it was stopped with say more.
constexpr std::array kReasons{
    ReasonWords{"media-jam"_L1, u"Papierstau"},
    ReasonWords{"door-open"_L1, u"Klappe offen"},
    ReasonWords{"cover-open"_L1, u"Deckel offen"},
    ReasonWords{"offline"_L1, u"Drucker nicht erreichbar"},
    ReasonWords{"connecting-to-device"_L1, u"Drucker nicht erreichbar"},
    ReasonWords{"timed-out"_L1, u"Drucker nicht erreichbar"},
    ReasonWords{"shutdown"_L1, u"Drucker ausgeschaltet"},
    ReasonWords{"toner-empty"_L1, u"Toner leer"},
    ReasonWords{"marker-supply-empty"_L1, u"Farbband oder Toner leer"},
    ReasonWords{"input-tray-missing"_L1, u"Papierfach fehlt"},
};

bool mediaMissing(const QStringList &reasons)
{
    return reasons.contains("media-empty"_L1) || reasons.contains("media-needed"_L1);
}

} // namespace

bool queueBlocked(const platform::QueueState &queue)
{
    if (!queue.answered || !queue.exists || queue.state == platform::QueueState::State::Stopped || !queue.acceptingJobs
        || mediaMissing(queue.reasons))
        return true;
    // A queue still printing may be stuck at the printer: out of reach, jammed, open.
    for (const ReasonWords &known : kReasons)
        if (queue.reasons.contains(known.reason))
            return true;
    return false;
}

QString queueProblem(const platform::QueueState &queue, bool labels)
{
    if (!queue.answered || !queue.exists)
        return queue.error;
    QStringList words;
    if (mediaMissing(queue.reasons))
        words << (labels ? u"keine Etiketten eingelegt"_s : u"kein Papier eingelegt"_s);
    for (const ReasonWords &known : kReasons)
        if (queue.reasons.contains(known.reason) && !words.contains(QString::fromUtf16(known.words)))
            words << QString::fromUtf16(known.words);
    if (!queue.acceptingJobs)
        words << u"nimmt keine Aufträge an"_s;
    // The words a stop was given with (cupsdisable -r) belong to a stopped queue; a running one reports its
    // progress there, or the spooler's own note that it refuses jobs.
    if (!queue.message.isEmpty() && (queue.state == platform::QueueState::State::Stopped || words.isEmpty()))
        words << queue.message;
    return words.join(u", "_s);
}

QString queueBlockedText(const QString &printer, const platform::QueueState &queue, bool labels)
{
    if (!queue.answered)
        return u"Drucker %1: Druckdienst nicht erreichbar (%2)"_s.arg(printer, queue.error);
    if (!queue.exists)
        return queue.error;
    const QString problem = queueProblem(queue, labels);
    if (queue.state == platform::QueueState::State::Stopped)
        return problem.isEmpty() ? u"Drucker %1 ist angehalten"_s.arg(printer)
                                 : u"Drucker %1 ist angehalten: %2"_s.arg(printer, problem);
    return u"Drucker %1: %2"_s.arg(printer, problem);
}

QString queueStuckText(const QString &printer, const platform::QueueState &queue)
{
    const QString problem = queueProblem(queue, false);
    return problem.isEmpty() ? u"Drucker %1 druckt nicht: keine Rückmeldung vom Gerät"_s.arg(printer)
                             : u"Drucker %1 druckt nicht: %2"_s.arg(printer, problem);
}

QString jobProblem(const platform::JobState &job)
{
    if (!job.exists)
        return {};
    switch (job.state) {
    case platform::JobState::State::Canceled: return u"Auftrag abgebrochen"_s;
    case platform::JobState::State::Aborted:
        if (job.reasons.contains("document-format-error"_L1) || job.reasons.contains("document-unprintable"_L1))
            return u"Auftrag abgebrochen: Dokument nicht druckbar"_s;
        return u"Auftrag abgebrochen: Druckfehler"_s;
    case platform::JobState::State::Held: return u"Auftrag angehalten"_s;
    default: return {};
    }
}

} // namespace spoolerwords
