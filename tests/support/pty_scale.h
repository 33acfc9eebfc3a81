#pragma once

#include <QByteArray>
#include <QString>

namespace testsupport {

// A scale on a pseudo-terminal: the program opens the slave path as its serial port, the test writes readings into
// the master side. Closing the master is the scale being unplugged.
class PtyScale
{
public:
    PtyScale();
    ~PtyScale();
    Q_DISABLE_COPY_MOVE(PtyScale)

    bool isOpen() const { return m_master >= 0; }
    QString errorString() const { return m_error; }
    // "/dev/pts/N"
    QString slavePath() const { return m_slavePath; }

    // Writes all of `bytes` to the master side; false when that failed.
    bool send(const QByteArray &bytes);
    void unplug();

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_error;
};

} // namespace testsupport
