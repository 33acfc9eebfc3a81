#include "base/int_conversion.h"

#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace {

int decimalDigit(QChar c)
{
    const char16_t u = c.unicode();
    return u >= u'0' && u <= u'9' ? u - u'0' : -1;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

std::optional<int> strToInt(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Only the blank itself is skipped, not tabs or other white space.
    while (i < n && text.at(i) == u' ')
        ++i;

    bool negative = false;
    if (i < n && (text.at(i) == u'-' || text.at(i) == u'+')) {
        negative = text.at(i) == u'-';
        ++i;
    }

    bool hex = false;
    if (i < n && text.at(i) == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < n && text.at(i) == u'0' && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X')) {
        hex = true;
        i += 2;
    }

    if (i == n)
        return std::nullopt;

    // Accumulate in 64 bits so that an overflow is detected instead of wrapping.
    qint64 magnitude = 0;
    const qint64 limit = hex ? Q_INT64_C(0xFFFFFFFF) : (negative ? Q_INT64_C(2147483648) : Q_INT64_C(2147483647));
    for (; i < n; ++i) {
        const int digit = hex ? hexDigit(text.at(i)) : decimalDigit(text.at(i));
        if (digit < 0)
            return std::nullopt;
        magnitude = magnitude * (hex ? 16 : 10) + digit;
        if (magnitude > limit)
            return std::nullopt;
    }

    // Hexadecimal digits give the 32-bit pattern, which the runtime reads as a signed value.
    const qint64 value = hex ? static_cast<qint64>(static_cast<qint32>(static_cast<quint32>(magnitude))) : magnitude;
    return static_cast<int>(negative ? -value : value);
}

QString conversionErrorMessage(const QString &text)
{
    return u'\'' + text + u"' ist kein gültiger Integerwert"_s;
}

bool profileBool(const QString &stored, bool def)
{
    const std::optional<int> value = strToInt(stored);
    return value ? *value != 0 : def;
}
