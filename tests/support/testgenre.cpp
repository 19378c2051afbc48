/*
 * Implements a small genre whose objects live in a tree held in memory. A data source iterator
 * asks the tree for child names and makes objects from them, whose property sets track which
 * values are valid and which undefined. The genre objects hand out these parts and the policy
 * helper, with the delimiter choosing between NT-like and Unix-like behaviour. RegisterTestGenres
 * must run before a genre is selected, which cUseGenre sees to.
 */
#include "tests/support/testgenre.h"
#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/serializerimpl.h"
#include "fco/fcopackage.h"
#include "fco/fconametranslator.h"
#include "fco/fcosetimpl.h"
#include "fco/fcospechelper.h"
#include "fco/fcospecattr.h"
#include "fco/fcospecimpl.h"
#include "fco/fcoundefprop.h"

#include <algorithm>

namespace kvtest {

KV_DEFINE_TYPEDSERIALIZABLE(cTestPropSet, u"cTestPropSet", 1)
KV_DEFINE_TYPEDSERIALIZABLE(cTestFCO, u"TestObject", 1)

namespace {

// The position is the property index, so the order must follow the PROP_ constants.
const TCHAR* const kPropNames[PROP_COUNT] = {u"Type", u"Size", u"Owner", u"MD5", u"MTime", u"Growing"};

// The policy language's letters and names of the properties.
struct cPolicyProp {
    const TCHAR* letter;
    const TCHAR* name;
};
// The position here is the property index too: "md5" stands at 3, which is PROP_MD5. PROP_GROWING
// has no entry, so policy text cannot name it.
const cPolicyProp kPolicyProps[] = {{u"t", u"type"}, {u"s", u"size"}, {u"o", u"owner"}, {u"m", u"md5"}, {u"M", u"mtime"}};

class cTestParserUtil : public iParserGenreUtil {
public:
    explicit cTestParserUtil(TCHAR delimiter) : mDelimiter(delimiter) {}

    // Letters differ by case: "m" gives 3 and "M" gives 4. For an unknown text index is left
    // untouched.
    bool MapStringToProp(const TSTRING& text, int& index) const override
    {
        for (int i = 0; i < static_cast<int>(std::size(kPolicyProps)); ++i)
            if (text == kPolicyProps[i].letter || text == kPolicyProps[i].name) {
                index = i;
                return true;
            }
        return false;
    }
    void AddTypeProp(cFCOPropVector& props) const override { props.AddItem(PROP_TYPE); }
    void MakeFCOName(const std::list<TSTRING>& texts, cFCOName& name) const override
    {
        TSTRING joined = JoinPolicyTexts(texts);
        // With the backslash as delimiter "C:/dir" becomes "C:\dir"; with the slash nothing
        // changes.
        for (TCHAR& c : joined)
            if (c == u'/')
                c = mDelimiter;
        name = joined;
    }
    bool GetPredefinedVariable(int index, TSTRING& name, TSTRING& value) const override
    {
        // The slash genre has no predefined variables; the others answer for the indices 0 and 1.
        if (mDelimiter != u'\\' || index < 0 || index > 1)
            return false;
        name = index == 0 ? u"SystemDrive" : u"SystemRoot";
        value = index == 0 ? u"C:" : u"C:\\WINNT";
        return true;
    }
    bool IsAbsolutePath(const TSTRING& path) const override
    {
        if (mDelimiter == u'/')
            return !path.empty() && path[0] == u'/';
        // A drive letter and a colon are enough, so "C:" and "C:\dir" pass, while "C" and "1:" do
        // not.
        return path.size() >= 2 && path[1] == u':'
            && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
    }
    bool UsesPropLetters() const override { return mDelimiter == u'/'; }

private:
    TCHAR mDelimiter;
};

// The raw, API and display forms are all the name's own text. Quoting just adds the outer quotes
// and escapes nothing inside.
class cTestTranslator : public iFCONameTranslator {
public:
    TSTRING ToStringRaw(const cFCOName& name) const override { return name.AsString(); }
    TSTRING ToStringAPI(const cFCOName& name) const override { return name.AsString(); }
    TSTRING ToStringDisplay(const cFCOName& name, bool quote) const override
    {
        return quote ? u"\"" + name.AsString() + u"\"" : name.AsString();
    }
    bool DisplayStringToFCOName(const TSTRING& text, cFCOName& name) const override
    {
        name = text;
        return true;
    }
};

// It holds no state, so one instance serves all the test genres.
cTestTranslator gTranslator;

} // namespace

// ---------------------------------------------------------------------------
// Property set

cTestPropSet::cTestPropSet(const cTestPropSet& other) : iFCOPropSet() { *this = other; }

cTestPropSet& cTestPropSet::operator=(const cTestPropSet& other)
{
    mValid = other.mValid;
    mUndefined = other.mUndefined;
    // Values are copied whether valid or not; the two vectors copied above say which of them
    // count.
    for (int i = 0; i < PROP_COUNT; ++i)
        Prop(i)->Copy(other.Prop(i));
    return *this;
}

// Serves const and non-const callers from one switch, hence the cast. An index outside the enum
// gives null.
iFCOProp* cTestPropSet::Prop(int index) const
{
    auto* self = const_cast<cTestPropSet*>(this);
    switch (index) {
    case PROP_TYPE: return &self->mType;
    case PROP_SIZE: return &self->mSize;
    case PROP_GROWING: return &self->mGrowing;
    case PROP_OWNER: return &self->mOwner;
    case PROP_MD5: return &self->mMd5;
    case PROP_MTIME: return &self->mMTime;
    default: return nullptr;
    }
}

int cTestPropSet::GetPropIndex(const TCHAR* name) const
{
    for (int i = 0; i < PROP_COUNT; ++i)
        if (TSTRINGVIEW(kPropNames[i]) == name)
            return i;
    return -1;
}

TSTRING cTestPropSet::GetPropName(int index) const
{
    return index >= 0 && index < PROP_COUNT ? kPropNames[index] : TSTRING();
}

// The undefined mark wins over a stored value: callers then get the shared undefined property
// instead of the member.
const iFCOProp* cTestPropSet::GetPropAt(int index) const
{
    if (mUndefined.ContainsItem(index))
        return cFCOUndefinedProp::GetInstance();
    return Prop(index);
}

iFCOProp* cTestPropSet::GetPropAt(int index)
{
    if (mUndefined.ContainsItem(index))
        return cFCOUndefinedProp::GetInstance();
    return Prop(index);
}

void cTestPropSet::InvalidateProps(const cFCOPropVector& which)
{
    for (int i = 0; i < PROP_COUNT; ++i)
        if (which.ContainsItem(i))
            mValid.RemoveItem(i);
}

// The source must be a cTestPropSet, as the cast is unchecked. A property is taken when it is both
// asked for and valid in the source; the others keep their value and state here. With size and md5
// asked for and type and size valid there, just size is copied.
void cTestPropSet::CopyProps(const iFCOPropSet* source, const cFCOPropVector& which)
{
    const auto* other = static_cast<const cTestPropSet*>(source);
    for (int i = 0; i < PROP_COUNT; ++i)
        if (which.ContainsItem(i) && other->mValid.ContainsItem(i)) {
            Prop(i)->Copy(other->Prop(i));
            mValid.AddItem(i);
            // The undefined mark travels with the value, and an old mark here is cleared when the
            // source has a defined one.
            if (other->mUndefined.ContainsItem(i))
                mUndefined.AddItem(i);
            else
                mUndefined.RemoveItem(i);
        }
}

void cTestPropSet::Read(iSerializer* serializer, int32_t version)
{
    if (version > 1)
        throw eSerializerVersionMismatch(u"Test Property Set Read");
    // The vectors come first because they decide which values follow. Read and Write must apply
    // the same test in the same index order, or the stream goes out of step.
    mValid.Read(serializer, 0);
    mUndefined.Read(serializer, 0);
    mValid.KeepBelow(PROP_COUNT);
    mUndefined.KeepBelow(PROP_COUNT);
    for (int i = 0; i < PROP_COUNT; ++i)
        if (mValid.ContainsItem(i) && !mUndefined.ContainsItem(i))
            Prop(i)->Read(serializer, 0);
}

void cTestPropSet::Write(iSerializer* serializer) const
{
    mValid.Write(serializer);
    mUndefined.Write(serializer);
    // An undefined property has no value in the stream. With type and size valid and size
    // undefined, the two vectors are followed by the type alone.
    for (int i = 0; i < PROP_COUNT; ++i)
        if (mValid.ContainsItem(i) && !mUndefined.ContainsItem(i))
            Prop(i)->Write(serializer);
}

// ---------------------------------------------------------------------------
// Objects

uint32_t cTestFCO::GetCaps() const
{
    uint32_t caps = mContainer ? uint32_t{CAP_CAN_HAVE_CHILDREN} : 0u;
    // A name of one part is a root and has no parent.
    if (mName.GetSize() > 1)
        caps |= CAP_CAN_HAVE_PARENT;
    return caps;
}

tRefHolder<iFCO> cTestFCO::Clone() const
{
    // The copy is not passed through Counted, so neither its creation nor its end changes the live
    // count.
    tRefHolder<cTestFCO> copy = AdoptRef(new cTestFCO(mName, mContainer));
    copy->mProps = mProps;
    return copy;
}

void cTestFCO::Read(iSerializer* serializer, int32_t version)
{
    if (version > 1)
        throw eSerializerVersionMismatch(u"Test Object Read");
    // The container flag is not in the record, so an object read back keeps the flag it had
    // before, false for a default-constructed one.
    serializer->ReadObjectInPlace(&mName);
    serializer->ReadObjectInPlace(&mProps);
}

void cTestFCO::Write(iSerializer* serializer) const
{
    serializer->WriteObjectInPlace(&mName);
    serializer->WriteObjectInPlace(&mProps);
}

// ---------------------------------------------------------------------------
// The live tree and its iterator

bool cTestTree::Exists(const cFCOName& name) const
{
    // A root exists when it is a key of the map. A longer name exists through its parent's
    // listing, so a key of its own is not enough: "C:\dir" needs "dir" among the children of "C:".
    if (name.GetSize() == 1)
        return children.count(name.AsString()) != 0;
    cFCOName parent(name);
    const TSTRING shortName = parent.Pop();
    auto found = children.find(parent.AsString());
    return found != children.end()
        && std::find(found->second.begin(), found->second.end(), shortName) != found->second.end();
}

bool cTestTree::IsContainer(const cFCOName& name) const { return children.count(name.AsString()) != 0; }

std::unique_ptr<iFCODataSourceIter> cTestDataSourceIter::CreateCopy() const
{
    // The copy shares the tree, which must outlive both iterators, and takes over the base class
    // state.
    auto copy = std::make_unique<cTestDataSourceIter>(mTree);
    copy->CopyBaseState(*this);
    return copy;
}

void cTestDataSourceIter::GetChildrenNames(const TSTRING& parent, std::list<TSTRING>& names)
{
    // Names are appended in listing order, without sorting. An unknown parent adds nothing, just
    // as an empty container does.
    auto found = mTree->children.find(parent);
    if (found != mTree->children.end())
        names.insert(names.end(), found->second.begin(), found->second.end());
}

tRefHolder<iFCO> cTestDataSourceIter::CreateObject(const cFCOName& name, bool deferTypeInfo)
{
    // Objects made here are counted, so a test can compare cTestFCO::live before and after to find
    // one that was not released.
    tRefHolder<iFCO> fco = AdoptRef<iFCO>((new cTestFCO(name, mTree->IsContainer(name)))->Counted());
    // When the type cannot be read, the holder releases the object and the result is empty. With
    // deferTypeInfo the tree is not asked whether the name exists, so that shows up later in
    // InitializeTypeInfo.
    if (!deferTypeInfo && !InitializeTypeInfo(fco.Get()))
        return nullptr;
    return fco;
}

bool cTestDataSourceIter::InitializeTypeInfo(iFCO* fco)
{
    auto* object = static_cast<cTestFCO*>(fco);
    // A type already set is kept, so repeated calls are cheap and do not look at the tree again.
    if (object->Props().GetValidVector().ContainsItem(PROP_TYPE))
        return true;
    const cFCOName name = object->GetName();
    const TSTRING text = name.AsString();
    if (!mTree->Exists(name)
        || std::find(mTree->unreadable.begin(), mTree->unreadable.end(), text) != mTree->unreadable.end())
        return false;
    // The type is 2 for a container and 1 for anything else. Setting it also marks it valid, which
    // the test at the top relies on.
    object->Props().SetType(mTree->IsContainer(name) ? 2 : 1);
    return true;
}

// ---------------------------------------------------------------------------
// Genres

tRefHolder<iFCOSpec> cTestGenre::CreateSpec(const TSTRING& name, std::unique_ptr<iFCOSpecHelper> helper)
{
    return AdoptRef<iFCOSpec>(new cFCOSpecImpl(name, std::move(helper)));
}

std::unique_ptr<iParserGenreUtil> cTestGenre::CreateParserGenreUtil()
{
    return std::make_unique<cTestParserUtil>(mDelimiter);
}

iFCONameTranslator* cTestGenre::GetNameTranslator() { return &gTranslator; }

cTestGenre& NtGenre()
{
    // Lives until the program ends, so its tree keeps what one test put there until another
    // replaces it.
    static cTestGenre genre(false, u'\\');
    return genre;
}

cTestGenre& FsGenre()
{
    static cTestGenre genre(true, u'/');
    return genre;
}

cTestGenre& RegGenre()
{
    // A separate instance with the NT settings, so its tree is independent of the one in NtGenre.
    static cTestGenre genre(false, u'\\');
    return genre;
}

void RegisterTestGenres()
{
    // The initialiser of a local static runs once, so repeated calls register nothing twice.
    static const bool registered = [] {
        // The switcher is given pointers to these entries, so they are static and outlast this
        // function.
        static cGenreInfo nt(cGenreSwitcher::GENRE_NTFS, u"NTFS", u"Windows NT File System", &NtGenre());
        static cGenreInfo reg(cGenreSwitcher::GENRE_NTREG, u"NTREG", u"Windows NT Registry", &RegGenre());
        static cGenreInfo fs(cGenreSwitcher::GENRE_FS, u"FS", u"Unix File System", &FsGenre());
        cGenreSwitcher& switcher = cGenreSwitcher::GetInstance();
        switcher.AddGenre(&nt, true);
        switcher.AddGenre(&reg);
        switcher.AddGenre(&fs);
        RegisterFCOTypes();
        // Property sets are registered as plain objects and FCOs as shared, reference-counted
        // ones; ReadTyped can create them from a stream after this.
        RegisterTypesOnce(tPlainTypes<cTestPropSet>(), tSharedTypes<cTestFCO>());
        return true;
    }();
    (void)registered;
}

// The previous genre is read before registration, so the destructor returns to the state from
// before this object, even if registering changes the current genre.
cUseGenre::cUseGenre(int32_t id) : mPrevious(cGenreSwitcher::GetInstance().CurrentGenre())
{
    RegisterTestGenres();
    cGenreSwitcher::GetInstance().SelectGenre(id);
}

cUseGenre::~cUseGenre()
{
    // Zero means that no genre was current, and that state is restored by a reset, not by
    // selecting an id. Nested scopes must end in reverse order.
    if (mPrevious)
        cGenreSwitcher::GetInstance().SelectGenre(mPrevious);
    else
        cGenreSwitcher::GetInstance().ResetCurrentGenre();
}

} // namespace kvtest
