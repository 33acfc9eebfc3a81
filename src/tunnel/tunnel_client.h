#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <memory>

class LogTransfer;
class QWebSocket;

// The tunnel: one WebSocket connection to the back office at a time, opened and closed by the tunnel timer.
// Port and TLS are fixed for the client's life; host, path and origin are set before each attempt. With TLS the
// server's certificate is verified against the host name, and a server that fails the check is never connected to.
// No compression extension is offered.
//
// The signals tell an attempt that failed before a connection existed (attemptFailed, never followed by
// disconnected) from an error on an open connection (connectionError). connected comes once the connection has
// stood for a moment or brought a message; a connection closed before that gives disconnected alone.
class TunnelClient : public QObject
{
    Q_OBJECT

public:
    TunnelClient(int port, bool tls, QObject *parent = nullptr);
    ~TunnelClient() override;

    int port() const { return m_port; }
    bool tls() const { return m_tls; }

    void setHost(const QString &host) { m_host = host; }
    void setPath(const QString &pathAndQuery) { m_path = pathAndQuery; }
    void setOrigin(const QString &origin) { m_origin = origin; }
    QString url() const;

    // Active: connect unless connected or an attempt is under way. Inactive: close the connection (or the attempt).
    void setActive(bool active);
    // True while a connection exists.
    bool isActive() const { return m_connected; }

    // The largest message taken from the back office; a larger one ends the connection (the timer connects anew).
    static constexpr qint64 kMaxIncomingMessageBytes = qint64(1024) * 1024;

    // One text message; dropped without notice when no connection exists. Messages and log transfers leave in the
    // order they were handed over: a message waits behind a transfer that is still being sent.
    void send(const QString &text);

    // Sends a log transfer's messages in order, a few per turn of the event loop and only while the socket's
    // outgoing buffer is small, so the window keeps responding and memory stays bounded. Transfers queue behind
    // each other. Returns the transfer's number for transferFinished.
    int sendTransfer(std::unique_ptr<LogTransfer> transfer);

    // An attempt that has not connected after this long is given up. Process-wide; 30000 unless a test shortens it.
    static void setAttemptTimeoutMs(int ms);
    static int attemptTimeoutMs();

Q_SIGNALS:
    void connected();
    void disconnected();
    // The back office sent a message above kMaxIncomingMessageBytes; disconnected follows.
    void messageTooLarge();
    // The connection was closed with a code that says something went wrong (not 1000 or 1001): the back office's,
    // or Qt's own when a message broke the protocol (1007: a text message that is no valid UTF-8, which Qt always
    // checks). disconnected follows.
    void closedWithCode(int code, const QString &reason);
    void connectionError(const QString &error);
    void attemptFailed(const QString &error);
    void textMessageReceived(const QString &message);
    // Every message handed to the connection (complete), or the transfer ended early: connection lost or the file
    // could not be read (`error` says why).
    void transferFinished(int id, bool complete, const QString &error);

private:
    void connectSocket();
    void onConnected();
    void reportConnected();
    void onTextMessage(const QString &message);
    void onDisconnected();
    void onError();
    void attemptTimedOut();
    void dropSocket();
    void pumpTransfers();
    void schedulePump();
    void finishTransfer(bool complete, const QString &error);

    const int m_port;
    const bool m_tls;
    QString m_host;
    QString m_path;
    QString m_origin;
    QWebSocket *m_socket = nullptr;
    bool m_connected = false;

    QTimer m_attemptTimer;
    QTimer m_settling;
    bool m_connectPending = false; // connected, not yet reported

    // A log transfer, or (without one) a single text message waiting its turn.
    struct PendingTransfer
    {
        int id;
        std::unique_ptr<LogTransfer> transfer;
        QString text;
    };
    std::deque<PendingTransfer> m_transfers;
    int m_lastTransferId = 0;
    QTimer m_pump;
    // Runs while a transfer waits for the socket to take its bytes.
    QTimer m_stalled;
    void transferStalled();
};
