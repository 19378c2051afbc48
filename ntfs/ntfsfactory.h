// The NTFS genre's factory. New objects belong to the caller; the name
// information and the name translator live until the process ends.
#pragma once

#include "fco/kvfactoryimpl.h"
#include "ntfs/ntfsdatasourceiter.h"
#include "ntfs/ntfsnames.h"
#include "ntfs/ntfsobject.h"
#include "ntfs/ntfsparserutil.h"
#include "ntfs/ntfspropcalc.h"
#include "ntfs/ntfspropdisplayer.h"

class cNTFSFactory : public tKVFactoryImpl<cNTFSPropCalc, cNTFSPropDisplayer, cNTFSObject, cNTFSParserUtil,
                                           cNTFSDataSourceIter, cNTFSNameInfo, cNTFSNameTranslator> {
    // The loose directory mask: Access Time and Write Time (22 and 23).
};
