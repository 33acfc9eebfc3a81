#include "base/serial_worker.h"

SerialWorker::SerialWorker()
{
    // One thread: the calls run in the order they were handed over.
    m_pool.setMaxThreadCount(1);
}

SerialWorker::~SerialWorker()
{
    m_pool.waitForDone();
}
