#include "base/code_page.h"

namespace codepage {

QByteArray encode(const QString &text)
{
    return text.toLocal8Bit();
}

QString decode(const QByteArray &bytes)
{
    return QString::fromLocal8Bit(bytes);
}

} // namespace codepage
