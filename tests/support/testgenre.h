// The tests' own genre, built on the object model's interfaces, for the test
// programs that link no real genre (the object model's, the database's and
// the policy language's): an in-memory tree whose listing order the tests
// choose, and a policy helper. Registered under the ids of the real genres:
// an NT-like default genre 0x10001 ("NTFS", backslash names without regard
// to case, drive-letter paths), a second NT genre 0x10002 ("NTREG") and a
// Unix-like one 0x20001 ("FS", slash names, case-sensitive), which the
// policy reader skips.
//
// The policy helper knows five properties by letter and by name:
//   type (t), size (s), owner (o), md5 (m) and mtime (M);
// the NT genres' predefined variables are SystemDrive = "C:" and SystemRoot
// = "C:\WINNT". Start and stop points join their texts, "/" standing for
// the delimiter. Property masks are letters in the FS genre only.
#pragma once

#include "fco/fco.h"
#include "fco/fcodatasourceiterimpl.h"
#include "fco/fconameinfo.h"
#include "fco/fcoprop.h"
#include "fco/fcopropimpl.h"
#include "fco/fcopropcalc.h"
#include "fco/fcopropdisplayer.h"
#include "fco/fcopropset.h"
#include "fco/parsergenreutil.h"
#include "fco/genreswitcher.h"
#include "fco/kvfactory.h"
#include "fco/signature.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvtest {

// Property indices of the test genre.
enum : int {
    PROP_TYPE = 0,
    PROP_SIZE = 1,
    PROP_OWNER = 2,
    PROP_MD5 = 3,
    PROP_MTIME = 4,
    PROP_GROWING = 5,
    PROP_COUNT = 6,
};

class cTestPropSet : public iFCOPropSet {
    KV_DECLARE_TYPEDSERIALIZABLE(cTestPropSet)
public:
    cTestPropSet() = default;
    cTestPropSet(const cTestPropSet& other);
    cTestPropSet& operator=(const cTestPropSet& other);

    cFCOPropVector GetValidVector() const override { return mValid; }
    int GetNumProps() const override { return PROP_COUNT; }
    int GetPropIndex(const TCHAR* name) const override;
    TSTRING GetPropName(int index) const override;
    const iFCOProp* GetPropAt(int index) const override;
    iFCOProp* GetPropAt(int index) override;
    void InvalidateProp(int index) override { mValid.RemoveItem(index); }
    void InvalidateProps(const cFCOPropVector& which) override;
    void InvalidateAll() override { mValid.Clear(); }
    void CopyProps(const iFCOPropSet* source, const cFCOPropVector& which) override;
    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;

    // Test helpers: set a value and mark it valid; mark it undefined.
    void SetType(int32_t v) { mType.SetValue(v); mValid.AddItem(PROP_TYPE); }
    void SetSize(int64_t v) { mSize.SetValue(v); mValid.AddItem(PROP_SIZE); }
    void SetGrowing(int64_t v) { mGrowing.SetValue(v); mValid.AddItem(PROP_GROWING); }
    void SetOwner(const TSTRING& v) { mOwner.SetValue(v); mValid.AddItem(PROP_OWNER); }
    void SetUndefined(int index) { mValid.AddItem(index); mUndefined.AddItem(index); }
    cMD5Signature& Md5() { mValid.AddItem(PROP_MD5); return mMd5; }
    const cFCOPropVector& GetUndefinedVector() const { return mUndefined; }

private:
    iFCOProp* Prop(int index) const;

    cFCOPropVector mValid;
    cFCOPropVector mUndefined;
    cFCOPropInt32 mType;
    cFCOPropInt64 mSize;
    cFCOPropGrowingFile mGrowing;
    cFCOPropTSTRING mOwner;
    cMD5Signature mMd5;
    cFCOPropInt64 mMTime;
};

class cTestFCO : public iFCO {
    KV_DECLARE_TYPEDSERIALIZABLE(cTestFCO)
public:
    cTestFCO() = default; // named with the current genre
    explicit cTestFCO(const cFCOName& name, bool container = false) : mName(name), mContainer(container) {}

    void SetName(const cFCOName& name) override { mName = name; }
    cFCOName GetName() const override { return mName; }
    const iFCOPropSet* GetPropSet() const override { return &mProps; }
    iFCOPropSet* GetPropSet() override { return &mProps; }
    cTestPropSet& Props() { return mProps; }
    uint32_t GetCaps() const override;
    tRefHolder<iFCO> Clone() const override;
    void AcceptVisitor(iFCOVisitor*) override {}
    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;

    static inline int live = 0;
    cTestFCO* Counted() { ++live; mCounted = true; return this; }
    ~cTestFCO() override { if (mCounted) --live; }

    void SetContainer(bool container) { mContainer = container; }

private:
    cFCOName mName;
    cTestPropSet mProps;
    bool mContainer = false;
    bool mCounted = false;
};

// The live system of the test genre: parent text (AsString of the parent
// name) to its children's short names in listing order, and the names that
// are containers. Names absent from the map and from every listing do not
// exist.
struct cTestTree {
    std::map<TSTRING, std::vector<TSTRING>> children;
    std::vector<TSTRING> unreadable; // full names whose type cannot be read
    bool Exists(const cFCOName& name) const;
    bool IsContainer(const cFCOName& name) const;
};

class cTestDataSourceIter : public cFCODataSourceIterImpl {
public:
    explicit cTestDataSourceIter(const cTestTree* tree) : mTree(tree) {}
    std::unique_ptr<iFCODataSourceIter> CreateCopy() const override;

protected:
    void GetChildrenNames(const TSTRING& parent, std::list<TSTRING>& names) override;
    tRefHolder<iFCO> CreateObject(const cFCOName& name, bool deferTypeInfo) override;
    bool InitializeTypeInfo(iFCO* fco) override;

private:
    const cTestTree* mTree;
};

class cTestGenre : public iKVFactory, public iFCONameInfo {
public:
    cTestGenre(bool caseSensitive, TCHAR delimiter) : mCaseSensitive(caseSensitive), mDelimiter(delimiter) {}

    std::unique_ptr<iFCOPropCalc> CreatePropCalc() override { return nullptr; }
    tRefHolder<iFCOSpec> CreateSpec(const TSTRING& name, std::unique_ptr<iFCOSpecHelper> helper) override;
    std::unique_ptr<iFCOPropDisplayer> CreatePropDisplayer() override { return nullptr; }
    tCreateFunc GetCreateFunc() override { return &CreateSerRefCountObj<cTestFCO>; }
    std::unique_ptr<iParserGenreUtil> CreateParserGenreUtil() override;
    std::unique_ptr<iFCODataSourceIter> CreateDataSourceIter() override
    {
        return std::make_unique<cTestDataSourceIter>(&tree);
    }
    const iFCONameInfo* GetNameInfo() override { return this; }
    cFCOPropVector GetLooseDirMask() override { return cFCOPropVector(); }
    iFCONameTranslator* GetNameTranslator() override;

    bool IsCaseSensitive() const override { return mCaseSensitive; }
    TCHAR GetDelimiter() const override { return mDelimiter; }

    cTestTree tree;

private:
    bool mCaseSensitive;
    TCHAR mDelimiter;
};

// The NT-like genre (0x10001, backslash, case-insensitive), the second NT
// genre (0x10002, same rule) and the file-system-like one (0x20001, slash,
// case-sensitive); registered, and their types and the object model's known
// to the serializer, on first use.
cTestGenre& NtGenre();
cTestGenre& RegGenre();
cTestGenre& FsGenre();
void RegisterTestGenres();

// Makes a genre current for a scope and puts the previous one back.
class cUseGenre {
public:
    explicit cUseGenre(int32_t id);
    ~cUseGenre();

private:
    int32_t mPrevious;
};

} // namespace kvtest
