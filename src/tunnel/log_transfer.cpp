/*
 * Turns one log file into the text messages that carry it over the tunnel. After open(),
 * countStep() counts the lines block by block; nextMessage() finishes any counting left and then
 * reads the file a second time from the start, because each header states the total ahead of the
 * lines. Both passes share m_file and its position. A read or seek failure stays in m_error and
 * ends the transfer.
 */
#include "tunnel/log_transfer.h"

#include "base/code_page.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kSingleMessageEntries = 50;
constexpr qint64 kChunkCharacters = 50000;
constexpr qint64 kCountBlock = qint64(4) << 20;
const QString kLineEnd = u"\r\n"_s;

} // namespace

LogTransfer::LogTransfer(QString path, QString name, Header header, int firstChunk)
    : m_path(std::move(path))
    , m_name(std::move(name))
    , m_header(header)
    , m_chunkNumber(firstChunk)
    , m_file(m_path)
{
}

QString LogTransfer::missingFileMessage(const QString &name)
{
    return u"current_logfile"_s + kLineEnd + u"Log-Datei "_s + name + u".log nicht vorhanden"_s + kLineEnd;
}

bool LogTransfer::open(QString *error)
{
    if (!m_file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = m_file.errorString();
        return false;
    }
    m_size = m_file.size();
    return true;
}

bool LogTransfer::countStep()
{
    if (m_countDone)
        return true;
    if (!m_file.seek(m_counted)) {
        m_error = m_file.errorString();
        // A failure also ends the counting, otherwise the loop in nextMessage() would never
        // finish.
        m_countDone = true;
        return true;
    }
    const QByteArray block = m_file.read(std::min(kCountBlock, m_size - m_counted));
    if (block.isEmpty() && m_counted < m_size) {
        m_error = m_file.error() != QFileDevice::NoError ? m_file.errorString() : u"Die Datei ist kürzer geworden."_s;
        m_countDone = true;
        return true;
    }
    m_lines += block.count('\n');
    m_counted += block.size();
    // An empty file gives no block, so m_lastByte keeps its initial '\n' and the total stays at 0
    // lines.
    if (!block.isEmpty())
        m_lastByte = block.back();
    if (m_counted < m_size)
        return false;
    // A last line without its line end still counts.
    if (m_lastByte != '\n')
        ++m_lines;
    m_countDone = true;
    if (!m_file.seek(0))
        m_error = m_file.errorString();
    return true;
}

// Nullopt means that the counted lines are used up or that reading failed, so callers check
// m_error afterwards. A blank line comes back as an empty string.
std::optional<QString> LogTransfer::readLine()
{
    if (m_linesRead >= m_lines)
        return std::nullopt;
    QByteArray bytes = m_file.readLine();
    if (bytes.isEmpty()) {
        m_error = m_file.atEnd() ? u"Die Datei ist kürzer geworden."_s : m_file.errorString();
        return std::nullopt;
    }
    ++m_linesRead;
    while (bytes.endsWith('\n') || bytes.endsWith('\r'))
        bytes.chop(1);
    return codepage::decode(bytes);
}

QString LogTransfer::chunkHeader(qint64 counter) const
{
    return u"current_logfile "_s + m_name + u" Trans: "_s + QString::number(m_chunkNumber) + u" Size: "_s
        + QString::number(m_lines + 1) + u" Counter: "_s + QString::number(counter) + kLineEnd;
}

std::optional<QString> LogTransfer::nextMessage()
{
    while (!countStep()) { }
    if (m_done || !m_error.isEmpty())
        return std::nullopt;
    // The header entry counts as one: 49 lines still fit a single message, 50 lines go out in
    // chunks.
    if (m_lines + 1 <= kSingleMessageEntries) {
        m_done = true;
        QString message = u"current_logfile "_s + m_name + (m_header == Header::Lines ? u" Lines: "_s : u" Size: "_s)
            + QString::number(m_lines) + kLineEnd;
        while (const std::optional<QString> line = readLine())
            message += *line + kLineEnd;
        if (!m_error.isEmpty())
            return std::nullopt;
        return message;
    }
    QString body;
    qint64 length = 0;
    while (const std::optional<QString> line = readLine()) {
        body += *line + kLineEnd;
        length += line->size();
        // Checked after a whole line is added, so no line is split: 49,990 characters and a line
        // of 80 go out as 50,070.
        if (length > kChunkCharacters) {
            QString message = chunkHeader(m_linesRead) + body;
            ++m_chunkNumber;
            return message;
        }
    }
    m_done = true;
    // The rest after the last line; a rest of empty lines only is not sent.
    if (!m_error.isEmpty() || length == 0)
        return std::nullopt;
    // With 120 lines the last header says Size 121 and Counter 122; earlier chunks give the lines
    // read so far.
    return chunkHeader(m_lines + 2) + body;
}
