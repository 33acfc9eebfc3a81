#include "base/shutdown.h"

Shutdown *Shutdown::instance()
{
    static Shutdown shutdown;
    return &shutdown;
}

bool Shutdown::requested()
{
    return instance()->m_requested;
}

void Shutdown::request()
{
    Shutdown *self = instance();
    if (self->m_requested)
        return;
    self->m_requested = true;
    Q_EMIT self->started();
}

void Shutdown::resetForTests()
{
    instance()->m_requested = false;
}
