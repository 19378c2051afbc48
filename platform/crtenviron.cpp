#include "platform/crtenviron.h"
#include "platform/nativetext.h"

#include <cstdlib>
#include <map>

const TCHAR* _wgetenv(const TCHAR* name)
{
    if (!name)
        return nullptr;
    std::string narrow;
    if (!WideToNative(name, narrow))
        return nullptr;
    const char* value = std::getenv(narrow.c_str());
    if (!value)
        return nullptr;
    // One text per name, as the runtime keeps one per variable.
    static std::map<TSTRING, TSTRING> values;
    TSTRING& kept = values[TSTRING(name)];
    kept = NativeToWide(value);
    return kept.c_str();
}
