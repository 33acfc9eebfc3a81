// Today's log file sent to the back office over the tunnel, from the Toolbox page.
#include "tunnel/tunnel.h"

#include "base/clock.h"
#include "base/program_folder.h"
#include "services/dialogs.h"
#include "services/log_file.h"
#include "services/services.h"
#include "tunnel/log_transfer.h"
#include "tunnel/tunnel_client.h"

#include <QFileInfo>
#include <QPushButton>

using namespace Qt::StringLiterals;

// Hands today's log to the tunnel client and keeps the returned id in m_logUploadTransfer, where 0
// means that no upload is running; tunnel_transfer_finished() compares against that id.
void Tunnel::SendLogBtnClick()
{
    if (!WebSocketClient || !WebSocketClient->isActive())
        return;
    // One upload at a time: a second click while the first is still going out would send the file twice.
    if (m_logUploadTransfer != 0)
        return;
    // Taken once, so that the name in the header and the path belong to the same day even around
    // midnight.
    const QDate today = Clock::now().date();
    const QString name = logName(today);
    const QString path = ProgramFolder::filePath(u"Logs/"_s + logFileName(today));
    if (!QFileInfo::exists(path))
        return;
    auto transfer = std::make_unique<LogTransfer>(path, name, LogTransfer::Header::Size, 0);
    QString error;
    // A failed open leaves the id at 0 and the button enabled, so a later click can try again.
    if (!transfer->open(&error)) {
        dialogs::showError(u"Log-Datei "_s + name + u".log kann nicht gelesen werden: "_s + error);
        return;
    }
    m_logUploadName = name;
    SendLogBtn->setEnabled(false);
    m_logUploadTransfer = WebSocketClient->sendTransfer(std::move(transfer));
}

void Tunnel::tunnel_transfer_finished(int id, bool complete, const QString &error)
{
    // The end of some other transfer: a failure is only logged, and the button and the upload's id
    // stay untouched.
    if (id != m_logUploadTransfer) {
        if (!complete)
            m_services.logFile(u"WSClientConnect: Log-Datei nicht vollständig gesendet: "_s + error);
        return;
    }
    // Reset on success and failure alike, before the outcome is reported; otherwise
    // SendLogBtnClick() would turn down every later click.
    m_logUploadTransfer = 0;
    SendLogBtn->setEnabled(true);
    const QString file = u"Log-Datei "_s + m_logUploadName + u".log"_s;
    if (!complete) {
        const QString text = file + u" konnte nicht vollständig gesendet werden: "_s + error;
        m_services.logFile(u"SendLogBtnClick: "_s + text);
        dialogs::postMessage(text);
        m_services.mainLog(text);
        return;
    }
    const QString text = file + u" wurde an morvex gesendet."_s;
    dialogs::postMessage(text);
    m_services.mainLog(text);
}
