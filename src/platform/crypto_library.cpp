#include "platform/crypto_library.h"

#include "base/runtime_library.h"

using namespace Qt::StringLiterals;

namespace platform {

namespace {

bool fill(CryptoLibrary &library, QString &reason)
{
#ifdef Q_OS_WIN
    // Linked as usual: Windows loads a program's libraries on demand anyway.
#define MORVEX_CRYPTO_LINKED(name) library.name = &::name;
    MORVEX_CRYPTO_FUNCTIONS(MORVEX_CRYPTO_LINKED)
#undef MORVEX_CRYPTO_LINKED
    Q_UNUSED(reason)
    return true;
#else
    RuntimeLibrary crypto(u"crypto"_s, 3);
#define MORVEX_CRYPTO_RESOLVE(name) crypto.resolve(library.name, #name);
    MORVEX_CRYPTO_FUNCTIONS(MORVEX_CRYPTO_RESOLVE)
#undef MORVEX_CRYPTO_RESOLVE
    reason = crypto.errorString();
    return crypto.isComplete();
#endif
}

} // namespace

const CryptoLibrary *cryptoLibrary(QString *error)
{
    return loadedOnce<CryptoLibrary>(error, fill);
}

} // namespace platform
