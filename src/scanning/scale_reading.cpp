#include "scanning/scale_reading.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// A line longer than any scale's reading is noise; keeping only its end bounds the memory a broken line can take.
constexpr qsizetype kLongestLine = 256;
} // namespace

QString scaleReading(const QString &text)
{
    static const QRegularExpression number(u"(\\d+)[,\\.](\\d+)"_s);
    const QRegularExpressionMatch match = number.match(text);
    if (match.hasMatch())
        return match.captured(1) + u'.' + match.captured(2);
    QString fallback = text.mid(4, 5);
    fallback.remove(u' ');
    return fallback;
}

bool isWeight(const QString &reading)
{
    for (const QChar c : reading) {
        if (c.isDigit() && c != u'0')
            return true;
    }
    return false;
}

bool ScaleStability::add(const QString &reading)
{
    if (stable_count == 0)
        last_reading = reading;
    if (reading != last_reading) {
        stable_count = 0;
        return false;
    }
    if (!isWeight(reading))
        return false;
    ++stable_count;
    last_reading = reading;
    if (stable_count < 4)
        return false;
    clear();
    return true;
}

void ScaleStability::clear()
{
    stable_count = 0;
    last_reading.clear();
}

QStringList ScaleLineReader::texts(const QString &arrived)
{
    const auto isLineEnd = [](QChar c) { return c == u'\r' || c == u'\n'; };
    if (!m_lineEnds && std::none_of(arrived.begin(), arrived.end(), isLineEnd)) {
        m_partial = arrived.right(kLongestLine);
        return {arrived};
    }
    m_lineEnds = true;
    const QString text = m_partial + arrived;
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isLineEnd(text.at(i)))
            continue;
        // CR LF, and blank lines between readings, give no reading.
        if (i > start)
            lines << text.mid(start, i - start);
        start = i + 1;
    }
    m_partial = text.mid(start).right(kLongestLine);
    return lines;
}

void ScaleLineReader::reset()
{
    m_partial.clear();
    m_lineEnds = false;
}
