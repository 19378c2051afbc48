// Report text of registry properties: data types by their REG_ names, counts
// and lengths with the locale's digit grouping, the class between quotes,
// the control word in hexadecimal, owner and group as account names with
// their SIDs, the write time as local date and time, access-control lists as
// indented blocks; and a one-line summary of an object (type, owner, write
// time) with its column header.
//
// Record (serial version 1): the converted vector's record, then int32 1
// when lazy, else 0. A stored version above 1 raises
// eSerializerVersionMismatch "Property Displayer Read".
#pragma once

#include "fco/fcopropdisplayerimpl.h"

class cRegPropDisplayer : public cFCOPropDisplayerImpl {
    KV_DECLARE_TYPEDSERIALIZABLE(cRegPropDisplayer)

public:
    // Converts every property but the object type and the four hashes; not
    // lazy.
    cRegPropDisplayer();

    // A new displayer into which this one is merged.
    std::unique_ptr<iFCOPropDisplayer> Clone() const override;
    // Takes the other's converted properties.
    void Merge(const iFCOPropDisplayer* other) override;
    // The property's own text when it is undefined or not converted; an
    // index converted without a form of its own gives the empty text.
    TSTRING FormatProp(const iFCO* fco, int index, int indent, int width) override;
    // Owner, group, write time, DACL and SACL.
    bool IsMultiLineProp(int index) const override;
    // Object type, owner and write time in three columns (no line end); a
    // property that is not valid shows X's.
    TSTRING GetDetails(const iFCO* fco) override;
    // The column names, a line end, margin blanks and the underlines (no line
    // end).
    TSTRING GetDetailsHeader(int margin) const override;
};
