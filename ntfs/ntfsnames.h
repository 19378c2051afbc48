// How NTFS names are split, compared and written: components joined by the
// backslash, compared without regard to case. The text for system calls is
// the name's AsString (a drive root keeps its backslash: "C:\"); the text for
// people is that text escaped by the display encoder, between double quotes
// when asked for (the reversible form, which DisplayStringToFCOName reads
// back).
#pragma once

#include "fco/fconame.h"
#include "fco/fconameinfo.h"
#include "fco/fconametranslator.h"

class cNTFSNameInfo : public iFCONameInfo {
public:
    bool IsCaseSensitive() const override { return false; }
    TCHAR GetDelimiter() const override { return u'\\'; }
    static const cNTFSNameInfo& GetInstance();
};

class cNTFSNameTranslator : public iFCONameTranslator {
public:
    TSTRING ToStringRaw(const cFCOName& name) const override { return name.AsString(); }
    TSTRING ToStringAPI(const cFCOName& name) const override { return name.AsString(); }
    TSTRING ToStringDisplay(const cFCOName& name, bool quote = false) const override;
    // A text between double quotes, decoded and parsed; false (the name left
    // as it was) for any other text or one that does not decode.
    bool DisplayStringToFCOName(const TSTRING& text, cFCOName& name) const override;
    static cNTFSNameTranslator& GetInstance();
};
