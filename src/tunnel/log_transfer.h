#pragma once

#include <QFile>
#include <QString>

#include <optional>

// A log file as it travels over the tunnel: a header entry and the file's lines. Up to 50 entries go out as one
// message; a longer file goes out in chunks of about 50,000 characters, each with a header of its own, and the
// header entry is not sent. The file is read line by line while the messages are taken, so memory stays in
// proportion to one chunk whatever the size of the file.
class LogTransfer
{
public:
    enum class Header {
        Lines, // a log named in the request: "current_logfile <name> Lines: <N>"
        Size,  // today's log: "current_logfile <name> Size: <N>"
    };

    // `name`: the log's name without folder and ".log". `firstChunk`: the number of the first chunk.
    LogTransfer(QString path, QString name, Header header, int firstChunk);

    // The single message that answers a request for a log that does not exist.
    static QString missingFileMessage(const QString &name);

    // Opens the file. The transfer covers the lines the file holds now, even when it grows meanwhile.
    // False with `error` set when the file cannot be read.
    bool open(QString *error);
    // Counts the next few MiB of lines, so that a large file is counted between turns of the event loop; true once
    // every line is counted (or reading failed: see error()).
    bool countStep();
    qint64 lineCount() const { return m_lines; }

    // The next message, or nullopt when the transfer is complete (or reading failed: see error()). Counts what is
    // not counted yet first.
    std::optional<QString> nextMessage();
    QString error() const { return m_error; }

private:
    std::optional<QString> readLine();
    QString chunkHeader(qint64 counter) const;

    QString m_path;
    QString m_name;
    Header m_header;
    int m_chunkNumber;
    QFile m_file;
    qint64 m_size = 0;    // bytes of the file when it was opened
    qint64 m_counted = 0; // bytes counted so far
    char m_lastByte = '\n';
    bool m_countDone = false;
    qint64 m_lines = 0;
    qint64 m_linesRead = 0;
    bool m_done = false;
    QString m_error;
};
