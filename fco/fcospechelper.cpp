/*
 * Decides which names a rule covers and where a walk stops, by asking how a name relates to the
 * start point and the stop points. The start point has to be set before stop points are added,
 * because Add checks each against it, and SetStartPoint checks the stop points again when it
 * moves. Coverage and descent are separate questions: the recursion depth affects only descent.
 * Compare orders helpers by kind first, then by their points.
 */
#include "fco/fcospechelper.h"
#include "core/coreerrors.h"
#include "core/serializer.h"
#include "fco/fconametranslator.h"
#include "fco/kvfactory.h"

KV_DEFINE_TYPEDSERIALIZABLE(cFCOSpecStopPointSet, u"cFCOSpecStopPointSet", 1)
KV_DEFINE_TYPEDSERIALIZABLE(cFCOSpecNoChildren, u"cFCOSpecNoChildren", 1)

namespace {

// The current genre's display text of a name.
TSTRING DisplayText(const cFCOName& name)
{
    // Without a factory or a translator the name's own text is used, so an error message can still
    // be built.
    iKVFactory* factory = iKVFactory::GetInstance();
    if (factory && factory->GetNameTranslator())
        return factory->GetNameTranslator()->ToStringDisplay(name, false);
    return name.AsString();
}

bool IsAtOrBelow(const cFCOName& name, const cFCOName& other)
{
    // The relation is read from the first name's side: REL_BELOW means name lies under other, so
    // swapping the arguments would reverse the test.
    const int relation = name.GetRelationship(other);
    return relation == cFCOName::REL_EQUAL || relation == cFCOName::REL_BELOW;
}

// -1 or 1 by the names' order; the names differ.
int OrderOf(const cFCOName& a, const cFCOName& b) { return a < b ? -1 : 1; }

} // namespace

int iFCOSpecHelper::CompareKinds(const iFCOSpecHelper* other) const
{
    // One shared descriptor means one kind. Otherwise the type names decide, with the result of
    // compare reduced to -1, 0 or 1.
    if (&GetTypeDesc() == &other->GetTypeDesc())
        return 0;
    const TSTRINGVIEW mine(GetTypeDesc().GetTypeName());
    const TSTRINGVIEW theirs(other->GetTypeDesc().GetTypeName());
    const int result = mine.compare(theirs);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

// ---------------------------------------------------------------------------
// cFCOSpecStopPointSet

void cFCOSpecStopPointSet::SetStartPoint(const cFCOName& startPoint)
{
    // A stop point equal to the new start point is refused too. With no stop points, any start
    // point is accepted.
    for (const cFCOName& stop : mStopPoints)
        if (stop.GetRelationship(startPoint) != cFCOName::REL_BELOW)
            throw eSerializerInputStreamFmt(u"Bad start point [" + DisplayText(startPoint)
                                            + u"] added to spec with stop point " + DisplayText(stop));
    mStartPoint = startPoint;
}

bool cFCOSpecStopPointSet::ContainsFCO(const cFCOName& name) const
{
    if (!IsAtOrBelow(name, mStartPoint))
        return false;
    // Both ends are inclusive: with start a and stop a/b, the names a and a/c are covered, while
    // a/b and a/b/c are not.
    for (const cFCOName& stop : mStopPoints)
        if (IsAtOrBelow(name, stop))
            return false;
    return true;
}

std::unique_ptr<iFCOSpecHelper> cFCOSpecStopPointSet::Clone() const
{
    // The fields are copied one by one, so a field added to the class has to be added here as
    // well.
    auto copy = std::make_unique<cFCOSpecStopPointSet>();
    copy->mStartPoint = mStartPoint;
    copy->mStopPoints = mStopPoints;
    copy->mRecurseDepth = mRecurseDepth;
    return copy;
}

bool cFCOSpecStopPointSet::ShouldStopDescent(const cFCOName& name) const
{
    // The difference in size is the name's level below the start point. With depth 1, a name one
    // level down gives 1 < 1 and is descended into; two levels down gives 1 < 2 and stops. Depth 0
    // descends into the start point alone.
    if (mRecurseDepth != UNLIMITED && mRecurseDepth < name.GetSize() - mStartPoint.GetSize())
        return true;
    // An exact match is enough for a walk from the top, which halts at the stop point before
    // reaching anything under it.
    return mStopPoints.find(name) != mStopPoints.end();
}

void cFCOSpecStopPointSet::Add(const cFCOName& stopPoint)
{
    if (stopPoint.GetRelationship(mStartPoint) != cFCOName::REL_BELOW)
        throw eSerializerInputStreamFmt(u"Attempt to add stop point that is not below start point!"
                                        u" start point = " + DisplayText(mStartPoint)
                                        + u" stop point = " + DisplayText(stopPoint));
    // Keeps the stop points free of nesting. With a/b/c and a/d present, adding a/b erases a/b/c,
    // passes a/d and is then inserted, while adding a/d/e returns at a/d with nothing changed.
    for (auto it = mStopPoints.begin(); it != mStopPoints.end();) {
        const int relation = stopPoint.GetRelationship(*it);
        if (relation == cFCOName::REL_BELOW || relation == cFCOName::REL_EQUAL)
            return;
        if (relation == cFCOName::REL_ABOVE)
            it = mStopPoints.erase(it);
        else
            ++it;
    }
    mStopPoints.insert(stopPoint);
}

int cFCOSpecStopPointSet::Compare(const iFCOSpecHelper* other) const
{
    if (const int kinds = CompareKinds(other))
        return kinds;
    // The cast is valid because CompareKinds has just found both helpers to be of one kind.
    const auto* that = static_cast<const cFCOSpecStopPointSet*>(other);
    if (mStartPoint.GetRelationship(that->mStartPoint) != cFCOName::REL_EQUAL)
        return OrderOf(mStartPoint, that->mStartPoint);
    // Sizes must match before the paired loop, which tests only its first iterator for the end.
    // The recursion depth is not compared, so helpers differing in that alone give 0.
    if (mStopPoints.size() != that->mStopPoints.size())
        return mStopPoints.size() < that->mStopPoints.size() ? -1 : 1;
    for (auto a = mStopPoints.begin(), b = that->mStopPoints.begin(); a != mStopPoints.end(); ++a, ++b)
        if (a->GetRelationship(*b) != cFCOName::REL_EQUAL)
            return OrderOf(*a, *b);
    return 0;
}

void cFCOSpecStopPointSet::Read(iSerializer* serializer, int32_t)
{
    // Written straight into the member, not through SetStartPoint, which would test the new start
    // point against the old stop points.
    serializer->ReadObjectInPlace(&mStartPoint);
    int32_t count = 0;
    serializer->ReadInt32(count);
    if (count < 0)
        throw eSerializerInputStreamFmt(u"FS Spec Read", serializer->GetFileName(), eSerializer::TY_FILE);
    mStopPoints.clear();
    for (int32_t i = 0; i < count; ++i) {
        cFCOName stop(mStartPoint);
        serializer->ReadObjectInPlace(&stop);
        // A repeated stop point collapses into one entry, so the set can end up smaller than
        // count.
        mStopPoints.insert(stop);
    }
}

void cFCOSpecStopPointSet::Write(iSerializer* serializer) const
{
    serializer->WriteObjectInPlace(&mStartPoint);
    serializer->WriteInt32(static_cast<int32_t>(mStopPoints.size()));
    for (const cFCOName& stop : mStopPoints)
        serializer->WriteObjectInPlace(&stop);
}

// ---------------------------------------------------------------------------
// cFCOSpecNoChildren

bool cFCOSpecNoChildren::ContainsFCO(const cFCOName& name) const
{
    return name.GetRelationship(mStartPoint) == cFCOName::REL_EQUAL;
}

std::unique_ptr<iFCOSpecHelper> cFCOSpecNoChildren::Clone() const
{
    auto copy = std::make_unique<cFCOSpecNoChildren>();
    copy->mStartPoint = mStartPoint;
    return copy;
}

// False for the start point and true for every other name, so a walk enters the start point and
// stops at its children.
bool cFCOSpecNoChildren::ShouldStopDescent(const cFCOName& name) const { return !ContainsFCO(name); }

int cFCOSpecNoChildren::Compare(const iFCOSpecHelper* other) const
{
    if (const int kinds = CompareKinds(other))
        return kinds;
    // No cast is needed here, since the start point is available through the base class.
    if (mStartPoint.GetRelationship(other->GetStartPoint()) == cFCOName::REL_EQUAL)
        return 0;
    return OrderOf(mStartPoint, other->GetStartPoint());
}

void cFCOSpecNoChildren::Read(iSerializer* serializer, int32_t) { serializer->ReadObjectInPlace(&mStartPoint); }

void cFCOSpecNoChildren::Write(iSerializer* serializer) const { serializer->WriteObjectInPlace(&mStartPoint); }
