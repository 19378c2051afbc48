/*
 * Counts an object's holders; the Release that finds the count at 1 calls Destroy.
 */
#include "core/refcountobj.h"
#include "core/coreerrors.h"

int cRefCountObj::AddReference()
{
    if (mRefCount <= 0)
        throw eInternal(u"refcountobj", 93);
    return ++mRefCount;
}

void cRefCountObj::Release()
{
    if (mRefCount-- == 1)
        Destroy();
}

void cRefCountObj::Destroy() { delete this; }
