#include "support/pty_scale.h"

#include <cerrno>
#include <cstring>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

PtyScale::PtyScale()
{
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        m_master = m_slave = -1;
        return;
    }
    // Raw, so a CR reaches the reader as sent; the test's slave descriptor keeps the pair alive until the program
    // has opened its own.
    termios raw{};
    if (tcgetattr(m_slave, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(m_slave, TCSANOW, &raw);
    }
    m_slavePath = QString::fromLocal8Bit(name);
}

PtyScale::~PtyScale()
{
    unplug();
    if (m_slave >= 0)
        ::close(m_slave);
}

bool PtyScale::send(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (m_master >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return m_master >= 0;
}

void PtyScale::unplug()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

} // namespace testsupport
