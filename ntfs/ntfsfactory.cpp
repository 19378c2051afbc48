/*
 * Builds the loose directory mask once and returns copies of it.
 */
#include "ntfs/ntfsfactory.h"

cFCOPropVector cNTFSFactory::GetLooseDirMask()
{
    static const cFCOPropVector mask = PropsOf({cNTFSPropSet::PROP_ACCESS_TIME, cNTFSPropSet::PROP_WRITE_TIME});
    return mask;
}
