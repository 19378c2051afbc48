// The display encoder: makes any wide text safe to print by replacing
// troublesome characters with backslash escapes, and (in round-trip mode)
// decodes such text back into exactly the string it was made from.
//
// Escapes: \xHHHH (four lowercase hexadecimal digits) for a unit that cannot
// be written as narrow text or is not printable; in round-trip mode also a
// doubled backslash for a backslash and \" for a double quote. A surrogate pair is one
// character: it stays as it is when the locale can write it, else each of its
// two units is written as \xHHHH (and decodes back into the pair). A lone
// surrogate has no narrow form and is always escaped.
#pragma once

#include "platform/tchar.h"

#include <cstdint>
#include <memory>
#include <vector>

// The escaper of one class of characters. Ranges are those of
// TakeCharRange (core/ntmbs.h): one unit or one surrogate pair.
class iCharEncoder {
public:
    virtual ~iCharEncoder() = default;
    virtual bool NeedsEncoding(const TCHAR* first, const TCHAR* last) const = 0;
    virtual TSTRING EncodeReversible(const TCHAR* first, const TCHAR* last) const = 0;
    virtual TSTRING EncodeForDisplay(const TCHAR* first, const TCHAR* last) const = 0;
    // Called with the cursor on the identifier that follows an escape:
    // consumes the identifier and what belongs to it, leaves the cursor
    // behind them. Raises eBadDecoderInput when the cursor is not on the
    // identifier, eBadHexConversion for a bad hexadecimal escape.
    virtual TSTRING Decode(const TCHAR*& cursor, const TCHAR* end) const = 0;
    // The character that follows the escape in this class's escapes.
    virtual TCHAR GetIdentifier() const = 0;
};

// The forms shared by the two hexadecimal encoders: \x and four lowercase
// hexadecimal digits for every unit of the range, in both modes; decoding
// reads x and exactly four characters as one unit.
class cHexCharEncoder : public iCharEncoder {
public:
    TSTRING EncodeReversible(const TCHAR* first, const TCHAR* last) const override;
    TSTRING EncodeForDisplay(const TCHAR* first, const TCHAR* last) const override;
    TSTRING Decode(const TCHAR*& cursor, const TCHAR* end) const override;
    TCHAR GetIdentifier() const override { return u'x'; }
};

// Characters the current code page has no exact narrow form for (asked of
// the code converter; U+E880..U+E8FF, the mapped bytes, always convert), and
// the mapped bytes below 0x80 (U+E800..U+E87F: a file name's backslash is
// U+E85C), which would print as a character they are not.
class cNonNarrowableCharEncoder : public cHexCharEncoder {
public:
    bool NeedsEncoding(const TCHAR* first, const TCHAR* last) const override;
};

// Single units below 256 that the global locale does not class as
// printable. With whitespace printable, tab, line feed, vertical tab,
// carriage return and space never need encoding (form feed does).
class cNonPrintableCharEncoder : public cHexCharEncoder {
public:
    explicit cNonPrintableCharEncoder(bool whitespacePrintable) : mWhitespacePrintable(whitespacePrintable) {}
    bool NeedsEncoding(const TCHAR* first, const TCHAR* last) const override;

private:
    bool mWhitespacePrintable;
};

// The forms shared by the backslash and quote encoders: one character that
// is escaped as itself behind the escape in round-trip mode and left alone
// for display.
class cLiteralCharEncoder : public iCharEncoder {
public:
    explicit cLiteralCharEncoder(TCHAR c) : mChar(c) {}
    bool NeedsEncoding(const TCHAR* first, const TCHAR* last) const override;
    TSTRING EncodeReversible(const TCHAR* first, const TCHAR* last) const override;
    TSTRING EncodeForDisplay(const TCHAR* first, const TCHAR* last) const override;
    TSTRING Decode(const TCHAR*& cursor, const TCHAR* end) const override;
    TCHAR GetIdentifier() const override { return mChar; }

private:
    TCHAR mChar;
};

// The backslash: \\ in round-trip mode.
class cBackslashCharEncoder : public cLiteralCharEncoder {
public:
    cBackslashCharEncoder() : cLiteralCharEncoder(u'\\') {}
};

// The double quote: \" in round-trip mode.
class cQuoteCharEncoder : public cLiteralCharEncoder {
public:
    cQuoteCharEncoder() : cLiteralCharEncoder(u'"') {}
};

class cEncoder {
public:
    // Flags.
    enum : uint32_t {
        ROUND_TRIP = 1,          // encode reversibly (escape \ and " too)
        DISPLAY = 2,             // set by display callers; nothing reads it
        WHITESPACE_PRINTABLE = 4 // tab, line feed, vertical tab, return and space stay
    };
    // Mask bits: which character encoders, in this order.
    enum : uint32_t { NON_NARROWABLE = 1, NON_PRINTABLE = 2, BACKSLASH = 4, QUOTE = 8 };

    cEncoder(uint32_t mask, uint32_t flags);
    virtual ~cEncoder();

    // Replaces the text by its encoded form. The text ends at its first zero
    // unit; what follows is dropped. Never raises.
    void Encode(TSTRING& text) const;
    // Replaces the text by its decoded form and returns true. Raises
    // eBadDecoderInput, eUnknownEscapeEncoding or eBadHexConversion (the
    // text is then unchanged).
    bool Decode(TSTRING& text) const;

private:
    std::vector<std::unique_ptr<iCharEncoder>> mEncoders;
    uint32_t mFlags;
};

// All four character encoders.
class cDisplayEncoder : public cEncoder {
public:
    explicit cDisplayEncoder(uint32_t flags) : cEncoder(NON_NARROWABLE | NON_PRINTABLE | BACKSLASH | QUOTE, flags) {}

    // The process-wide encoder of the flags (ROUND_TRIP, DISPLAY,
    // WHITESPACE_PRINTABLE): an encoder keeps nothing of a call, so one of
    // each serves every caller. Made on first use, never destroyed.
    static const cDisplayEncoder& For(uint32_t flags);
};
