#include "app/SingleInstanceGuard.h"

SingleInstanceGuard::SingleInstanceGuard(const QString &key) : segment_(key) {}

bool SingleInstanceGuard::acquire()
{
    // Where segments outlive their last user (a copy that crashed), attaching
    // and detaching again removes the orphan, so the create below succeeds.
    if (segment_.attach(QSharedMemory::ReadOnly))
        segment_.detach();
    return segment_.create(1, QSharedMemory::ReadWrite);
}

void SingleInstanceGuard::release()
{
    if (segment_.isAttached())
        segment_.detach();
}
