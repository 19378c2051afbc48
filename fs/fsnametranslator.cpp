/*
 * Builds the shared name translator once, on the first call.
 */
#include "fs/fsnametranslator.h"
#include "platform/nodestructor.h"

cFSNameTranslator& cFSNameTranslator::GetInstance()
{
    static tNoDestructor<cFSNameTranslator> translator;
    return *translator;
}
