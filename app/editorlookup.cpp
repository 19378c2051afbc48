/*
 * Tries the environment variables in order of preference and stops at the first that holds text.
 */
#include "app/editorlookup.h"

#include "platform/crtenviron.h"

bool GetEditorFromEnvironment(TSTRING& editor)
{
    for (const TCHAR* variable : {u"VISUAL", u"EDITOR"}) {
        const TCHAR* value = _wgetenv(variable);
        if (value && *value) {
            editor = value;
            return true;
        }
    }
    return false;
}
