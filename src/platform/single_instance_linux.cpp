#include "platform/single_instance.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

QByteArray activateMessage()
{
    return QByteArrayLiteral("activate\n");
}

// Anything longer than a known message is not from a copy of this program.
constexpr qint64 MaxMessageSize = 64;
constexpr int ProbeTimeoutMs = 500;

enum class SocketState { Absent, Live, Stale };

// A socket file whose owner died still exists, but connecting to it is refused.
SocketState probeSocket(const QString &key)
{
    QLocalSocket probe;
    probe.connectToServer(key);
    if (probe.waitForConnected(ProbeTimeoutMs)) {
        probe.abort();
        return SocketState::Live;
    }
    return probe.error() == QLocalSocket::ConnectionRefusedError ? SocketState::Stale : SocketState::Absent;
}

void readMessages(QLocalSocket *socket, InstanceBeacon *beacon)
{
    while (socket->canReadLine()) {
        if (socket->readLine(MaxMessageSize) == activateMessage())
            Q_EMIT beacon->activationRequested();
    }
    if (socket->bytesAvailable() > MaxMessageSize)
        socket->abort();
}

void watchConnection(QLocalSocket *socket, InstanceBeacon *beacon)
{
    QObject::connect(socket, &QLocalSocket::readyRead, beacon, [socket, beacon] { readMessages(socket, beacon); });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // The peer may have written (and even left) before the connection was taken from the queue.
    readMessages(socket, beacon);
}

// The lock file sits in the machine-wide /tmp (not TMPDIR, which can differ per user) under a name taken from the
// last part of the lock name: the "Global\" namespace prefix means nothing to a file system.
QByteArray lockFilePath(const QString &name)
{
    QString id = name.section(QLatin1Char('\\'), -1);
    for (QChar &c : id) {
        const bool safe = (c.isLetterOrNumber() && c.unicode() < 0x80) || u"{}-_."_s.contains(c);
        if (!safe)
            c = QLatin1Char('_');
    }
    return QFile::encodeName(u"/tmp/morvex-connector-"_s % id % u".lock"_s);
}

bool isRegularFile(int fd)
{
    struct stat info
    {
    };
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// flock() works on a read-only descriptor, so read permission on another user's lock file is all a copy needs.
// O_NONBLOCK keeps a FIFO planted under the name from hanging the start-up; O_CLOEXEC keeps the lock from being
// inherited (and outliving us) in programs we start. Returns -1 when the file cannot be opened, e.g. because another
// user created it without read permission for us.
int openLockFile(const QByteArray &path)
{
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.constData(), flags);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(path.constData(), flags | O_CREAT | O_EXCL, 0644);
            if (fd < 0 && errno == EEXIST)
                continue; // another copy created it just now: open theirs
            // Readable for every user regardless of our umask, so their copies can test the lock too.
            if (fd >= 0)
                ::fchmod(fd, 0644);
        }
        if (fd >= 0 && !isRegularFile(fd)) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    return -1;
}

} // namespace

QString systemInstanceKey()
{
    return u"morvex-connector-TMORVEX-"_s % QString::number(::getuid());
}

struct InstanceBeacon::Impl
{
    QString key;
    QLocalServer server;
};

InstanceBeacon::InstanceBeacon(const QString &key, QObject *parent)
    : QObject(parent)
    , m_impl(std::make_unique<Impl>())
{
    m_impl->key = key;
    m_impl->server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_impl->server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_impl->server.nextPendingConnection())
            watchConnection(socket, this);
    });
}

InstanceBeacon::~InstanceBeacon() = default;

bool InstanceBeacon::listen()
{
    if (m_impl->server.isListening())
        return true;
    // Looked at first because listening with access options moves a new socket over any existing file, even the
    // socket of a live copy. A copy that died without closing leaves a file that nobody answers on.
    switch (probeSocket(m_impl->key)) {
    case SocketState::Live: return false;
    case SocketState::Stale: QLocalServer::removeServer(m_impl->key); break;
    case SocketState::Absent: break;
    }
    return m_impl->server.listen(m_impl->key);
}

bool InstanceBeacon::isListening() const
{
    return m_impl->server.isListening();
}

bool activateRunningInstance(const QString &key, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(key);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(activateMessage());
    socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

struct InstanceMutex::Impl
{
    QByteArray path;
    int fd = -1;
};

InstanceMutex::InstanceMutex(const QString &name)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->path = lockFilePath(name);
}

InstanceMutex::~InstanceMutex()
{
    // Closing drops the lock. The file stays: a copy that opened it a moment ago would otherwise lock an unlinked
    // file while the next one creates and locks a fresh file under the same name.
    if (m_impl->fd >= 0)
        ::close(m_impl->fd);
}

bool InstanceMutex::acquire()
{
    if (m_impl->fd >= 0)
        return true;
    const int fd = openLockFile(m_impl->path);
    if (fd < 0)
        return false;
    // flock() locks belong to the open file, not the process: a second open in this process conflicts too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_impl->fd = fd;
    return true;
}

bool InstanceMutex::isHeld() const
{
    return m_impl->fd >= 0;
}

} // namespace platform
