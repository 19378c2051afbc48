// What the policy language asks of the NTFS genre: its property names, its
// predefined variables (IgnoreAll, IgnoreNone, ReadOnly, Dynamic), how start
// and stop points become names, and which paths are absolute.
#pragma once

#include "fco/parsergenreutil.h"

class cNTFSParserUtil : public iParserGenreUtil {
public:
    // One of the 28 policy names, exactly (case-sensitive).
    bool MapStringToProp(const TSTRING& text, int& index) const override;
    void AddTypeProp(cFCOPropVector& props) const override;
    // The texts joined, "/" turned into "\", parsed with the NTFS rules.
    void MakeFCOName(const std::list<TSTRING>& texts, cFCOName& name) const override;
    bool GetPredefinedVariable(int index, TSTRING& name, TSTRING& value) const override;
    // "X:" with an ASCII letter X, or two separators, a server name and a
    // separator at position 3 or later (at least 5 characters).
    bool IsAbsolutePath(const TSTRING& path) const override;
    // For a name written as a POSIX path ("/etc"): the drive form it takes
    // under the drive map ("C:/etc"), or that no drive holds it.
    TSTRING AbsoluteFormHint(const TSTRING& written) const override;
    bool UsesPropLetters() const override { return false; }
};
