// The retry pattern shared by the list and download requests of every document kind.
#include "app/tmorvex.h"

#include "app/tform1.h"
#include "documents/document_files.h"
#include "documents/retry_policy.h"

using namespace Qt::StringLiterals;

void TMORVEX::session_guard_logged(const QString &logPrefix)
{
    if (session_id.isEmpty()) {
        AddToLog(logPrefix + u": Get Session"_s);
        get_session();
        return;
    }
    AddToLog(logPrefix + u": Session check"_s);
    if (check_session() != 1) {
        AddToLog(logPrefix + u": Session failed - Get session"_s);
        get_session();
    }
}

bool TMORVEX::retry_after_failure(const RetryPolicy &policy)
{
    ++attempt_count;
    const bool giveUp = attempt_count >= policy.limit;
    if (!giveUp || policy.failureLineOnGiveUp) {
        const QString line = policy.failureLine == RetryPolicy::FailureLine::Attempt
            ? u"Fehler bei der Abfrage: Versuch "_s + QString::number(attempt_count)
            : u"Abfrage-Timeout. Versuch: "_s + QString::number(attempt_count);
        logger(line);
        AddToLog(policy.logPrefix + u": "_s + line);
    }
    if (giveUp) {
        attempt_count = 0;
        return false;
    }
    if (policy.guard == RetryPolicy::Guard::BeforeWait)
        session_guard_logged(policy.logPrefix);
    wait_ms(policy.waitMs);
    if (policy.guard == RetryPolicy::Guard::AfterWait)
        session_guard_logged(policy.logPrefix);
    return true;
}

void TMORVEX::show_download_failure(const QString &message)
{
    Mbox(message);
    repaint();
    wait_ms(4000);
    if (m_alert) {
        m_alert->visible_me(false);
        m_alert->InUse = false;
    }
}

bool TMORVEX::accept_document_name(const QString &name, const QString &logPrefix)
{
    if (isSafeDocumentName(name))
        return true;
    const QString line = u"Ungültiger Dokumentname vom Server abgelehnt: \""_s + name + u'"';
    logger(line);
    AddToLog(logPrefix + u": "_s + line);
    return false;
}
