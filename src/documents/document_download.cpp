// The one download of bills, DHL labels and GLS labels: request and retries, the stored file, its print,
// the bill that follows a label and the server command; what differs between them is a DownloadKind.
#include "app/tmorvex.h"

#include "base/program_folder.h"
#include "base/shutdown.h"
#include "documents/download_kind.h"
#include "server/http_client.h"
#include "server/plain_cause.h"

#include <QFile>

using namespace Qt::StringLiterals;

TMORVEX::DownloadPrinting TMORVEX::download_printing(const DownloadKind &kind) const
{
    // Controls and operations of the window, which the data of a kind cannot name.
    switch (kind.kind) {
    case DownloadKind::Kind::Bill: return {check_rechnung_print, &TMORVEX::print_bill};
    case DownloadKind::Kind::DhlLabel: return {check_label_print, &TMORVEX::print_label};
    case DownloadKind::Kind::GlsLabel: break;
    }
    return {check_gls_print, &TMORVEX::print_label_gls};
}

QString TMORVEX::download_query_suffix(const DownloadKind &kind, bool forceBill) const
{
    if (!kind.carriesBillType)
        return {};
    // The type is read at the moment of each try: the box may change while a retry waits.
    return forceBill ? u"&t=only_bill"_s : bill_type_suffix();
}

void TMORVEX::write_download_lines(const QList<DownloadLine> &lines)
{
    for (const DownloadLine &line : lines) {
        if (line.sink == DownloadLine::Sink::Pane)
            logger(line.text);
        else
            AddToLog(line.text);
    }
}

bool TMORVEX::download_document(const DownloadKind &kind, const QString &name, bool forceBill)
{
    HttpClient http(user_agent);
    ++run_request_count;
    if ((kind.emptyNameIgnored && name.isEmpty()) || !accept_document_name(name, kind.operation))
        return false;
    const CommandDispatcher::DownloadScope fetching(m_commands, kind.action, name, auto_running);
    const QString path = ProgramFolder::filePath(downloadFileName(kind, name));
    const QString url = kind.url(back_office_address(), session_id, name);
    write_download_lines(downloadlines::beforeRequest(kind, name, url));
    const HttpResult answer
        = fetch_document(http, kind.operation, url + download_query_suffix(kind, forceBill), path, {});
    if (!answer.ok) {
        switch (retry_after_failure(kind.retry, answer)) {
        case RetryStep::Stop: return false;
        case RetryStep::Again: return download_document(kind, name, forceBill);
        case RetryStep::GiveUp: break;
        }
        write_download_lines(downloadlines::givenUp(kind, name));
        show_download_failure(downloadlines::givenUpAlert(kind, name), plainCause(answer));
        return false;
    }
    attempt_count = 0;
    report_server_message(answer, kind.operation);
    if (QFile::exists(path))
        hand_over_download(kind, name, answer.bytesWritten);
    else
        write_download_lines(downloadlines::missing(kind, path));
    if (kind.billFollows && BillAfterLabel->isChecked() && !Shutdown::requested())
        download_bill(name);
    command_parser(QString::fromUtf8(answer.header("X-Morvex-Command")));
    return true;
}

void TMORVEX::hand_over_download(const DownloadKind &kind, const QString &name, qint64 bytes)
{
    write_download_lines(downloadlines::arrived(kind, name, bytes));
    const DownloadPrinting printing = download_printing(kind);
    if (printing.printSwitch->isChecked()) {
        write_download_lines(downloadlines::printing(kind, name));
        (this->*printing.print)(name);
    } else {
        write_download_lines(downloadlines::notPrinted(kind, name));
    }
}
