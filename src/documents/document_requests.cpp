// What the list and download requests of every document kind share: the retry pattern, the
// list loop, the download into a file, server messages.
#include "app/tmorvex.h"

#include "app/tform1.h"
#include "base/shutdown.h"
#include "documents/bill_filter.h"
#include "documents/document_files.h"
#include "documents/retry_policy.h"
#include "server/http_client.h"
#include "server/plain_cause.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

void TMORVEX::session_guard_logged(const QString &logPrefix)
{
    if (logPrefix.isEmpty()) {
        session_guard();
        return;
    }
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

TMORVEX::RetryStep TMORVEX::retry_after_failure(const RetryPolicy &policy, const HttpResult &answer,
                                                QPlainTextEdit *pane)
{
    // Closing is no failure: the operation unwinds without a line, a retry or an alert.
    if (answer.cancelled || Shutdown::requested())
        return RetryStep::Stop;
    // The real cause, before the counted line that only says that a try failed.
    AddToLog(policy.logPrefix + u": "_s + answer.cause());
    ++attempt_count;
    const bool giveUp = attempt_count >= policy.limit;
    if (policy.failureLine != RetryPolicy::FailureLine::None && (!giveUp || policy.failureLineOnGiveUp)) {
        const QString line = policy.failureLine == RetryPolicy::FailureLine::Attempt
            ? u"Fehler bei der Abfrage: Versuch "_s + QString::number(attempt_count)
            : answer.failedTryLine(attempt_count);
        appendPaneLine(pane ? pane : log, line);
        if (policy.failureLineInLogFile)
            AddToLog(policy.logPrefix + u": "_s + line);
    }
    if (giveUp) {
        attempt_count = 0;
        return RetryStep::GiveUp;
    }
    const QString guardPrefix = policy.guardLogLines ? policy.logPrefix : QString();
    if (policy.guard == RetryPolicy::Guard::BeforeWait)
        session_guard_logged(guardPrefix);
    wait_ms(policy.waitMs);
    if (policy.guard == RetryPolicy::Guard::AfterWait)
        session_guard_logged(guardPrefix);
    return Shutdown::requested() ? RetryStep::Stop : RetryStep::Again;
}

void TMORVEX::release_alert(int shown)
{
    if (m_alert)
        m_alert->release(shown);
}

int TMORVEX::newest_alert() const
{
    return m_alert ? m_alert->newestNumber() : 0;
}

void TMORVEX::show_download_failure(const QString &message, const QString &cause)
{
    Mbox(message, cause);
    const int shown = newest_alert();
    repaint();
    wait_ms(4000);
    // Messages that came during the wait keep the window for their own five seconds.
    release_alert(shown);
}

void TMORVEX::download_each(const QStringList &names, void (TMORVEX::*download)(const QString &))
{
    for (const QString &name : names) {
        (this->*download)(name);
        if (!auto_running || run_request_count >= max_requests || Shutdown::requested())
            break;
    }
}

void TMORVEX::make_folder_again(const QString &folder, const QString &operation)
{
    if (QFileInfo::exists(folder))
        return;
    // One that cannot be made shows up as the download's file error, which names the cause.
    if (QDir().mkpath(folder))
        AddToLog(operation + u": Ordner "_s + QDir::toNativeSeparators(folder) + u" fehlte und wurde neu angelegt."_s);
}

HttpResult TMORVEX::fetch_document(HttpClient &http, const QString &operation, const QString &url, const QString &path,
                                   const QStringList &logLines)
{
    for (const QString &line : logLines)
        AddToLog(line);
    make_folder_again(QFileInfo(path).absolutePath(), operation);
    // Complete or absent: the document lands at its path only when the whole body arrived.
    return http.download(HttpClient::urlAsBuilt(url), path);
}

void TMORVEX::report_server_message(const HttpResult &answer, const QString &logPrefix)
{
    const QString message = QString::fromUtf8(answer.header("X-Error-Message"));
    if (message.isEmpty())
        return;
    logger(u"Server meldet: "_s + message);
    if (!logPrefix.isEmpty())
        AddToLog(logPrefix + u": Server meldet: "_s + message);
    Mbox(message);
}

QString TMORVEX::document_filter() const
{
    return documentFilterParameters(combobox_filter_operator->currentText(), edit_filter_wert->text());
}

void TMORVEX::log_both(const QString &operation, const QString &line)
{
    logger(line);
    AddToLog(operation + u": "_s + line);
}

void TMORVEX::report_print_failure(const QString &logPrefix, const QString &line)
{
    log_both(logPrefix, line);
    Mbox(line);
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
