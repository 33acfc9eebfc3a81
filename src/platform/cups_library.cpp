#include "platform/cups_library.h"

#include "base/runtime_library.h"

using namespace Qt::StringLiterals;

namespace platform {

namespace {

bool fill(CupsLibrary &library, QString &reason)
{
    RuntimeLibrary cups(u"cups"_s, 2);
#define MORVEX_CUPS_RESOLVE(name) cups.resolve(library.name, #name);
    MORVEX_CUPS_FUNCTIONS(MORVEX_CUPS_RESOLVE)
#undef MORVEX_CUPS_RESOLVE
    reason = cups.errorString();
    return cups.isComplete();
}

} // namespace

const CupsLibrary *cupsLibrary(QString *error)
{
    return loadedOnce<CupsLibrary>(error, fill);
}

} // namespace platform
