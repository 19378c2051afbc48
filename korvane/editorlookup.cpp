/*
 * Asks getenv for VISUAL, then EDITOR; an empty value counts as unset, so the search moves on.
 */
#include "korvane/editorlookup.h"

#include "core/ntmbs.h"

#include <cstdlib>

namespace korvane {

bool GetEditorFromEnvironment(TSTRING& editor)
{
    for (const char* name : {"VISUAL", "EDITOR"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            editor = NarrowToWide(value);
            return true;
        }
    }
    return false;
}

} // namespace korvane
