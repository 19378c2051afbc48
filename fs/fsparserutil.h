// What the policy reader asks of the file-system genre: property letters
// (t d r i p n u g s a m c b l C M S H, case-sensitive), the predefined
// variables ReadOnly, Dynamic, Growing, IgnoreAll, IgnoreNone and Device,
// names from path text, and which paths are absolute.
#pragma once

#include "fco/parsergenreutil.h"

class cFSParserUtil : public iParserGenreUtil {
public:
    // A one-character text is a property letter; a longer one a long
    // property name. False, index unchanged, when nothing matches.
    bool MapStringToProp(const TSTRING& text, int& index) const override;
    void AddTypeProp(cFCOPropVector& props) const override;
    // The texts joined with nothing between them, parsed at '/'.
    void MakeFCOName(const std::list<TSTRING>& texts, cFCOName& name) const override;
    // Index 0 to 5: the variable's name and its property mask in letters.
    bool GetPredefinedVariable(int index, TSTRING& name, TSTRING& value) const override;
    // Not empty, and beginning with '/' or '\'.
    bool IsAbsolutePath(const TSTRING& path) const override;
    bool UsesPropLetters() const override { return true; }
};
