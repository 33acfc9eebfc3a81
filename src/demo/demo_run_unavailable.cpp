// Windows: the demo needs the stand-in back office and a private cupsd, which exist on Linux only.
#include "demo/demo_run.h"

#include "services/dialogs.h"

#include <QCommandLineParser>

using namespace Qt::StringLiterals;

namespace demo {

class DemoRun
{
};

DemoMode::DemoMode() = default;
DemoMode::~DemoMode() = default;

void DemoMode::addOptions(QCommandLineParser &options)
{
    options.addOption(QCommandLineOption(u"demo"_s, u"Demo mode (Linux only)."_s));
}

bool DemoMode::startIfRequested(const QCommandLineParser &options)
{
    if (!options.isSet(u"demo"_s))
        return true;
    dialogs::showError(u"Den Demo-Modus gibt es nur unter Linux."_s);
    return false;
}

} // namespace demo
