#include "platform/crypto_library.h"

#include "base/runtime_library.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

struct Loaded
{
    std::unique_ptr<CryptoLibrary> library;
    QString error;
};

Loaded load()
{
    Loaded loaded;
    auto library = std::make_unique<CryptoLibrary>();
#ifdef Q_OS_WIN
    // Linked as usual: Windows loads a program's libraries on demand anyway.
#define MORVEX_CRYPTO_LINKED(name) library->name = &::name;
    MORVEX_CRYPTO_FUNCTIONS(MORVEX_CRYPTO_LINKED)
#undef MORVEX_CRYPTO_LINKED
    loaded.library = std::move(library);
#else
    RuntimeLibrary crypto(u"crypto"_s, 3);
#define MORVEX_CRYPTO_RESOLVE(name) crypto.resolve(library->name, #name);
    MORVEX_CRYPTO_FUNCTIONS(MORVEX_CRYPTO_RESOLVE)
#undef MORVEX_CRYPTO_RESOLVE
    if (crypto.isComplete())
        loaded.library = std::move(library);
    else
        loaded.error = crypto.errorString();
#endif
    return loaded;
}

} // namespace

const CryptoLibrary *cryptoLibrary(QString *error)
{
    static const Loaded loaded = load();
    if (error)
        *error = loaded.error;
    return loaded.library.get();
}

} // namespace platform
