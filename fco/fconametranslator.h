// Turns names into texts for the system's calls and for people, and back.
#pragma once

#include "platform/tchar.h"

class cFCOName;

class iFCONameTranslator {
public:
    virtual TSTRING ToStringRaw(const cFCOName& name) const = 0;
    // The text for system calls.
    virtual TSTRING ToStringAPI(const cFCOName& name) const = 0;
    // The text for messages and reports; quoted and reversible with the flag.
    virtual TSTRING ToStringDisplay(const cFCOName& name, bool quote = false) const = 0;
    // Parses a display text back into a name; false when it cannot.
    virtual bool DisplayStringToFCOName(const TSTRING& text, cFCOName& name) const = 0;

protected:
    virtual ~iFCONameTranslator() = default;
};
