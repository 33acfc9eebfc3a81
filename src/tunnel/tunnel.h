#pragma once

#include "tunnel/tunnel_commands.h"

#include <QObject>
#include <QString>

#include <memory>

class QPushButton;
class SerialWorker;
class Services;
class TunnelClient;
class WindowTimer;

// The tunnel: the realtime link to the back office, its two-second timer with back-off and session checks, the
// commands the back office sends over it (documents to print, the configuration, log files, label orders) and the
// Toolbox page's log upload.
class Tunnel : public QObject
{
    Q_OBJECT

public:
    // `sendLogButton`: the Toolbox page's "SendLog" button, which this drives.
    Tunnel(QPushButton *sendLogButton, Services &services, QObject *parent = nullptr);
    ~Tunnel() override;

    // Makes the connection's client with the port and TLS as they are now; they stay until the next start.
    void open(int port, bool tls);
    // The next connection carries a new session.
    void useSession(const QString &sessionId);

    void Webtimerevent();
    void WSClientConnect();
    void WSClientDisconnect();
    void WSClientError(const QString &error);
    void WSClientMessage(const QString &message);
    void SendLogBtnClick();
    // A text message to the back office; lost when there is no connection client.
    void send(const QString &message);

    TunnelClient *WebSocketClient = nullptr;
    WindowTimer *webtimer = nullptr;
    int tunnel_tick_count = 0;
    int tunnel_retry_count = 0;
    // The document file a tunnel download is writing; empty when none runs.
    QString pdf;

Q_SIGNALS:
    // An order announced by the back office ("get_label").
    void labelOrderReceived(const QString &order);

private:
    // The tunnel's events, queued to the window's thread in the order they arrive.
    void connect_tunnel_client();
    // The tunnel's document download ("get_http", "get_wne").
    void tunnel_document(const struct TunnelDocumentJob &job, const QString &address);
    // Lists the document folders on a thread of their own, for the numbers of the pushes to come.
    void learn_document_numbers();
    void tunnel_config();
    void tunnel_logfile(const QString &name);
    void tunnel_transfer_finished(int id, bool complete, const QString &error);

    QPushButton *SendLogBtn;
    Services &m_services;
    // Failed attempts are said once per cause in the log file, not every two seconds.
    QString m_lastTunnelAttemptError;
    bool m_tunnelTickRunning = false;
    // The log upload of the Toolbox button waiting for its last message: its transfer number and name.
    int m_logUploadTransfer = 0;
    QString m_logUploadName;
    tunnel::DocumentNumbers m_documentNumbers;
    // Declared last, so that it goes first: it waits for a listing still running, whose result then goes nowhere.
    std::unique_ptr<SerialWorker> m_folderLister;
};
