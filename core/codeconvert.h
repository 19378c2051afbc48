// The process-wide code converter: narrow text to 16-bit units and back, one
// character at a time, each checked by a round trip in the current locale.
//
// A byte that does not start a character which converts both ways to exactly
// the same bytes becomes the private-use unit U+E800 plus the byte
// (U+E880..U+E8FF for the bytes 0x80..0xFF), and any unit U+E800..U+E8FF goes
// back out as its low byte. So every byte string survives narrow -> wide ->
// narrow unchanged, in UTF-8 locales too: a valid character whose own value
// lies in U+E800..U+E8FF is never taken as itself (its bytes are mapped one
// by one instead), so a mapped byte and a real character never share a unit.
//
// Characters beyond U+FFFF: the wide side holds them as a surrogate pair. A
// narrow character beyond U+FFFF becomes a pair (two units written), and a
// valid pair (a high unit followed by a low unit) converts to narrow as the
// one character it stands for. A lone surrogate has no narrow form.
//
// The display encoder asks this converter whether a character can be written
// as narrow text (core/displayencoder.h).
#pragma once

#include "platform/tchar.h"

class iCodeConverter {
public:
    // The process-wide converter, created on the first call and never
    // destroyed. The core package makes the first call at start-up.
    static iCodeConverter* GetInstance();

    // Converts the zero-terminated narrow text in into at most count units
    // at out and returns the number of units written; no terminator is
    // written. Conversion stops early (the result tells how far it came) when
    // the next character's units do not fit. inCount is not used.
    // Raises eConverterFatal: core string 18 for a null input or a null
    // output with count other than 0 (a null output with count 0 converts
    // nothing); "mbchar_t is not high ascii!" for a byte below 0x80 that does
    // not convert.
    virtual int ConvertToWide(TCHAR* out, int count, const char* in, int inCount) = 0;

    // Converts the zero-terminated wide text in into at most outSize bytes at
    // out and returns the number of units consumed (not bytes written); no
    // terminator is written. Conversion stops early when the next
    // character's bytes do not fit. inCount serves only the null test.
    // Raises eConverterFatal: core string 18 for a null output or a null
    // input with inCount other than 0 (a null input with count 0 converts
    // nothing); "Cannot truncate dbchar_t to mbchar_t" for a unit with no
    // exact narrow form outside U+E800..U+E8FF.
    virtual int ConvertToNarrow(char* out, int outSize, const TCHAR* in, int inCount) = 0;

protected:
    iCodeConverter() = default;
    ~iCodeConverter() = default;
};

// The one implementation: the C library's multibyte functions in the current
// locale, with the round-trip check and the U+E800 byte mapping above.
class cWcharIs16BitUcs2Converterer : public iCodeConverter {
public:
    int ConvertToWide(TCHAR* out, int count, const char* in, int inCount) override;
    int ConvertToNarrow(char* out, int outSize, const TCHAR* in, int inCount) override;
};
