#include "platform/cups_library.h"

#include "base/runtime_library.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

struct Loaded
{
    std::unique_ptr<CupsLibrary> library;
    QString error;
};

Loaded load()
{
    Loaded loaded;
    auto library = std::make_unique<CupsLibrary>();
    RuntimeLibrary cups(u"cups"_s, 2);
#define MORVEX_CUPS_RESOLVE(name) cups.resolve(library->name, #name);
    MORVEX_CUPS_FUNCTIONS(MORVEX_CUPS_RESOLVE)
#undef MORVEX_CUPS_RESOLVE
    if (cups.isComplete())
        loaded.library = std::move(library);
    else
        loaded.error = cups.errorString();
    return loaded;
}

} // namespace

const CupsLibrary *cupsLibrary(QString *error)
{
    static const Loaded loaded = load();
    if (error)
        *error = loaded.error;
    return loaded.library.get();
}

} // namespace platform
