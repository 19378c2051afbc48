// Checks that a wide text is a decimal integer within a range. Each use
// supplies its limits by a small subclass built on the stack.
#pragma once

#include "platform/tchar.h"

#include <cstdint>

class cInterpretInt {
public:
    // True when the text is a decimal integer (digits, optionally after one
    // '-'; a lone '-' is 0) of at most as many characters as the global
    // locale's text of 2147483647, within the 32-bit range and within
    // [GetLowerLimit(), GetUpperLimit()]. The value is stored through out
    // whenever the text is such an integer within the 32-bit range, also
    // when the limits then refuse it.
    bool ParseInt(const TSTRING& text, int32_t* out);

    virtual int32_t GetUpperLimit() = 0;
    virtual int32_t GetLowerLimit() = 0;

protected:
    ~cInterpretInt() = default;
};
