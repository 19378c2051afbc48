/*
 * Gives the registry genre's loose directory mask, built once at the first call and returned by
 * copy.
 */
#include "reg/regfactory.h"

cFCOPropVector cRegFactory::GetLooseDirMask()
{
    static const cFCOPropVector mask =
        PropsOf({cRegPropSet::PROP_NUM_SUBKEYS, cRegPropSet::PROP_MAX_SUBKEY_NAME, cRegPropSet::PROP_NUM_VALUES,
                 cRegPropSet::PROP_MAX_VALUE_NAME, cRegPropSet::PROP_MAX_VALUE_DATA, cRegPropSet::PROP_WRITE_TIME});
    return mask;
}
