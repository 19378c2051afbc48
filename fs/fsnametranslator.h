// Names of the file-system genre as text. A name reaches the system's calls
// as its components joined by '/', unit for unit: a backslash is an
// ordinary character, and bytes that do not decode in the locale travel as
// U+E800 plus the byte (platform/nativetext.h) and come back unchanged.
// Texts for people and back: cFCONameTranslatorImpl's.
#pragma once

#include "fco/fconametranslator.h"

class cFSNameTranslator : public cFCONameTranslatorImpl {
public:
    // The one process-wide translator.
    static cFSNameTranslator& GetInstance();
};
