// What the policy reader asks of a genre.
#pragma once

#include "platform/tchar.h"

#include <list>
#include <span>

class cFCOPropVector;
class cFCOName;

class iParserGenreUtil {
public:
    // The property index named by a policy property letter or name; false
    // when none.
    virtual bool MapStringToProp(const TSTRING& text, int& index) const = 0;
    // Adds the genre's object-type property.
    virtual void AddTypeProp(cFCOPropVector& props) const = 0;
    // The name made from the texts of a policy start or stop point.
    virtual void MakeFCOName(const std::list<TSTRING>& texts, cFCOName& name) const = 0;
    // The genre's predefined policy variables by index; false past the last.
    virtual bool GetPredefinedVariable(int index, TSTRING& name, TSTRING& value) const = 0;
    virtual bool IsAbsolutePath(const TSTRING& path) const = 0;
    // A line for the refusal of a start or stop point that is not absolute,
    // given the name as written: the absolute form such a name takes; empty
    // when the genre has none to offer.
    virtual TSTRING AbsoluteFormHint(const TSTRING& written) const
    {
        (void)written;
        return TSTRING();
    }
    // Whether property masks are written as letters.
    virtual bool UsesPropLetters() const = 0;
    virtual ~iParserGenreUtil() = default;
};

// The rows of the genres' policy tables.

// A property's name in the policy language: the genre's string id of the
// name, and the property index.
struct cPolicyPropName {
    int stringId;
    int index;
};

// A predefined policy variable: the genre's string ids of its name and of
// its value.
struct cPolicyVariable {
    int nameId;
    int valueId;
};

// A genre's string table: the text of an id.
using tGenreString = TSTRING (*)(int id);

// The index of the first row whose name is exactly the text; false, index
// unchanged, when there is none.
bool FindPolicyPropName(std::span<const cPolicyPropName> names, tGenreString genreString, const TSTRING& text,
                        int& index);
// The variable of that row: false, name and value unchanged, past the last
// row or below 0.
bool GetPolicyVariable(std::span<const cPolicyVariable> variables, tGenreString genreString, int index,
                       TSTRING& name, TSTRING& value);
// The texts joined with nothing between them.
TSTRING JoinPolicyTexts(const std::list<TSTRING>& texts);
