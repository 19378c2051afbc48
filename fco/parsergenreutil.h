// What the policy reader asks of a genre.
#pragma once

#include "platform/tchar.h"

#include <list>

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
    // Whether property masks are written as letters.
    virtual bool UsesPropLetters() const = 0;
    virtual ~iParserGenreUtil() = default;
};
