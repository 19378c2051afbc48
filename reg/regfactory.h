// The registry genre's factory. Objects returned as new belong to the
// caller; the name rules and the name translator are process-wide objects of
// the genre.
#pragma once

#include "fco/kvfactoryimpl.h"
#include "reg/regdatasourceiter.h"
#include "reg/regnames.h"
#include "reg/regobject.h"
#include "reg/regparserutil.h"
#include "reg/regpropcalc.h"
#include "reg/regpropdisplayer.h"

class cRegFactory : public tKVFactoryImpl<cRegPropCalc, cRegPropDisplayer, cRegObject, cRegParserUtil,
                                          cRegDataSourceIter, cRegNameInfo, cRegNameTranslator> {
    // The loose directory mask: number of subkeys, longest subkey name, number
    // of values, longest value name, longest value data and last write, what
    // changes in a key whenever something below it changes. The longest
    // subkey class is not in it.
};
