// What the registry genre's iterator and calculator share: an object's name
// text turned into what the registry calls need (a predefined hive key, a
// subkey path and a value name), the name of an object in messages, and the
// listing of a key's children.
//
// Every error posted here is non-fatal and goes to the bucket given (none
// without one).
#pragma once

#include "platform/tchar.h"
#include "platform/win32registry.h"

#include <list>

class cErrorBucket;

class cRegUtil {
public:
    // The name text (escaped components joined by backslashes, as AsString
    // gives it) of a key: unescaped, a trailing delimiter dropped, split at
    // the first delimiter into the hive and the subkey path (empty for a hive
    // alone). False, with eRegUtilInvalidHive posted, when the hive is none
    // of the seven.
    static bool SplitKeyName(const TSTRING& nameText, HKEY& hive, TSTRING& hiveText, TSTRING& subkeyPath,
                             cErrorBucket* bucket);
    // The name text of a value: the value name is what follows the first
    // '+', unescaped; what stands before it is the key, as SplitKeyName.
    static bool SplitValueName(const TSTRING& nameText, HKEY& hive, TSTRING& hiveText, TSTRING& subkeyPath,
                               TSTRING& valueName, cErrorBucket* bucket);
    // The predefined key of a hive name, compared exactly (case-sensitive).
    static bool LookupHive(const TSTRING& hiveText, HKEY& hive);
    // "hive\subkey", and "|value" when there is a value name.
    static TSTRING MakeDisplayName(const TSTRING& hiveText, const TSTRING& subkeyPath, const TSTRING& valueName);
    // The key's children as name components: its subkeys escaped, in the
    // registry's order, then its values, escaped and each after a '+'. A key
    // that cannot be opened gives none, posting an eWin32. A name that does
    // not fit the buffer the key's maximum suggests grows the buffer; a
    // subkey whose name holds a backslash is posted (ERROR_INVALID_NAME) and
    // left out; a listing that fails before its end is posted, so that the
    // children not listed are not taken for removed ones.
    static void GetChildrenNames(const TSTRING& keyName, std::list<TSTRING>& names, cErrorBucket* bucket);
};
