#pragma once

#include "platform/printing.h"

#include <QString>

// What the spooler says of a queue or a job, in words a packer understands.
namespace spoolerwords {

// Whether the queue keeps documents from printing: stopped, not taking jobs, or a problem at the printer (no media,
// out of reach, jammed, open), which a queue still printing may report while it retries.
bool queueBlocked(const platform::QueueState &queue);

// The problem of a queue, e.g. "keine Etiketten eingelegt", "Drucker nicht erreichbar", or the words the stop was
// given with; empty when the queue has none. `labels`: the printer takes labels rather than paper.
QString queueProblem(const platform::QueueState &queue, bool labels);

// The whole sentence for a blocked queue, e.g. "Drucker Etiketten ist angehalten: keine Etiketten eingelegt".
QString queueBlockedText(const QString &printer, const platform::QueueState &queue, bool labels);

// The sentence for a queue that keeps printing without finishing our document, e.g. "Drucker Etiketten druckt
// nicht: The printer may not exist or is unavailable at this time." (the spooler's own words on the device).
QString queueStuckText(const QString &printer, const platform::QueueState &queue);

// The end of a job that did not print, e.g. "Auftrag abgebrochen"; empty for a job that printed or is still going.
QString jobProblem(const platform::JobState &job);

} // namespace spoolerwords
