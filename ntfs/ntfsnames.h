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

class cNTFSNameTranslator : public cFCONameTranslatorImpl {
public:
    static cNTFSNameTranslator& GetInstance();

protected:
    // A decoded text is parsed with the NTFS rules.
    void ParseName(const TSTRING& text, cFCOName& name) const override;
};
