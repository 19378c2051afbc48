// One rule (spec) of any genre: a name, the property vector and the helper that
// decides its reach (owned, deleted with the rule).
//
// Record (serial version 1): the name (archive string), the property
// vector's record, then the helper as a typed object. A stored version above
// 1 raises eSerializerVersionMismatch "FS Spec Read"; a helper record of
// another type raises eSerializerInputStreamFmt.
#pragma once

#include "fco/fcospec.h"
#include "fco/fcospechelper.h"

#include <memory>

class cFCOSpecImpl : public iFCOSpec {
    KV_DECLARE_TYPEDSERIALIZABLE(cFCOSpecImpl)

public:
    // The empty spec the serializer creates: "Unnamed_FCOSpecImpl", no helper.
    cFCOSpecImpl();
    // The rule owns the helper (none: a rule that must get one before use).
    cFCOSpecImpl(const TSTRING& name, std::unique_ptr<iFCOSpecHelper> helper);
    ~cFCOSpecImpl() override;

    // Copies the name and the vector, and gives this spec a clone of the
    // other's helper (with its recursion depth).
    cFCOSpecImpl& operator=(const cFCOSpecImpl& other);

    TSTRING GetName() const override { return mName; }
    void SetName(const TSTRING& name) override { mName = name; }
    tRefHolder<iFCOSpec> Clone() const override;
    bool SpecContainsFCO(const cFCOName& name) const override;
    cFCOName GetStartPoint() const override;
    void SetStartPoint(const cFCOName& startPoint) override;
    // Takes the new helper; the old one is left to whoever holds it.
    void SetHelper(iFCOSpecHelper* helper) override
    {
        (void)mHelper.release();
        mHelper.reset(helper);
    }
    iFCOSpecHelper* GetHelper() const override { return mHelper.get(); }
    const cFCOPropVector& GetPropVector(const iFCOSpecMask* mask) const override;
    bool SetPropVector(const iFCOSpecMask* mask, const cFCOPropVector& props) override;
    const iFCOSpecMask* GetSpecMask(const iFCO* fco) const override;
    bool ShouldStopDescent(const cFCOName& name) const override;

    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;

private:
    iFCOSpecHelper& Helper() const;

    TSTRING mName;
    cFCOPropVector mPropVector;
    std::unique_ptr<iFCOSpecHelper> mHelper;
};
