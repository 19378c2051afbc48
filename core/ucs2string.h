// A reference-counted string of 16-bit units, kept apart from TSTRING.
//
// It is the staging form of text whose bytes leave or enter the process in a
// fixed order (archive strings, passphrases) and the key of the conversion
// cache. Copies share one representation; an operation that changes the
// units first makes it unique (copy-on-write). Units are wiped before their
// memory is given back, so a passphrase does not linger in freed memory.
#pragma once

#include <cstdint>

class cUcs2String {
public:
    cUcs2String() = default;
    cUcs2String(const cUcs2String& other);
    // Copies the units before the terminator.
    explicit cUcs2String(const char16_t* text);
    ~cUcs2String();
    cUcs2String& operator=(const cUcs2String& other);

    int GetLength() const { return mRep ? mRep->length : 0; }
    // The units followed by a terminating zero.
    const char16_t* GetCString() const;
    // The units as raw bytes (2 per unit, memory order).
    const uint8_t* GetData() const;
    uint8_t* GetData();
    const char16_t* begin() const;
    const char16_t* end() const;
    char16_t* begin();
    char16_t* end();

    // Makes the representation unique, then sets the length to n: the first
    // min(old, n) units are kept and new units are zero.
    void Resize(int n);
    // Exchanges the two bytes of every unit (little- to big-endian and back).
    void SwapBytes();
    // -1, 0 or 1: a shorter string sorts first; equal lengths compare their
    // bytes in memory order.
    int Compare(const cUcs2String& other) const;

private:
    struct tRep {
        int32_t length;
        char16_t* buffer; // length + 1 units
        int32_t referenceCount;
    };
    static tRep* NewRep(int length);
    static void FreeRep(tRep* rep);
    void Release();
    void MakeUnique();

    tRep* mRep = nullptr;
};
