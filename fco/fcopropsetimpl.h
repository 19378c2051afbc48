// The common body of the genres' property sets: the valid and undefined
// vectors, lookup by index and by display name, invalidation, copying and the
// stored record, over the genre's own value objects.
//
// A genre's set derives from tFCOPropSetImpl<itself>, befriends it and gives
// it three things: a static constexpr cFCOPropSetLayout kLayout, a static
// `Rows()` with one tPropRow per index (fco/proprows.h), whose value
// accessors answer the set's own value object of each index below
// kLayout.valueCount, whatever its bits say, and GetPropName for every index
// below kLayout.propCount.
//
// Record (in place): the valid vector, the undefined vector, then the record
// of each property below valueCount that is valid and not undefined, in index
// order (value records, version 0). Read accepts versions up to 1 (a higher
// one raises eSerializerVersionMismatch with the layout's readName), keeps
// only the bits below valueCount of what it reads, and takes the vectors
// only once the whole record is read.
#pragma once

#include "core/coreerrors.h"
#include "core/debug.h"
#include "fco/fcoprop.h"
#include "fco/fcopropset.h"
#include "fco/fcoundefprop.h"
#include "fco/proprows.h"
#include "fco/signature.h"
#include "platform/format.h"

// What CopyProps does with a property for which the source hands out no
// value object (a set of another genre, say).
enum class eNoSourceValue : int {
    LEAVE,          // the property stays as it is
    MARK_DEFINED,   // valid and defined, its value unchanged
    MARK_UNDEFINED, // valid and undefined
};

// Where the genres' sets differ: their size, and the rules their contracts
// fix.
struct cFCOPropSetLayout {
    int propCount;  // GetNumProps: every index the genre names
    int valueCount; // indices 0 to valueCount - 1 hold a value object
    // The text of the eSerializerVersionMismatch that Read raises.
    const TCHAR* readName;
    // Assignment copies the values of invalid properties too (it always
    // leaves out the undefined ones).
    bool copyInvalidValues;
    // Read gives the vectors it read the genre's size again, so that a wide
    // stored vector is written back narrow.
    bool resizeOnRead;
    // SetDefined and SetUndefined ignore an index without a value object;
    // otherwise the index goes to the vectors as it is.
    bool checkIndex;
    eNoSourceValue noSourceValue; // what CopyProps does without a source value
};

template <class Derived>
class tFCOPropSetImpl : public iFCOPropSet {
public:
    cFCOPropVector GetValidVector() const override { return mValid; }
    int GetNumProps() const override { return Layout().propCount; }
    // Compares the text with GetPropName of every index.
    int GetPropIndex(const TCHAR* name) const override
    {
        if (!name)
            return -1;
        const TSTRINGVIEW wanted(name);
        for (int i = 0; i < Layout().propCount; ++i)
            if (Self().GetPropName(i) == wanted)
                return i;
        return -1;
    }
    // Null for an index without a value object; the shared undefined value
    // for one that is undefined.
    const iFCOProp* GetPropAt(int index) const override
    {
        if (index < 0 || index >= Layout().propCount)
            return nullptr;
        if (mUndefined.ContainsItem(index))
            return cFCOUndefinedProp::GetInstance();
        return Value(index);
    }
    iFCOProp* GetPropAt(int index) override
    {
        return const_cast<iFCOProp*>(static_cast<const tFCOPropSetImpl*>(this)->GetPropAt(index));
    }
    void InvalidateProp(int index) override { mValid.RemoveItem(index); }
    void InvalidateProps(const cFCOPropVector& which) override
    {
        for (int i = 0; i < Layout().propCount; ++i)
            if (which.ContainsItem(i))
                mValid.RemoveItem(i);
    }
    void InvalidateAll() override { mValid.Clear(); }
    // The properties of the vector that hold values become valid, each
    // undefined where the source's is, else with the source's value; where
    // the source has no value the layout's noSourceValue decides.
    void CopyProps(const iFCOPropSet* source, const cFCOPropVector& which) override
    {
        for (int i = 0; i < Layout().valueCount; ++i) {
            if (!which.ContainsItem(i))
                continue;
            const iFCOProp* value = source->GetPropAt(i);
            if (!value) {
                if (Layout().noSourceValue == eNoSourceValue::MARK_DEFINED)
                    SetDefined(i);
                else if (Layout().noSourceValue == eNoSourceValue::MARK_UNDEFINED)
                    SetUndefined(i);
            } else if (value->IsUndefined()) {
                SetUndefined(i);
            } else {
                SetDefined(i);
                Value(i)->Copy(value);
            }
        }
    }

    void Read(iSerializer* serializer, int32_t version = 0) override
    {
        if (version > 1)
            throw eSerializerVersionMismatch(Layout().readName);
        cFCOPropVector valid(Layout().propCount), undefined(Layout().propCount);
        valid.Read(serializer, 0);
        undefined.Read(serializer, 0);
        valid.KeepBelow(Layout().valueCount);
        undefined.KeepBelow(Layout().valueCount);
        if (Layout().resizeOnRead) {
            valid.SetSize(Layout().propCount);
            undefined.SetSize(Layout().propCount);
        }
        for (int i = 0; i < Layout().valueCount; ++i)
            if (valid.ContainsItem(i) && !undefined.ContainsItem(i))
                Value(i)->Read(serializer, 0);
        mValid = valid;
        mUndefined = undefined;
    }
    void Write(iSerializer* serializer) const override
    {
        mValid.Write(serializer);
        mUndefined.Write(serializer);
        for (int i = 0; i < Layout().valueCount; ++i)
            if (mValid.ContainsItem(i) && !mUndefined.ContainsItem(i))
                Value(i)->Write(serializer);
    }

    const cFCOPropVector& GetUndefinedVector() const { return mUndefined; }
    // Marks a property valid with its value (clears its undefined bit), or
    // valid without a value.
    void SetDefined(int index)
    {
        if (Layout().checkIndex && !HoldsValue(index))
            return;
        mValid.AddItem(index);
        mUndefined.RemoveItem(index);
    }
    void SetUndefined(int index)
    {
        if (Layout().checkIndex && !HoldsValue(index))
            return;
        mValid.AddItem(index);
        mUndefined.AddItem(index);
    }
    // The value object of a hash property, whatever its bits say; null for
    // any other index.
    iSignature* Signature(int index) { return dynamic_cast<iSignature*>(Value(index)); }

protected:
    // Both vectors of the genre's size, empty. A genre's copy constructor
    // starts from here and assigns.
    tFCOPropSetImpl() : mValid(Layout().propCount), mUndefined(Layout().propCount) {}
    tFCOPropSetImpl(const tFCOPropSetImpl&) = delete;
    tFCOPropSetImpl& operator=(const tFCOPropSetImpl&) = delete;
    ~tFCOPropSetImpl() override = default;

    // The genre's assignment: both vectors, and the value of every property
    // that is not undefined (and valid, unless copyInvalidValues).
    void Assign(const Derived& other)
    {
        if (&Self() == &other)
            return;
        mValid = other.mValid;
        mUndefined = other.mUndefined;
        for (int i = 0; i < Layout().valueCount; ++i)
            if ((Layout().copyInvalidValues || mValid.ContainsItem(i)) && !mUndefined.ContainsItem(i))
                Value(i)->Copy(other.Value(i));
    }

    // Traces the title, then "[index]name = value, " of each valid property.
    void TraceValues(const char* where, const TCHAR* title) const
    {
        cDebug d(where);
        TSTRING text = title;
        for (int i = 0; i < Layout().valueCount; ++i)
            if (mValid.ContainsItem(i))
                text += Sprintf(u"[%d]%s = %s, ", i, Self().GetPropName(i), GetPropAt(i)->AsString());
        d.TraceDebug(text);
    }

    cFCOPropVector mValid;
    cFCOPropVector mUndefined;

    // The value object of the index's row; null for an index without one.
    iFCOProp* Value(int index) const
    {
        const auto rows = Derived::Rows();
        if (index < 0 || static_cast<size_t>(index) >= rows.size() || !rows[static_cast<size_t>(index)].value)
            return nullptr;
        return rows[static_cast<size_t>(index)].value(const_cast<Derived&>(Self()));
    }

private:
    static constexpr const cFCOPropSetLayout& Layout() { return Derived::kLayout; }
    static bool HoldsValue(int index) { return index >= 0 && index < Layout().valueCount; }
    const Derived& Self() const { return static_cast<const Derived&>(*this); }
};
