/*
 * Handles a posted error before passing it to the child bucket, and traces errors by registered
 * text and message.
 */
#include "core/errorbucket.h"
#include "core/debug.h"
#include "core/errortable.h"

void cErrorBucket::Post(const eError& error)
{
    Handle(error);
    if (mChild)
        mChild->Post(error);
}

void cErrorTracer::Handle(const eError& error)
{
    cDebug d("cErrorTracer::Handle");
    d.TraceError(u"%s : %s\n", cErrorMessageTable::GetInstance().Lookup(error.GetErrorId()), error.GetMessageText());
}
