// Prints errors on the standard error stream, in the system's form:
//
//     ### Error: <first line of the registered text>
//     ### <rest of the registered text, message and extra text, wrapped>
//     ### Exiting...
//
// A non-fatal error (eError::NON_FATAL) has "### Warning" in its header and
// ends with "### Continuing..."; eError::NO_CLOSING_LINE leaves the closing
// line out; an error with ID 0 prints nothing.
#pragma once

#include "core/errorbucket.h"

class cErrorReporter : public cErrorBucket {
public:
    // Prints the error with the extra text appended to its message. The body
    // passes through the display encoder (whitespace kept, other unprintable
    // or unconvertible characters escaped); each line feed ends a line, and
    // a line longer than 76 characters is broken at its last space at an
    // index of at most 75 (else at its first space), a word that long
    // standing on a line of its own. Every printed line starts with "### "
    // and is flushed at once. Raises nothing.
    static void Print(const eError& error, const TSTRING& extra = TSTRING());

protected:
    void Handle(const eError& error) override { Print(error); }
};
