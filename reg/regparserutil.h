// What the policy reader asks of the registry genre: the property names of
// the policy language (case-sensitive; "type" is not one of them), the
// predefined variables (ReadOnly, Dynamic, IgnoreAll, IgnoreNone and the
// short hive names HKCR ... HKPD), and names from the texts of a start or
// stop point: the key path, and after a "|" text the value name.
#pragma once

#include "fco/parsergenreutil.h"

class cRegParserUtil : public iParserGenreUtil {
public:
    bool MapStringToProp(const TSTRING& text, int& index) const override;
    void AddTypeProp(cFCOPropVector& props) const override;
    // The texts before the first "|" text, joined with nothing between them,
    // are the key path; those after it, joined likewise, the value name (none
    // when "|" is missing or last). Both are escaped (the path's backslashes
    // stay separators); a value name becomes the last component after '+'.
    void MakeFCOName(const std::list<TSTRING>& texts, cFCOName& name) const override;
    // Index 0 to 10: the variable's name and its value.
    bool GetPredefinedVariable(int index, TSTRING& name, TSTRING& value) const override;
    bool IsAbsolutePath(const TSTRING&) const override { return true; }
    bool UsesPropLetters() const override { return false; }
};
