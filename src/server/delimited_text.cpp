/*
 * All splitting goes through splitDelimited(), which walks the text once and lets takeQuoted()
 * advance the shared position past a quoted part. A list body is split once, a command string
 * twice: at "|" into items, then each item at "=" into key and value.
 */
#include "server/delimited_text.h"

namespace {

bool isBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 32;
}

// A quoted part: from the opening quote to the closing one, doubled quotes read as one.
QString takeQuoted(const QString &text, qsizetype &pos)
{
    QString part;
    ++pos; // opening quote
    while (pos < text.size() && text.at(pos).unicode() != 0) {
        const QChar c = text.at(pos);
        if (c == u'"') {
            if (pos + 1 < text.size() && text.at(pos + 1) == u'"') {
                part += u'"';
                pos += 2;
                continue;
            }
            ++pos; // closing quote
            return part;
        }
        part += c;
        ++pos;
    }
    // Without a closing quote, the part runs to the end of the text and is still returned.
    return part;
}

} // namespace

QStringList splitDelimited(const QString &text, QChar delimiter)
{
    QStringList parts;
    // A NUL character ends the text, as it ends a C string.
    const qsizetype end = text.contains(QChar(0)) ? text.indexOf(QChar(0)) : text.size();
    const QString input = text.left(end);
    qsizetype pos = 0;
    while (pos < input.size() && isBlank(input.at(pos)))
        ++pos;
    while (pos < input.size()) {
        if (input.at(pos) == u'"') {
            parts << takeQuoted(input, pos);
        } else {
            const qsizetype start = pos;
            while (pos < input.size() && !isBlank(input.at(pos)) && input.at(pos) != delimiter)
                ++pos;
            parts << input.mid(start, pos - start);
        }
        while (pos < input.size() && isBlank(input.at(pos)))
            ++pos;
        if (pos < input.size() && input.at(pos) == delimiter) {
            if (pos + 1 == input.size())
                parts << QString();
            // Steps over one delimiter and the blanks after it, so a second delimiter starts the
            // next round and yields an empty part: "a||b" gives "a", "", "b".
            do {
                ++pos;
            } while (pos < input.size() && isBlank(input.at(pos)));
        }
    }
    return parts;
}

QStringList splitListBody(const QString &body)
{
    QStringList names = splitDelimited(body, u'|');
    names.removeAll(QString());
    return names;
}

QList<CommandItem> parseCommandString(const QString &text)
{
    QList<CommandItem> items;
    for (const QString &item : splitDelimited(text, u'|')) {
        const QStringList parts = splitDelimited(item, u'=');
        // "RG=" passes with an empty value, since its trailing delimiter adds an empty second
        // part; "RG" alone does not.
        if (parts.size() < 2)
            continue;
        items.append({parts.at(0), parts.at(1)});
    }
    return items;
}
