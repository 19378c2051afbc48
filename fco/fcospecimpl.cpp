/*
 * Represents one rule as a name, a property vector and an owned helper, and passes questions about
 * reach (containment, start point, descent) on to that helper. These calls go through Helper(),
 * which raises eInternal while no helper is set. Rules are compared by their helpers alone, so
 * name and properties play no part in equality or order.
 */
#include "fco/fcospecimpl.h"
#include "core/coreerrors.h"
#include "core/serializer.h"
#include "fco/fcospechelper.h"
#include "platform/nodestructor.h"

KV_DEFINE_TYPEDSERIALIZABLE(cFCOSpecImpl, u"cFCOSpecImpl", 1)

const cDefaultSpecMask* cDefaultSpecMask::GetInstance()
{
    static const tNoDestructor<cDefaultSpecMask> mask;
    return mask.get();
}

bool SpecsEqual(const iFCOSpec* a, const iFCOSpec* b) { return a->GetHelper()->Compare(b->GetHelper()) == 0; }

// Exactly -1 counts as less, not just any negative number. Both rules need a helper by now, since
// GetHelper() is used without a check.
bool SpecLessThan(const iFCOSpec* a, const iFCOSpec* b) { return a->GetHelper()->Compare(b->GetHelper()) == -1; }

cFCOSpecImpl::cFCOSpecImpl() : mName(u"Unnamed_FCOSpecImpl") {}

cFCOSpecImpl::cFCOSpecImpl(const TSTRING& name, std::unique_ptr<iFCOSpecHelper> helper)
    : mName(name), mHelper(std::move(helper))
{
}

cFCOSpecImpl::~cFCOSpecImpl() = default;

cFCOSpecImpl& cFCOSpecImpl::operator=(const cFCOSpecImpl& other)
{
    if (this == &other)
        return *this;
    // Cloned before the name and vector are touched, so an exception from Clone() leaves this rule
    // as it was.
    mHelper = other.mHelper ? other.mHelper->Clone() : nullptr;
    mName = other.mName;
    mPropVector = other.mPropVector;
    return *this;
}

tRefHolder<iFCOSpec> cFCOSpecImpl::Clone() const
{
    // Starts without a helper because the assignment below supplies a clone of this rule's own.
    tRefHolder<cFCOSpecImpl> copy = AdoptRef(new cFCOSpecImpl(mName, nullptr));
    *copy = *this;
    return copy;
}

iFCOSpecHelper& cFCOSpecImpl::Helper() const
{
    if (!mHelper)
        throw eInternal(u"fcospecimpl", __LINE__);
    return *mHelper;
}

bool cFCOSpecImpl::SpecContainsFCO(const cFCOName& name) const { return Helper().ContainsFCO(name); }

cFCOName cFCOSpecImpl::GetStartPoint() const { return Helper().GetStartPoint(); }

void cFCOSpecImpl::SetStartPoint(const cFCOName& startPoint) { Helper().SetStartPoint(startPoint); }

bool cFCOSpecImpl::ShouldStopDescent(const cFCOName& name) const { return Helper().ShouldStopDescent(name); }

const cFCOPropVector& cFCOSpecImpl::GetPropVector(const iFCOSpecMask*) const { return mPropVector; }

bool cFCOSpecImpl::SetPropVector(const iFCOSpecMask* mask, const cFCOPropVector& props)
{
    // Masks are compared by address: for anything but the shared instance the vector stays
    // unchanged.
    if (mask != cDefaultSpecMask::GetInstance())
        return false;
    mPropVector = props;
    return true;
}

const iFCOSpecMask* cFCOSpecImpl::GetSpecMask(const iFCO*) const { return cDefaultSpecMask::GetInstance(); }

void cFCOSpecImpl::Read(iSerializer* serializer, int32_t version)
{
    if (version > GetSerialVersion())
        throw eSerializerVersionMismatch(u"FS Spec Read");
    // Every rule has a name of its own: past the conversion cache, which
    // would only grow by each one.
    serializer->ReadStringUncached(mName);
    mPropVector.Read(serializer, 0);
    // The new helper is read completely before reset() deletes the old one.
    mHelper.reset(ReadAndCreateObjectAs<iFCOSpecHelper>(serializer));
}

void cFCOSpecImpl::Write(iSerializer* serializer) const
{
    serializer->WriteString(mName);
    mPropVector.Write(serializer);
    serializer->WriteObjectWithType(&Helper());
}
