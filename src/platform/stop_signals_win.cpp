#include "platform/stop_signals.h"

namespace platform {

// A window program on Windows is asked to end through its windows (WM_CLOSE, WM_QUERYENDSESSION), which reach the
// main window's close handling through Qt: nothing to watch here.
struct StopRequests::Impl
{
};

StopRequests::StopRequests(QObject *parent)
    : QObject(parent)
    , m_impl(std::make_unique<Impl>())
{
}

StopRequests::~StopRequests() = default;

} // namespace platform
