#include "platform/append_file.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool failWith(int code, QString *error)
{
    if (error)
        *error = qt_error_string(code);
    return false;
}

} // namespace

// Plain system calls: QFile would add a status query and buffering to every open, and log lines are written one at
// a time all day long.
bool appendToFile(const QString &path, const QByteArray &bytes, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return failWith(errno, error);
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int code = written < 0 ? errno : ENOSPC;
            // The part that went in is cut off again, so that the next line does not continue it. O_APPEND put it
            // at the end, and only this program writes its files: it is the file's last bytes. Asked only here, so
            // that a line costs no status query.
            struct stat after = {};
            const qsizetype went = bytes.size() - left;
            if (went > 0 && ::fstat(fd, &after) == 0 && after.st_size >= went) {
                while (::ftruncate(fd, after.st_size - went) != 0 && errno == EINTR) { }
            }
            ::close(fd);
            return failWith(code, error);
        }
        data += written;
        left -= written;
    }
    // A failed close can report a write that did not reach the disk (network file systems).
    if (::close(fd) != 0 && errno != EINTR)
        return failWith(errno, error);
    return true;
}

} // namespace platform
