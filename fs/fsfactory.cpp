#include "fs/fsfactory.h"

const cUnixNameInfo& cUnixNameInfo::GetInstance()
{
    static const cUnixNameInfo info;
    return info;
}

cFCOPropVector cFSFactory::GetLooseDirMask()
{
    static const cFCOPropVector mask =
        PropsOf({cFSPropSet::PROP_NLINK, cFSPropSet::PROP_SIZE, cFSPropSet::PROP_ATIME, cFSPropSet::PROP_MTIME,
                 cFSPropSet::PROP_CTIME, cFSPropSet::PROP_BLOCKS, cFSPropSet::PROP_GROWING_FILE, cFSPropSet::PROP_CRC32,
                 cFSPropSet::PROP_MD5, cFSPropSet::PROP_SHA, cFSPropSet::PROP_HAVAL});
    return mask;
}
