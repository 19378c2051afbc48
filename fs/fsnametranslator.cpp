#include "fs/fsnametranslator.h"

cFSNameTranslator& cFSNameTranslator::GetInstance()
{
    static cFSNameTranslator translator;
    return translator;
}
