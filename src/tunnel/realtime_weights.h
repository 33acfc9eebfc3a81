#pragma once

#include <QString>
#include <QStringList>

// The weights of the realtime scanner page: the message that carries one, and the list of barcodes already sent.
namespace realtime {

inline constexpr int kLockedBarcodes = 100;

// "set_gewicht " + barcode + " " + weight, and " 1" when a further label is asked for; texts as typed.
QString weightMessage(const QString &barcode, const QString &weight, bool furtherLabel);

enum class Lock {
    Locked,        // the barcode was not locked: it is now, and its weight goes out
    AlreadyLocked, // it was sent before (compared without regard to letter case): nothing goes out
};
// With the list full, its 100th entry (the barcode sent last) makes room first, so the first 99 stay locked.
Lock lockBarcode(QStringList &locked, const QString &barcode);

} // namespace realtime
