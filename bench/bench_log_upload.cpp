// A log file of N MiB sent over a real WebSocket on loopback, the way the tunnel sends it: time, peak memory, and
// the longest gap of a 10 ms timer on the sending thread while the chunks go out.
// Usage: bench_log_upload --mib N [--keep]   (one size per process, so that each peak RSS is its own)
#include "tunnel/log_transfer.h"
#include "tunnel/tunnel_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Receives text messages in a thread of its own and counts their characters and lines.
class Receiver : public QObject
{
public:
    std::atomic<qint64> characters{0};
    std::atomic<qint64> messages{0};
    quint16 port = 0;

    void start()
    {
        m_server = new QWebSocketServer(u"bench"_s, QWebSocketServer::NonSecureMode, this);
        m_server->listen(QHostAddress::LocalHost, 0);
        port = m_server->serverPort();
        connect(m_server, &QWebSocketServer::newConnection, this, [this] {
            QWebSocket *socket = m_server->nextPendingConnection();
            connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
                characters += text.size();
                ++messages;
            });
        });
    }

private:
    QWebSocketServer *m_server = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int mib = args.indexOf(u"--mib"_s) >= 0 ? args.value(args.indexOf(u"--mib"_s) + 1).toInt() : 1;

    // A log like the program's: stamped lines of 60 to 200 characters.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"15122026.log"_s);
    qint64 lines = 0;
    qint64 lineCharacters = 0;
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        const qint64 target = qint64(mib) << 20;
        qint64 written = 0;
        while (written < target) {
            const QByteArray line = "[15.12.2026 10:00:00] request_bills: Zeile " + QByteArray::number(lines) + ' '
                + QByteArray(int(20 + lines % 140), 'x');
            file.write(line + "\r\n");
            written += line.size() + 2;
            lineCharacters += line.size();
            ++lines;
        }
    }

    QThread receiverThread;
    Receiver receiver;
    receiver.moveToThread(&receiverThread);
    receiverThread.start();
    QMetaObject::invokeMethod(
        &receiver, [&receiver] { receiver.start(); }, Qt::BlockingQueuedConnection);

    const long rssBefore = peakRssKb();
    TunnelClient client(receiver.port, false);
    client.setHost(u"127.0.0.1"_s);
    client.setPath(u"/?sid=bench"_s);
    client.setOrigin(u"127.0.0.1"_s);
    QEventLoop connecting;
    QObject::connect(&client, &TunnelClient::connected, &connecting, &QEventLoop::quit);
    client.setActive(true);
    connecting.exec();

    // The sending thread's responsiveness: the longest gap between two ticks of a 10 ms timer.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });

    QElapsedTimer wall;
    wall.start();
    sinceTick.start();
    ticker.start();
    auto transfer = std::make_unique<LogTransfer>(path, u"15122026"_s, LogTransfer::Header::Size, 0);
    QString error;
    if (!transfer->open(&error)) {
        std::fprintf(stderr, "cannot open the log: %s\n", qPrintable(error));
        return 1;
    }
    const qint64 openMs = wall.elapsed();
    bool complete = false;
    QEventLoop sending;
    QObject::connect(&client, &TunnelClient::transferFinished, &sending, [&](int, bool done, const QString &) {
        complete = done;
        sending.quit();
    });
    client.sendTransfer(std::move(transfer));
    sending.exec();
    // Everything handed over; wait until the receiver has it all.
    const qint64 expected = lineCharacters + 2 * lines;
    while (receiver.characters.load() < expected - 0 && wall.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (receiver.characters.load() >= expected)
            break;
    }
    const qint64 wallMs = wall.elapsed();
    ticker.stop();

    std::printf("log %d MiB: %lld lines, %lld messages, complete %s, received %lld of at least %lld characters\n", mib,
                static_cast<long long>(lines), static_cast<long long>(receiver.messages.load()),
                complete ? "yes" : "no", static_cast<long long>(receiver.characters.load()),
                static_cast<long long>(expected));
    std::printf("RESULT mib=%d wall_ms=%lld count_ms=%lld maxrss_kb=%ld growth_kb=%ld longest_gap_ms=%lld\n", mib,
                static_cast<long long>(wallMs), static_cast<long long>(openMs), peakRssKb(), peakRssKb() - rssBefore,
                static_cast<long long>(longestGap));
    receiverThread.quit();
    receiverThread.wait();
    return complete ? 0 : 1;
}
