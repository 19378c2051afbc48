// The file-system genre's factory and its name rules.
//
// Names of this genre use '/' between components and compare with regard
// to case. Objects returned as new belong to the caller; the name rules and
// the name translator are process-wide objects of the genre.
#pragma once

#include "fco/fconameinfo.h"
#include "fco/kvfactoryimpl.h"
#include "fs/fsdatasourceiter.h"
#include "fs/fsnametranslator.h"
#include "fs/fsobject.h"
#include "fs/fsparserutil.h"
#include "fs/fspropcalc.h"
#include "fs/fspropdisplayer.h"

class cUnixNameInfo : public iFCONameInfo {
public:
    bool IsCaseSensitive() const override { return true; }
    TCHAR GetDelimiter() const override { return u'/'; }

    // The one process-wide instance.
    static const cUnixNameInfo& GetInstance();
};

class cFSFactory : public tKVFactoryImpl<cFSPropCalc, cFSPropDisplayer, cFSObject, cFSParserUtil, cFSDataSourceIter,
                                         cUnixNameInfo, cFSNameTranslator> {
    // The loose directory mask: link count, size, the three times, blocks,
    // growing size and the four hashes, what a directory's entries change in
    // the directory itself.
};
