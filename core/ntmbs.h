// Narrow and wide text: whole-string conversions in the C library's current
// locale, the sixteen-bit string conversions with the process-wide conversion
// cache, and the character steps over narrow and wide text.
//
// These conversions are strict: text that does not convert raises
// eCharacterEncoding ("Input contained an invalid character."). The lossless
// mapping of unconvertible bytes to U+E800 plus the byte belongs to the code
// converter alone (core/codeconvert.h).
#pragma once

#include "core/ucs2string.h"
#include "platform/tchar.h"

#include <string>

// Narrow to wide in the current locale. A character beyond U+FFFF becomes a
// surrogate pair; an embedded zero byte becomes a zero unit. An empty input
// gives an empty output without calling the C library.
// Raises eCharacterEncoding on a byte sequence that is not valid text.
const TCHAR* AssignNarrowToWide(TSTRING& out, const std::string& in);
TSTRING NarrowToWide(const std::string& in);

// Wide to narrow in the current locale. A surrogate pair converts as the one
// character it stands for; an embedded zero unit becomes a zero byte.
// Raises eCharacterEncoding on a unit (or lone surrogate) that has no narrow
// form. The returned pointer stays valid while out is not changed.
const char* AssignWideToNarrow(std::string& out, const TSTRING& in);
std::string WideToNarrow(const TSTRING& in);

// TSTRING to cUcs2String: the units unchanged.
void AssignWideToUcs2(cUcs2String& out, const TSTRING& in);
cUcs2String WideToUcs2(const TSTRING& in);

// cUcs2String to TSTRING through the conversion cache: equal inputs give
// equal results, and each distinct non-empty text is held once.
const TCHAR* AssignUcs2ToWide(TSTRING& out, const cUcs2String& in);
TSTRING Ucs2ToWide(const cUcs2String& in);

// The process-wide conversion cache: a chained hash table of 6007 buckets
// from a sixteen-bit string to its wide text. Created on first use, never
// shrinks, freed at process exit. Not locked (one thread).
class cConversionCache {
public:
    enum { BUCKETS = 6007 };

    // True and the value copied out when the key is present.
    bool Lookup(const cUcs2String& key, TSTRING& value) const;
    // Stores the pair; true when the key was present (its value replaced in
    // place), false when a node was added at the end of its bucket's chain.
    bool Insert(const cUcs2String& key, const TSTRING& value);
    int GetEntryCount() const { return mEntryCount; }

    // The bucket of a key: h starts as the first byte of the key's units
    // (memory order, low byte first), then for every byte b, the first one
    // included, h = ((h << 9) ^ b) mod 6007. The empty key is in bucket 0.
    static unsigned BucketOf(const cUcs2String& key);

    cConversionCache();
    ~cConversionCache();
    cConversionCache(const cConversionCache&) = delete;
    cConversionCache& operator=(const cConversionCache&) = delete;

private:
    struct tNode {
        cUcs2String key;
        TSTRING value;
        tNode* next;
    };
    tNode* mBuckets[BUCKETS];
    int mEntryCount = 0;
};

cConversionCache& GetConversionCache();

// The next character of zero-terminated narrow text: the pointer behind it;
// the same pointer at the terminator. A byte with its high bit set that
// starts no valid character counts as one character.
// Raises eCharacter (core string 18) for a null pointer, eCharacterEncoding
// for an invalid character that starts with a byte below 0x80.
const char* NextMultibyteChar(const char* p);

// The character range at the cursor: [first, last) is one unit, or a valid
// surrogate pair (high then low unit), which stands for one character. False
// at the end of the text: when the cursor equals end or is on a zero unit
// (first = last = the cursor), and when it is beyond end (first and last are
// left alone). The cursor does not move.
bool PeekCharRange(const TCHAR* cursor, const TCHAR* end, const TCHAR*& first, const TCHAR*& last);
// PeekCharRange, then the cursor moves to last.
bool TakeCharRange(const TCHAR*& cursor, const TCHAR* end, const TCHAR*& first, const TCHAR*& last);
