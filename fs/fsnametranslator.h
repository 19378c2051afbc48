// Names of the file-system genre as text. A name reaches the system's calls
// as its components joined by '/', unit for unit: a backslash is an
// ordinary character, and bytes that do not decode in the locale travel as
// U+E800 plus the byte (platform/nativetext.h) and come back unchanged.
#pragma once

#include "fco/fconametranslator.h"

class cFSNameTranslator : public iFCONameTranslator {
public:
    // The one process-wide translator.
    static cFSNameTranslator& GetInstance();

    // The name's AsString.
    TSTRING ToStringRaw(const cFCOName& name) const override;
    TSTRING ToStringAPI(const cFCOName& name) const override;
    // With quote: the reversible escaped form between double quotes; without:
    // the display form, no quotes.
    TSTRING ToStringDisplay(const cFCOName& name, bool quote = false) const override;
    // A text between double quotes in the reversible form becomes the name;
    // any other text, or one that does not decode, answers false and leaves
    // the name unchanged.
    bool DisplayStringToFCOName(const TSTRING& text, cFCOName& name) const override;
};
