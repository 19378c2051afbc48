// Turns property values into report text; the genres fix the texts.
#pragma once

#include "core/serializable.h"
#include "fco/fcopropvector.h"
#include "platform/tchar.h"

#include <memory>

class iFCO;

class iFCOPropDisplayer : public iTypedSerializable {
public:
    ~iFCOPropDisplayer() override = default;
    // A new displayer of the genre with this one's display data.
    virtual std::unique_ptr<iFCOPropDisplayer> Clone() const = 0;
    // Takes over the display data the other displayer gathered.
    virtual void Merge(const iFCOPropDisplayer* other) = 0;
    // The properties whose text the displayer makes itself.
    virtual const cFCOPropVector& GetPropsConverted() const = 0;
    virtual TSTRING PropAsString(const iFCO* fco, int index, int indent, int width) = 0;
    virtual TSTRING FormatProp(const iFCO* fco, int index, int indent, int width) = 0;
    virtual bool IsMultiLineProp(int index) const = 0;
    // A one-line summary of the object, and the column header of such lines.
    virtual TSTRING GetDetails(const iFCO* fco) = 0;
    virtual TSTRING GetDetailsHeader(int margin) const = 0;
    virtual void InitForProp(const iFCO* fco, int index) = 0;
    virtual void InitForFCO(const iFCO* fco) = 0;
    virtual void SetLazy(bool lazy) = 0;
    virtual bool GetLazy() const = 0;
};
