// The core library's package: its string table of shared texts, and the
// registration of the core error texts.
#pragma once

#include "core/stringtable.h"

// Ids of the core string table.
enum : int {
    STR_ERR_ARCHIVE_CRYPTO = 0,   // "File could not be decrypted."
    STR_ARGUMENT = 1,             // "Argument: "
    STR_ERROR = 2,                // "### Error"
    STR_WARNING = 3,              // "### Warning"
    STR_ERROR_COLON = 4,          // ":"
    STR_ERROR_PREFIX = 5,         // "### "
    STR_EXITING = 6,              // "Exiting..."
    STR_CONTINUING = 7,           // "Continuing..."
    STR_FILENAME = 8,             // "Filename: "  (FormatFileErrorText)
    STR_ERR_FILENAME = 9,         // "Filename: "  (file-name errors)
    STR_NUMBER_TOO_BIG = 10,      // "Number too big"
    STR_UNKNOWN = 11,             // "Unknown"
    STR_SOFTWARE_INTERRUPT = 12,  // "Software interrupt forced exit:"
    STR_NEWLINE = 13,             // "\n"
    STR_MEMARCHIVE_ERROR = 14,    // "Error occured in internal memory file"
    STR_EMPTY = 15,               // ""
    STR_PAST_2038 = 16,           // "Korvane is not designed to run past the year 2038.\nNow exiting..."
    STR_UNKNOWN_TIME = 17,        // "Unknown time"
    STR_NULL_ARGUMENT = 18,       // "Argument cannot be null."
    STR_OVERFLOW = 19,            // "An overflow has been detected."
    STR_UNDERFLOW = 20,           // "An underflow has been detected."
    STR_BAD_CHARACTER = 21,       // "Input contained an invalid character."
};

class cFoundationPackage : public tPackage<cFoundationPackage> {
    friend class tPackage<cFoundationPackage>;

public:
    // Registers the 64 core error texts in catalogue order.
    static void RegisterErrors();
    void LoadStrings();

private:
    cFoundationPackage();
};

// Registers the core library's serialisable types with the serializer:
// cErrorQueue, cSerializableNString and cSerializableWString. Later calls do
// nothing.
void RegisterCoreTypes();

// Shorthand for a core text.
inline TSTRING CoreString(int id) { return cFoundationPackage::GetInstance().GetString(id); }
