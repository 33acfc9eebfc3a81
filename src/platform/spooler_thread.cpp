#include "base/serial_worker.h"
#include "platform/printing.h"

namespace platform {

SerialWorker &spoolerThread()
{
    static SerialWorker worker;
    return worker;
}

} // namespace platform
