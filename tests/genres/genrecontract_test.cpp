// What every genre promises the object model, tested once over the three
// genres: its record with the switcher, its property names and value
// objects, its objects' names and capabilities, clones and records, the
// refusal of newer stored versions, the loose directory mask and the
// factory's products.
#include "core/archive.h"
#include "core/fsservices.h"
#include "core/serializerimpl.h"
#include "fco/fcopackage.h"
#include "fco/fcoundefprop.h"
#include "fco/genreswitcher.h"
#include "fs/fsfactory.h"
#include "fs/fspackage.h"
#include "ntfs/ntfsfactory.h"
#include "ntfs/ntfspackage.h"
#include "reg/regfactory.h"
#include "reg/regpackage.h"
#include "tests/ntfs/ntfstestutil.h"
#include "tests/support/sdsupport.h"
#include "tests/support/serialtest.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>
#include <vector>

namespace {

// An object name of the genre, the object type to give it and the
// capabilities the object then answers.
struct cCapsCase {
    const TCHAR* name;
    int32_t type;
    // The exact value expected of GetCaps, so a bit too many fails as well as one too few.
    uint32_t caps;
};

// What the suite expects of a genre's record and names.
struct cGenreFacts {
    int32_t id;
    const TCHAR* shortName;
    const TCHAR* longName;
    // Compared with whether the switcher's default genre is this one; of the three genres NTFS
    // alone has it set.
    bool isDefault;
    // The answer expected of IsGenreAppropriate: false for the Unix file system, true for the
    // other two.
    bool nativeToNT;
    bool caseSensitive;
    TCHAR delimiter;
    bool nameOutOfRangeRaises; // GetPropName of an index out of range raises eInternal (else: empty)
    const TCHAR* notAPropName; // a policy name, which is no display name
    const TCHAR* setReadName;  // the text of the set's version error
};

// A genre's types, and its use: the package, the types registered, the
// genre current.
template <class Package, void (*RegisterTypes)(), class Object, class Displayer, class NameInfo, class Translator>
struct tGenre {
    using tPackage = Package;
    using tObject = Object;
    using tPropSet = std::remove_cvref_t<decltype(std::declval<Object&>().Props())>;
    using tDisplayer = Displayer;
    using tNameInfo = NameInfo;
    using tTranslator = Translator;
    // The package instance is asked for first and its result dropped: the call is there for its
    // effect, so that the genre exists before it is selected. It runs again for every test, which
    // works because repeated type registrations do nothing.
    static void Use(int32_t id)
    {
        Package::GetInstance();
        RegisterFCOTypes();
        RegisterTypes();
        cGenreSwitcher::GetInstance().SelectGenre(id);
    }
};

// ---------------------------------------------------------------------------
// The three genres as the suite sees them

struct cFSGenre : tGenre<cFSPackage, &RegisterFSTypes, cFSObject, cFSPropDisplayer, cUnixNameInfo, cFSNameTranslator> {
    static constexpr cGenreFacts FACTS{
        cGenreSwitcher::GENRE_FS, u"FS", u"Unix File System", false, false, true, u'/', true, u"size",
        u"FS Property Set Read"};

    static std::vector<const TCHAR*> Names()
    {
        // The position in this list is the property's index: "Object Type" is 0 and the ACL
        // placeholder 19. The suite takes the number of properties from the list's length, so a
        // new property needs its name here at the right place.
        return {u"Object Type", u"Device Number", u"File Device Number", u"Inode Number", u"Mode", u"Num Links",
                u"UID", u"GID", u"Size", u"Access Time", u"Modify Time", u"Change Time", u"Block Size", u"Blocks",
                u"Growing Object Size", u"CRC32", u"MD5", u"SHA", u"HAVAL", u"ACL Placeholder -- Not Implemented"};
    }
    // Indices without a value object.
    static std::vector<int> NoValue() { return {cFSPropSet::PROP_ACL}; }
    static std::vector<cCapsCase> CapsCases()
    {
        // Bit 1 goes with a directory and bit 2 with a name of more than one part. "/usr" has two
        // parts, an empty one and "usr", so as a directory it gives 1 + 2 = 3 and as a file 2.
        // "usr" has one part: 1 as a directory, 0 as a symbolic link.
        return {{u"/usr", cFileStatInfo::TY_DIR, 3},
                {u"/usr", cFileStatInfo::TY_FILE, 2},
                {u"usr", cFileStatInfo::TY_DIR, 1},
                {u"usr", cFileStatInfo::TY_SYMLINK, 0}};
    }
    static cFCOPropVector LooseDirMask()
    {
        using P = cFSPropSet;
        // The whole vector is compared with the factory's, so a property missing from the mask and
        // one too many both fail.
        return kvtest::PropsOf({P::PROP_NLINK, P::PROP_SIZE, P::PROP_ATIME, P::PROP_MTIME, P::PROP_CTIME,
                                P::PROP_BLOCKS, P::PROP_GROWING_FILE, P::PROP_CRC32, P::PROP_MD5, P::PROP_SHA,
                                P::PROP_HAVAL});
    }
    // A file with its status and two hashes, one of them undefined.
    static tRefHolder<cFSObject> Sample()
    {
        tRefHolder<cFSObject> object = AdoptRef(new cFSObject(cFCOName(u"/etc/back\\slash", &tNameInfo::GetInstance())));
        cFSPropSet& props = object->Props();
        // The inode number takes 33 bits, more than a 32-bit field can hold. Members of the status
        // that are not named here get their default values.
        const cFileStatInfo status{.dev = 0x10302, .ino = 0x123456789, .mode = 0100644, .nlink = 2, .uid = 1000,
                                   .gid = -2, .size = 1 << 20, .mtime = 1700000000, .owner = {}, .group = {},
                                   .fileType = cFileStatInfo::TY_FILE, .extra = {}};
        props.SetFromStatus(status, cFSPropSet::StatusProps());
        // Init and Finit with no data between them give the checksum of empty input, which is
        // enough for a defined value to compare.
        props.Signature(cFSPropSet::PROP_CRC32)->Init();
        props.Signature(cFSPropSet::PROP_CRC32)->Finit();
        props.SetDefined(cFSPropSet::PROP_CRC32);
        // The clone test demands at least one undefined property of each sample; in this one it is
        // SHA.
        props.SetUndefined(cFSPropSet::PROP_SHA);
        return object;
    }
    static void CheckCopy(const cFSObject& copy)
    {
        EXPECT_EQ(copy.GetName().AsString(), u"/etc/back\\slash");
        // Split at '/', the name has the parts "", "etc" and "back\slash". Were the backslash a
        // delimiter too, there would be four.
        EXPECT_EQ(copy.GetName().GetSize(), 3) << "a backslash is no separator here";
    }
};

struct cNTFSGenre : tGenre<cNTFSPackage, &RegisterNTFSTypes, cNTFSObject, cNTFSPropDisplayer, cNTFSNameInfo,
                           cNTFSNameTranslator> {
    static constexpr cGenreFacts FACTS{
        cGenreSwitcher::GENRE_NTFS, u"NTFS", u"Windows NT File System", true, true, false, u'\\', false, u"size",
        u"FS Property Set Read"};

    static std::vector<const TCHAR*> Names()
    {
        // In index order, 29 names from "Object Type" at 0 to "SACL" at 28. The hashes appear
        // twice, once for the file and once for its streams, and the names differ by the word
        // "Stream".
        return {u"Object Type",   u"Directory Flag",     u"Read Only Flag", u"Hidden Flag",  u"System Flag",
                u"Archive Flag",  u"Compressed Flag",    u"Offline Flag",   u"Temporary Flag", u"Size",
                u"MS-DOS Name",   u"SD Size",            u"SD Control",     u"SHA",          u"HAVAL",
                u"MD5",           u"CRC32",              u"Num of Alt Streams", u"Stream SHA", u"Stream HAVAL",
                u"Stream MD5",    u"Stream CRC32",       u"Access Time",    u"Write Time",   u"Create Time",
                u"Owner",         u"Group",              u"DACL",           u"SACL"};
    }
    // Empty, so the suite expects a value object at each index.
    static std::vector<int> NoValue() { return {}; }
    static std::vector<cCapsCase> CapsCases()
    {
        // A file below a directory can have a parent but no children. "C:" is a single part, so as
        // a directory it can have children but no parent.
        return {{u"C:\\dir\\file.txt", cNTFSPropSet::TYPE_FILE, iFCO::CAP_CAN_HAVE_PARENT},
                {u"C:", cNTFSPropSet::TYPE_DIRECTORY, iFCO::CAP_CAN_HAVE_CHILDREN}};
    }
    static cFCOPropVector LooseDirMask()
    {
        return kvtest::PropsOf({cNTFSPropSet::PROP_ACCESS_TIME, cNTFSPropSet::PROP_WRITE_TIME});
    }
    // A file with a value of each kind (tests/ntfs/ntfstestutil.h).
    static tRefHolder<cNTFSObject> Sample() { return kvtest::SampleNTFSObject(); }
    static void CheckCopy(cNTFSObject& copy)
    {
        EXPECT_EQ(copy.GetName().AsString(), u"C:\\dir\\file.txt");
        // The time is above 2147483647, the largest signed 32-bit number, so a copy that passed
        // through such a type would not give it back.
        EXPECT_EQ(copy.Props().Time(cNTFSPropSet::PROP_WRITE_TIME).GetValue(), 4102444800LL);
    }
};

struct cRegGenre : tGenre<cRegPackage, &RegisterRegTypes, cRegObject, cRegPropDisplayer, cRegNameInfo, cRegNameTranslator> {
    // Among the three genres this is the one whose GetPropName raises for an index out of range.
    // Like NTFS it ignores case and separates names with a backslash.
    static constexpr cGenreFacts FACTS{
        cGenreSwitcher::GENRE_NTREG, u"NTREG", u"Windows NT Registry", false, true, false, u'\\', true, u"write",
        u"Reg Property Set Read"};

    static std::vector<const TCHAR*> Names()
    {
        // In index order, 21 names from "Object Type" at 0 to "SACL" at 20.
        return {u"Object Type", u"Data Type", u"Data Length", u"CRC32", u"MD5", u"SHA", u"HAVAL", u"Class",
                u"Number of Subkeys", u"Max Subkey Name Len", u"Max Class Name Len", u"Number of Values",
                u"Max Value Name Len", u"Max Value Data Len", u"SD Size", u"SD Control", u"Owner", u"Group",
                u"Write Time", u"DACL", u"SACL"};
    }
    static std::vector<int> NoValue() { return {}; }
    static std::vector<cCapsCase> CapsCases()
    {
        using P = cRegPropSet;
        // Bit 1 goes with the key type and bit 2 with a name of more than one part, whatever the
        // type. "HKEY_USERS\a" as a key gives 1 + 2 = 3; with the invalid type it keeps just the
        // 2, and "HKEY_USERS" alone with that type gives 0.
        return {{u"HKEY_USERS", P::TYPE_KEY, 1},       {u"HKEY_USERS\\a\\+v", P::TYPE_VALUE, 2},
                {u"HKEY_USERS\\a", P::TYPE_INVALID, 2}, {u"HKEY_USERS", P::TYPE_INVALID, 0},
                {u"HKEY_USERS\\a", P::TYPE_KEY, 3}};
    }
    static cFCOPropVector LooseDirMask()
    {
        using P = cRegPropSet;
        // These are the counts, the maximum lengths and the write time of a key. The maximum class
        // name length is not among them.
        return kvtest::PropsOf({P::PROP_NUM_SUBKEYS, P::PROP_MAX_SUBKEY_NAME, P::PROP_NUM_VALUES,
                                P::PROP_MAX_VALUE_NAME, P::PROP_MAX_VALUE_DATA, P::PROP_WRITE_TIME});
    }
    // A key with a count, a write time and an owner; MD5 undefined.
    static tRefHolder<cRegObject> Sample()
    {
        using P = cRegPropSet;
        tRefHolder<cRegObject> key =
            AdoptRef(new cRegObject(cFCOName(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\A%@B", &tNameInfo::GetInstance())));
        P& p = key->Props();
        p.ObjectType().SetValue(P::TYPE_KEY);
        // Here and below, each value set is followed by SetDefined for its index. The clone test
        // compares values only for indices in the valid vector, so a value left unmarked would go
        // unchecked.
        p.SetDefined(P::PROP_OBJECT_TYPE);
        p.Int32(P::PROP_NUM_SUBKEYS).SetValue(3);
        p.SetDefined(P::PROP_NUM_SUBKEYS);
        p.WriteTime().SetValue(1234567890);
        p.SetDefined(P::PROP_WRITE_TIME);
        p.SetUndefined(P::PROP_MD5);
        std::vector<BYTE> sid = kvtest::TestSid(u"S-1-5-32-544");
        // The owner is given as binary SID bytes, and CheckCopy asks for it as text, so the bytes
        // have to survive cloning and storing for the same string to come out.
        p.Owner().SetSid(sid.data());
        p.SetDefined(P::PROP_OWNER);
        return key;
    }
    static void CheckCopy(cRegObject& copy)
    {
        EXPECT_EQ(copy.GetName().AsString(), u"HKEY_LOCAL_MACHINE\\SOFTWARE\\A%@B");
        EXPECT_EQ(copy.Props().Owner().AsString(), u"S-1-5-32-544");
    }
};

template <class Genre>
class GenreContract : public testing::Test {
protected:
    // Runs before every test. The current genre is shared by the whole process, and the suite runs
    // for three genres in one program, so each test has to select its own again.
    void SetUp() override { Genre::Use(Genre::FACTS.id); }

    static tRefHolder<typename Genre::tObject> Blank() { return AdoptRef(new typename Genre::tObject); }
    // The name info is passed explicitly, so the text is split and compared by the rules of the
    // genre under test.
    static cFCOName Name(const TCHAR* text) { return cFCOName(text, &Genre::tNameInfo::GetInstance()); }
    // Taken from the package and not from the switcher, which lets the first test compare the two.
    static iKVFactory& Factory() { return Genre::tPackage::GetInstance().GetFactory(); }
};

using tGenres = testing::Types<cFSGenre, cNTFSGenre, cRegGenre>;
// Each test below is run once per genre, with TypeParam standing for the genre's struct.
TYPED_TEST_SUITE(GenreContract, tGenres);

TYPED_TEST(GenreContract, RegistersWithTheSwitcher)
{
    cGenreSwitcher& switcher = cGenreSwitcher::GetInstance();
    EXPECT_TRUE(switcher.IsGenreRegistered(TypeParam::FACTS.id));
    // The TSTRING makes this a comparison of text; two character pointers would be compared by
    // address.
    EXPECT_EQ(TSTRING(switcher.GenreToString(TypeParam::FACTS.id, true)), TypeParam::FACTS.longName);
    EXPECT_EQ(TSTRING(switcher.GenreToString(TypeParam::FACTS.id, false)), TypeParam::FACTS.shortName);
    // Comparing the two truth values checks both directions: NTFS must be the default, and the
    // other two must not be.
    EXPECT_EQ(switcher.GetDefaultGenre() == TypeParam::FACTS.id, TypeParam::FACTS.isDefault);
    EXPECT_EQ(cGenreSwitcher::IsGenreAppropriate(TypeParam::FACTS.id), TypeParam::FACTS.nativeToNT);
    EXPECT_EQ(switcher.GetFactoryForGenre(TypeParam::FACTS.id), &this->Factory());
    EXPECT_EQ(iKVFactory::GetInstance(), &this->Factory()) << "the genre selected is current";
}

TYPED_TEST(GenreContract, PropertyNamesIndicesAndValueObjects)
{
    using tPropSet = typename TypeParam::tPropSet;
    // The set is fresh, with nothing defined, yet names, indices and value objects are there to be
    // asked for.
    const tPropSet set;
    const std::vector<const TCHAR*> names = TypeParam::Names();
    const int count = static_cast<int>(names.size());
    EXPECT_EQ(set.GetNumProps(), count);
    EXPECT_EQ(tPropSet::PROP_COUNT, count);
    EXPECT_TRUE(set.GetValidVector().IsEmpty());
    EXPECT_EQ(tPropSet::Rows().size(), static_cast<size_t>(count));
    // The table's rows have to stand in index order, besides being as many as the properties.
    EXPECT_TRUE(RowsInIndexOrder(tPropSet::Rows()));
    const std::vector<int> noValue = TypeParam::NoValue();
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(set.GetPropName(i), names[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(set.GetPropIndex(names[static_cast<size_t>(i)]), i) << i;
        // For the Unix file system the ACL index has a name but must give a null value object; at
        // the other indices a null fails.
        const bool hasValue = std::find(noValue.begin(), noValue.end(), i) == noValue.end();
        EXPECT_EQ(set.GetPropAt(i) != nullptr, hasValue) << i;
    }
    // For the file system genres "size" is asked for, where the display name is "Size"; for the
    // registry it is "write", where the display name is "Write Time".
    EXPECT_EQ(set.GetPropIndex(TypeParam::FACTS.notAPropName), -1) << "display names are matched exactly";
    EXPECT_EQ(set.GetPropIndex(nullptr), -1);
    // The first index past the end and the one before the start: for NTFS these are 29 and -1.
    EXPECT_EQ(set.GetPropAt(count), nullptr);
    EXPECT_EQ(set.GetPropAt(-1), nullptr);
    for (int outside : {count, -1}) {
        if (TypeParam::FACTS.nameOutOfRangeRaises)
            EXPECT_THROW(set.GetPropName(outside), eInternal) << outside;
        else
            EXPECT_EQ(set.GetPropName(outside), u"") << outside;
    }
}

TYPED_TEST(GenreContract, BlankObjectsNamesAndCapabilities)
{
    // GetCreateFunc returns a function and the second pair of parentheses calls it. The holder
    // adopts the new object, and the cast leaves it to the next checks to find out its real type.
    const tRefHolder<iFCO> made = RefCast<iFCO>(AdoptRef(this->Factory().GetCreateFunc()()));
    ASSERT_NE(made.Get(), nullptr);
    EXPECT_NE(dynamic_cast<typename TypeParam::tObject*>(made.Get()), nullptr);
    // An object from the factory and one constructed directly must look the same while blank.
    for (const tRefHolder<iFCO>& blank : {made, tRefHolder<iFCO>(this->Blank())}) {
        const cFCOName name = blank->GetName();
        EXPECT_EQ(name.GetSize(), 1);
        EXPECT_EQ(TSTRING(name.GetShortName()), u"undefined");
        // A name of a single part is printed with the delimiter behind it: "undefined/" for the
        // Unix file system, "undefined\" for the other two.
        EXPECT_EQ(name.AsString(), TSTRING(u"undefined") + TypeParam::FACTS.delimiter);
        EXPECT_EQ(name.GetDelimiter(), TypeParam::FACTS.delimiter);
        EXPECT_EQ(name.IsCaseSensitive(), TypeParam::FACTS.caseSensitive);
        EXPECT_TRUE(blank->GetPropSet()->GetValidVector().IsEmpty());
    }
    EXPECT_TRUE(this->Blank()->Props().GetUndefinedVector().IsEmpty());

    for (const cCapsCase& c : TypeParam::CapsCases()) {
        const tRefHolder<typename TypeParam::tObject> object = AdoptRef(new typename TypeParam::tObject(this->Name(c.name)));
        // The type is set and marked defined before GetCaps is asked, because the expected
        // capabilities depend on it. Each case has an object of its own, so nothing carries over
        // from the case before.
        object->Props().ObjectType().SetValue(c.type);
        object->Props().SetDefined(TypeParam::tPropSet::PROP_OBJECT_TYPE);
        EXPECT_EQ(object->GetCaps(), c.caps) << kvtest::Narrow(c.name) << " of type " << c.type;
    }
}

TYPED_TEST(GenreContract, ClonesAndRecordsKeepNameVectorsAndValues)
{
    const auto sample = TypeParam::Sample();
    const tRefHolder<typename TypeParam::tObject> clone = RefCast<typename TypeParam::tObject>(sample->Clone());
    // The sample is written together with its type and read back, so the object is created from
    // what the stream says.
    const tRefHolder<typename TypeParam::tObject> back =
        kvtest::ReadTypedRef<typename TypeParam::tObject>(kvtest::WriteTyped(sample.Get()));
    ASSERT_NE(clone.Get(), nullptr);
    ASSERT_NE(back.Get(), nullptr) << "another type came back";
    const cFCOPropVector valid = sample->Props().GetValidVector();
    const cFCOPropVector undefined = sample->Props().GetUndefinedVector();
    // Without an undefined property in the sample, the branch for them in the loop below would
    // never be tried.
    EXPECT_FALSE(undefined.IsEmpty()) << "the sample holds an undefined property";
    for (typename TypeParam::tObject* copy : {clone.Get(), back.Get()}) {
        EXPECT_EQ(copy->GetName().GetRelationship(sample->GetName()), cFCOName::REL_EQUAL);
        // The vectors are compared before the values, so a property lost on the way fails here and
        // not in the loop, which goes by the sample's own vectors.
        EXPECT_EQ(copy->Props().GetValidVector(), valid);
        EXPECT_EQ(copy->Props().GetUndefinedVector(), undefined);
        for (int i = 0; i < TypeParam::tPropSet::PROP_COUNT; ++i) {
            if (!valid.ContainsItem(i))
                continue;
            // An undefined property has no value to compare, so the copy is asked whether it is
            // undefined too. The others are compared by the property's own Compare, which must
            // answer CMP_TRUE.
            if (undefined.ContainsItem(i))
                EXPECT_TRUE(copy->Props().GetPropAt(i)->IsUndefined()) << i;
            else
                EXPECT_EQ(copy->Props().GetPropAt(i)->Compare(sample->Props().GetPropAt(i), iFCOProp::OP_EQ),
                          iFCOProp::CMP_TRUE)
                    << i;
        }
        TypeParam::CheckCopy(*copy);
    }
    // The streams are compared byte for byte, which also catches a difference that Compare passes
    // over.
    EXPECT_EQ(kvtest::WriteTyped(clone.Get()), kvtest::WriteTyped(sample.Get()));
}

TYPED_TEST(GenreContract, NewerStoredVersionsAreRefused)
{
    // The archive stays empty, so the refusal has to come from the version number alone, before
    // any stored field is read.
    cMemoryArchive archive;
    cSerializerImpl serializer(&archive, cSerializerImpl::S_READ);
    serializer.Begin();
    typename TypeParam::tPropSet set;
    typename TypeParam::tDisplayer displayer;
    const tRefHolder<typename TypeParam::tObject> object = this->Blank();
    KV_EXPECT_ERROR(set.Read(&serializer, 2), eSerializerVersionMismatch, TypeParam::FACTS.setReadName);
    // The objects of all three genres give this same text, the registry's included.
    KV_EXPECT_ERROR(object->Read(&serializer, 2), eSerializerVersionMismatch, u"File System Object");
    KV_EXPECT_ERROR(displayer.Read(&serializer, 2), eSerializerVersionMismatch, u"Property Displayer Read");
}

TYPED_TEST(GenreContract, LooseDirectoryMask)
{
    const cFCOPropVector mask = this->Factory().GetLooseDirMask();
    EXPECT_EQ(mask, TypeParam::LooseDirMask());
    // This is the vector's width and not the number of properties in it: the NTFS mask holds two,
    // and its size is 32 all the same.
    EXPECT_EQ(mask.GetSize(), 32);
}

TYPED_TEST(GenreContract, FactoryProducts)
{
    iKVFactory& factory = this->Factory();
    // Compared by address: the factory must hand out the shared instance, not an equal one.
    EXPECT_EQ(factory.GetNameInfo(), &TypeParam::tNameInfo::GetInstance());
    EXPECT_EQ(factory.GetNameInfo()->GetDelimiter(), TypeParam::FACTS.delimiter);
    EXPECT_EQ(factory.GetNameInfo()->IsCaseSensitive(), TypeParam::FACTS.caseSensitive);
    EXPECT_EQ(factory.GetNameTranslator(), &TypeParam::tTranslator::GetInstance());
    const std::unique_ptr<iFCOPropCalc> calc = factory.CreatePropCalc();
    ASSERT_NE(calc, nullptr);
    // A new calculator starts in the mode PROP_LEAVE, and code that wants another has to set it.
    EXPECT_EQ(calc->GetExistingPropsMode(), iFCOPropCalc::PROP_LEAVE);
    const std::unique_ptr<iFCOPropDisplayer> displayer = factory.CreatePropDisplayer();
    EXPECT_NE(dynamic_cast<typename TypeParam::tDisplayer*>(displayer.get()), nullptr);
    const std::unique_ptr<iFCODataSourceIter> iter = factory.CreateDataSourceIter();
    ASSERT_NE(iter, nullptr);
    // The iterator has to agree with the genre's name info on case, or walking and comparing names
    // would follow different rules.
    EXPECT_EQ(iter->IsCaseSensitive(), TypeParam::FACTS.caseSensitive);
    EXPECT_NE(factory.CreateParserGenreUtil(), nullptr);
    const tRefHolder<iFCOSpec> spec = factory.CreateSpec(u"rule", nullptr);
    ASSERT_NE(spec.Get(), nullptr);
    EXPECT_EQ(spec->GetName(), u"rule");
}

} // namespace
