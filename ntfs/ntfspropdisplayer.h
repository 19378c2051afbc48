// Report text for NTFS properties: numbers in the locale's form, times as
// local dates, owner and group as account names with their SIDs, access
// lists as indented blocks, and a one-line summary (owner, size, write time)
// with its column header.
//
// Record (version 1): the converted vector, then int32 1 when lazy, else 0.
// A stored version above 1 raises eSerializerVersionMismatch "Property
// Displayer Read".
#pragma once

#include "fco/fcopropdisplayerimpl.h"

class cNTFSPropDisplayer : public cFCOPropDisplayerImpl {
    KV_DECLARE_TYPEDSERIALIZABLE(cNTFSPropDisplayer)
public:
    // Converts 9, 10, 11, 12, 17 and 22 to 28 itself; not lazy.
    cNTFSPropDisplayer();

    std::unique_ptr<iFCOPropDisplayer> Clone() const override;
    void Merge(const iFCOPropDisplayer* other) override;
    TSTRING FormatProp(const iFCO* fco, int index, int indent, int width) override;
    bool IsMultiLineProp(int index) const override { return index >= 22 && index <= 28; }
    TSTRING GetDetails(const iFCO* fco) override;
    TSTRING GetDetailsHeader(int margin) const override;
    // InitForProp of every valid property among 0 to 28; the object must not
    // be null.
    void InitForFCO(const iFCO* fco) override;
    // Lazy only for a stored flag of 1.
    void Read(iSerializer* serializer, int32_t version = 0) override;
};
