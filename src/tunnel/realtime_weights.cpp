#include "tunnel/realtime_weights.h"

using namespace Qt::StringLiterals;

namespace realtime {

QString weightMessage(const QString &barcode, const QString &weight, bool furtherLabel)
{
    return u"set_gewicht "_s + barcode + u' ' + weight + (furtherLabel ? u" 1"_s : QString());
}

Lock lockBarcode(QStringList &locked, const QString &barcode)
{
    if (locked.size() >= kLockedBarcodes)
        locked.removeAt(kLockedBarcodes - 1);
    if (locked.contains(barcode, Qt::CaseInsensitive))
        return Lock::AlreadyLocked;
    locked.append(barcode);
    return Lock::Locked;
}

} // namespace realtime
