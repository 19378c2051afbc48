// How a spec's reach is decided: below its start point, cut off at stop
// points or a recursion depth, or the start point alone.
//
// Records: the stop-point set writes its start point in place, an int32
// count and each stop point in place, in set order; the recursion depth is
// not stored. The no-children helper writes its start point in place.
// Reading takes the stop points as they are, without Add's checks; a
// negative count raises eSerializerInputStreamFmt.
#pragma once

#include "core/serializable.h"
#include "fco/fconame.h"

#include <memory>
#include <set>

class iFCOSpecHelper : public iTypedSerializable {
public:
    // The start point is empty, with the current genre's name information.
    iFCOSpecHelper() = default;
    ~iFCOSpecHelper() override = default;

    virtual void SetStartPoint(const cFCOName& startPoint) { mStartPoint = startPoint; }
    virtual cFCOName GetStartPoint() const { return mStartPoint; }
    virtual bool ContainsFCO(const cFCOName& name) const = 0;
    virtual std::unique_ptr<iFCOSpecHelper> Clone() const = 0;
    virtual bool ShouldStopDescent(const cFCOName& name) const = 0;
    // -1, 0 or 1. Helpers of different kinds order by kind (their type names).
    virtual int Compare(const iFCOSpecHelper* other) const = 0;
    virtual void TraceContents(int depth = 0) const { (void)depth; }

protected:
    iFCOSpecHelper(const iFCOSpecHelper&) = default;
    // -1, 0 or 1 by kind; 0 when both are of one kind.
    int CompareKinds(const iFCOSpecHelper* other) const;

    cFCOName mStartPoint;
};

struct cFCONameLess {
    bool operator()(const cFCOName& a, const cFCOName& b) const { return a < b; }
};

class cFCOSpecStopPointSet : public iFCOSpecHelper {
    KV_DECLARE_TYPEDSERIALIZABLE(cFCOSpecStopPointSet)

public:
    static constexpr int UNLIMITED = -1;

    cFCOSpecStopPointSet() = default;

    // Raises eSerializerInputStreamFmt "Bad start point [...] added to spec
    // with stop point ..." when a stop point does not lie below the new start
    // point; the set is then unchanged.
    void SetStartPoint(const cFCOName& startPoint) override;
    // The name is the start point or below it, and neither a stop point nor
    // below one.
    bool ContainsFCO(const cFCOName& name) const override;
    // A copy with the same start point, stop points and recursion depth.
    std::unique_ptr<iFCOSpecHelper> Clone() const override;
    bool ShouldStopDescent(const cFCOName& name) const override;
    int Compare(const iFCOSpecHelper* other) const override;

    void Clear() { mStopPoints.clear(); }
    // Adds a stop point below the start point; one below (or equal to) an
    // existing stop point adds nothing, and existing ones below the new one
    // go. One not below the start point raises eSerializerInputStreamFmt
    // "Attempt to add stop point that is not below start point!" with both
    // points' display texts.
    void Add(const cFCOName& stopPoint);
    int Size() const { return static_cast<int>(mStopPoints.size()); }
    const std::set<cFCOName, cFCONameLess>& GetStopPoints() const { return mStopPoints; }

    // -1 (UNLIMITED) or the number of levels below the start point that are
    // descended into.
    void SetRecurseDepth(int depth) { mRecurseDepth = depth; }
    int GetRecurseDepth() const { return mRecurseDepth; }

    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;

private:
    std::set<cFCOName, cFCONameLess> mStopPoints;
    int mRecurseDepth = UNLIMITED;
};

// A rule that covers its start point alone.
class cFCOSpecNoChildren : public iFCOSpecHelper {
    KV_DECLARE_TYPEDSERIALIZABLE(cFCOSpecNoChildren)

public:
    cFCOSpecNoChildren() = default;

    bool ContainsFCO(const cFCOName& name) const override;
    std::unique_ptr<iFCOSpecHelper> Clone() const override;
    bool ShouldStopDescent(const cFCOName& name) const override;
    int Compare(const iFCOSpecHelper* other) const override;

    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;
};
