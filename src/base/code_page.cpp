#include "base/code_page.h"

#include <QStringDecoder>

namespace codepage {

QByteArray encode(const QString &text)
{
    return text.toLocal8Bit();
}

QString decode(const QByteArray &bytes)
{
    return QString::fromLocal8Bit(bytes);
}

bool isText(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::System);
    [[maybe_unused]] const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

} // namespace codepage
