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

// The translator of the genres whose names reach the system's calls as
// their AsString text: for people that text escaped by the display encoder
// (with quote, the reversible form between double quotes; without, the
// display form), and a quoted text read back into a name with the genre's
// name rules. A text that is not quoted or does not decode answers false
// and leaves the name as it was.
class cFCONameTranslatorImpl : public iFCONameTranslator {
public:
    TSTRING ToStringRaw(const cFCOName& name) const override;
    TSTRING ToStringAPI(const cFCOName& name) const override;
    TSTRING ToStringDisplay(const cFCOName& name, bool quote = false) const override;
    bool DisplayStringToFCOName(const TSTRING& text, cFCOName& name) const override;

protected:
    // Makes the name of a decoded text; by default with the name's own rules.
    virtual void ParseName(const TSTRING& text, cFCOName& name) const;
};
