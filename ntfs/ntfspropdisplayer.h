// Report text for NTFS properties: numbers in the locale's form, times as
// local dates, owner and group as account names with their SIDs, access
// lists as indented blocks, and a one-line summary (owner, size, write time)
// with its column header.
//
// Record (version 1): the converted vector, then int32 1 when lazy, else 0.
// A stored version above 1 raises eSerializerVersionMismatch "Property
// Displayer Read".
#pragma once

#include "fco/fcopropdisplayer.h"

class cNTFSPropDisplayer : public iFCOPropDisplayer {
    KV_DECLARE_TYPEDSERIALIZABLE(cNTFSPropDisplayer)
public:
    // Converts 9, 10, 11, 12, 17 and 22 to 28 itself; not lazy.
    cNTFSPropDisplayer();

    iFCOPropDisplayer* Clone() const override;
    void Merge(const iFCOPropDisplayer* other) override;
    const cFCOPropVector& GetPropsConverted() const override { return mConverted; }
    TSTRING PropAsString(const iFCO* fco, int index, int indent, int width) override;
    TSTRING FormatProp(const iFCO* fco, int index, int indent, int width) override;
    bool IsMultiLineProp(int index) const override { return index >= 22 && index <= 28; }
    TSTRING GetDetails(const iFCO* fco) override;
    TSTRING GetDetailsHeader(int margin) const override;
    void InitForProp(const iFCO*, int) override {}
    void InitForFCO(const iFCO* fco) override;
    void SetLazy(bool lazy) override { mLazy = lazy; }
    bool GetLazy() const override { return mLazy; }
    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;

private:
    cFCOPropVector mConverted;
    bool mLazy = false;
};
