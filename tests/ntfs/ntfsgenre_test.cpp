// Registration, objects, the property set, names, the policy helper and the
// displayer of the NTFS genre.
#include "core/archive.h"
#include "core/serializerimpl.h"
#include "fco/fcoundefprop.h"
#include "fco/genreswitcher.h"
#include "ntfs/ntfsfactory.h"
#include "ntfs/ntfsnames.h"
#include "ntfs/ntfspackage.h"
#include "ntfs/ntfsparserutil.h"
#include "ntfs/ntfspropdisplayer.h"
#include "tests/ntfs/ntfstestutil.h"
#include "tests/support/serialtest.h"
#include "tests/support/testsupport.h"

#include <cstring>
#include <memory>

using namespace kvtest;

namespace {

// An object with a few values of each kind set.
tRefHolder<cNTFSObject> SampleObject()
{
    UseNtfs();
    tRefHolder<cNTFSObject> fco = AdoptRef(new cNTFSObject(cFCOName(u"C:\\dir\\file.txt")));
    cNTFSPropSet& p = fco->Props();
    p.ObjectType().SetValue(cNTFSPropSet::TYPE_FILE);
    p.SetDefined(cNTFSPropSet::PROP_OBJECT_TYPE);
    p.Flag(cNTFSPropSet::PROP_HIDDEN).SetValue(1);
    p.SetDefined(cNTFSPropSet::PROP_HIDDEN);
    p.Size().SetValue(1234567);
    p.SetDefined(cNTFSPropSet::PROP_SIZE);
    p.MsDosName().SetValue(u"FILE~1.TXT");
    p.SetDefined(cNTFSPropSet::PROP_MSDOS_NAME);
    p.SdControl().SetValue(0x8004);
    p.SetDefined(cNTFSPropSet::PROP_SD_CONTROL);
    p.Time(cNTFSPropSet::PROP_WRITE_TIME).SetValue(4102444800LL); // 2100-01-01, past 32 bits
    p.SetDefined(cNTFSPropSet::PROP_WRITE_TIME);
    PSID sid = nullptr;
    ConvertStringSidToSidW(u"S-1-5-32-544", &sid);
    p.Owner().SetSid(sid);
    p.SetDefined(cNTFSPropSet::PROP_OWNER);
    std::vector<BYTE> acl(8 + 8 + GetLengthSid(sid));
    acl[0] = ACL_REVISION;
    acl[2] = static_cast<BYTE>(acl.size());
    acl[4] = 1;
    acl[8 + 2] = static_cast<BYTE>(8 + GetLengthSid(sid));
    acl[8 + 4] = 0xFF;
    std::memcpy(&acl[16], sid, GetLengthSid(sid));
    p.Dacl().SetFromACL(reinterpret_cast<PACL>(acl.data()));
    p.SetDefined(cNTFSPropSet::PROP_DACL);
    LocalFree(sid);
    iSignature* md5 = p.Signature(cNTFSPropSet::PROP_MD5);
    md5->Init();
    md5->Update(reinterpret_cast<const uint8_t*>("abc"), 3);
    md5->Finit();
    p.SetDefined(cNTFSPropSet::PROP_MD5);
    p.SetUndefined(cNTFSPropSet::PROP_SHA);
    return fco;
}

} // namespace

TEST(NtfsGenre, RegistersAsTheDefaultGenre)
{
    UseNtfs();
    cGenreSwitcher& switcher = cGenreSwitcher::GetInstance();
    EXPECT_EQ(switcher.GetDefaultGenre(), cGenreSwitcher::GENRE_NTFS);
    EXPECT_EQ(TSTRING(switcher.GenreToString(cGenreSwitcher::GENRE_NTFS, true)), u"Windows NT File System");
    EXPECT_EQ(TSTRING(switcher.GenreToString(cGenreSwitcher::GENRE_NTFS)), u"NTFS");
    EXPECT_EQ(NTFSString(68).substr(0, 10), u"+ &archive");
    iKVFactory* factory = iKVFactory::GetInstance();
    ASSERT_NE(factory, nullptr);
    cFCOPropVector loose = factory->GetLooseDirMask();
    EXPECT_EQ(loose.GetSize(), 32);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(loose.ContainsItem(i), i == 22 || i == 23) << i;
    EXPECT_FALSE(factory->GetNameInfo()->IsCaseSensitive());
    EXPECT_EQ(factory->GetNameInfo()->GetDelimiter(), u'\\');
    const tRefHolder<cNTFSObject> fco = RefCast<cNTFSObject>(AdoptRef(factory->GetCreateFunc()()));
    ASSERT_NE(fco.Get(), nullptr);
    EXPECT_EQ(TSTRING(fco->GetName().GetShortName()), u"undefined");
    EXPECT_EQ(fco->GetName().GetSize(), 1);
    EXPECT_TRUE(fco->GetPropSet()->GetValidVector().IsEmpty());
}

TEST(NtfsGenre, ObjectCapsCloneAndRecord)
{
    tRefHolder<cNTFSObject> fco = SampleObject();
    EXPECT_EQ(fco->GetCaps(), uint32_t(iFCO::CAP_CAN_HAVE_PARENT));
    tRefHolder<cNTFSObject> root = AdoptRef(new cNTFSObject(cFCOName(u"C:")));
    root->Props().ObjectType().SetValue(cNTFSPropSet::TYPE_DIRECTORY);
    root->Props().SetDefined(cNTFSPropSet::PROP_OBJECT_TYPE);
    EXPECT_EQ(root->GetCaps(), uint32_t(iFCO::CAP_CAN_HAVE_CHILDREN));

    tRefHolder<cNTFSObject> clone = RefCast<cNTFSObject>(fco->Clone());
    tRefHolder<cNTFSObject> back = ReadTypedRef<cNTFSObject>(WriteTyped(fco.Get()));
    ASSERT_NE(back.Get(), nullptr) << "another type came back";
    for (cNTFSObject* other : {clone.Get(), back.Get()}) {
        EXPECT_EQ(other->GetName().AsString(), u"C:\\dir\\file.txt");
        EXPECT_EQ(other->Props().GetValidVector(), fco->Props().GetValidVector());
        EXPECT_EQ(other->Props().GetUndefinedVector(), fco->Props().GetUndefinedVector());
        cFCOPropVector valid = fco->Props().GetValidVector();
        for (int i = 0; i < cNTFSPropSet::PROP_COUNT; ++i) {
            if (valid.ContainsItem(i) && i != cNTFSPropSet::PROP_SHA) {
                EXPECT_EQ(other->GetPropSet()->GetPropAt(i)->Compare(fco->GetPropSet()->GetPropAt(i), iFCOProp::OP_EQ),
                          iFCOProp::CMP_TRUE)
                    << i;
            }
        }
        EXPECT_TRUE(other->GetPropSet()->GetPropAt(cNTFSPropSet::PROP_SHA)->IsUndefined());
    }
    EXPECT_EQ(back->Props().Time(cNTFSPropSet::PROP_WRITE_TIME).GetValue(), 4102444800LL);
}

TEST(NtfsGenre, PropertySetNamesAndUndefinedValues)
{
    UseNtfs();
    cNTFSPropSet set;
    EXPECT_EQ(set.GetNumProps(), 29);
    EXPECT_TRUE(set.GetValidVector().IsEmpty());
    EXPECT_EQ(set.GetPropIndex(u"Size"), 9);
    EXPECT_EQ(set.GetPropIndex(u"size"), -1);
    EXPECT_EQ(set.GetPropIndex(u"Object Type"), 0);
    EXPECT_EQ(set.GetPropName(22), u"Access Time");
    EXPECT_EQ(set.GetPropName(10), u"MS-DOS Name");
    EXPECT_EQ(set.GetPropName(28), u"SACL");
    EXPECT_EQ(set.GetPropAt(29), nullptr);
    EXPECT_EQ(set.GetPropAt(-1), nullptr);
    for (int i = 0; i < 29; ++i)
        EXPECT_NE(set.GetPropAt(i), nullptr) << i;

    struct {
        int32_t type;
        const TCHAR* text;
    } types[] = {{1, u"File"}, {2, u"Directory"}, {0, u"Invalid"}, {7, u"Invalid"}};
    for (auto t : types) {
        set.ObjectType().SetValue(t.type);
        EXPECT_EQ(set.GetPropAt(0)->AsString(), t.text);
    }

    tRefHolder<cNTFSObject> source = SampleObject();
    cNTFSPropSet target;
    target.SetUndefined(cNTFSPropSet::PROP_MD5);
    cFCOPropVector which(32);
    which.AddItem(cNTFSPropSet::PROP_MD5);
    which.AddItem(cNTFSPropSet::PROP_SHA);
    target.CopyProps(&source->Props(), which);
    EXPECT_EQ(target.GetPropAt(cNTFSPropSet::PROP_MD5)->AsString(), u"CQAVCYPNJPsNaWP30o4X9y");
    EXPECT_EQ(target.GetPropAt(cNTFSPropSet::PROP_SHA), cFCOUndefinedProp::GetInstance());
    target.InvalidateProps(which);
    EXPECT_TRUE(target.GetValidVector().IsEmpty());

    // An undefined property has no value in the record.
    cNTFSPropSet a, b;
    a.SetUndefined(cNTFSPropSet::PROP_SHA);
    b.SetDefined(cNTFSPropSet::PROP_SHA);
    cMemoryArchive ma, mb;
    cSerializerImpl sa(&ma, cSerializerImpl::S_WRITE), sb(&mb, cSerializerImpl::S_WRITE);
    a.Write(&sa);
    b.Write(&sb);
    EXPECT_EQ(mb.GetLength() - ma.GetLength(), 20) << "the SHA value: five words";
}

TEST(NtfsGenre, StoredVersionsAboveOneAreRefused)
{
    UseNtfs();
    cMemoryArchive archive;
    cSerializerImpl serializer(&archive, cSerializerImpl::S_READ);
    cNTFSPropSet set;
    EXPECT_THROW(set.Read(&serializer, 2), eSerializerVersionMismatch);
    tRefHolder<cNTFSObject> fco = AdoptRef(new cNTFSObject);
    EXPECT_THROW(fco->Read(&serializer, 2), eSerializerVersionMismatch);
    cNTFSPropDisplayer displayer;
    EXPECT_THROW(displayer.Read(&serializer, 2), eSerializerVersionMismatch);
}

TEST(NtfsGenre, NamesForCallsPeopleAndBack)
{
    UseNtfs();
    const cNTFSNameTranslator& t = cNTFSNameTranslator::GetInstance();
    EXPECT_EQ(t.ToStringAPI(cFCOName(u"C:")), u"C:\\") << "a drive root keeps its backslash";
    cFCOName odd(u"C:\\dir\\tab\there \"q\"");
    TSTRING quoted = t.ToStringDisplay(odd, true);
    EXPECT_EQ(quoted.front(), u'"');
    cFCOName back;
    ASSERT_TRUE(t.DisplayStringToFCOName(quoted, back));
    EXPECT_EQ(back.AsString(), odd.AsString());
    EXPECT_EQ(back.GetSize(), 3);
    EXPECT_EQ(t.ToStringDisplay(odd).find(u'\t'), TSTRING::npos) << "whitespace escaped for display";
    cFCOName unchanged(u"C:\\keep");
    EXPECT_FALSE(t.DisplayStringToFCOName(u"C:\\no quotes", unchanged));
    EXPECT_FALSE(t.DisplayStringToFCOName(u"\"", unchanged));
    EXPECT_EQ(unchanged.AsString(), u"C:\\keep");
}

TEST(NtfsGenre, PolicyNamesVariablesAndPaths)
{
    UseNtfs();
    cNTFSParserUtil util;
    struct {
        const TCHAR* name;
        int index;
    } names[] = {{u"archive", 5}, {u"readonly", 2}, {u"directory", 1}, {u"create", 24}, {u"msdosname", 10},
                 {u"sha", 13}, {u"crc32", 16}, {u"strm_count", 17}, {u"strm_crc32", 21}, {u"sacl", 28}};
    for (auto n : names) {
        int index = -1;
        EXPECT_TRUE(util.MapStringToProp(n.name, index)) << Narrow(n.name);
        EXPECT_EQ(index, n.index) << Narrow(n.name);
    }
    int index = -1;
    EXPECT_FALSE(util.MapStringToProp(u"SHA", index));
    EXPECT_FALSE(util.MapStringToProp(u"Size", index));

    struct {
        const TCHAR* path;
        bool absolute;
    } paths[] = {{u"C:", true}, {u"c:\\x", true}, {u"1:\\x", false}, {u"\\\\server\\share", true},
                 {u"//abc", false}, {u"\\\\abcd", false}, {u"dir\\file", false}, {u"", false}};
    for (auto p : paths)
        EXPECT_EQ(util.IsAbsolutePath(p.path), p.absolute) << Narrow(p.path);

    cFCOName name;
    util.MakeFCOName({u"D:", u"/Program Files"}, name);
    EXPECT_EQ(name.GetSize(), 2);
    EXPECT_EQ(name.AsString(), u"D:\\Program Files");

    TSTRING var, value;
    ASSERT_TRUE(util.GetPredefinedVariable(0, var, value));
    EXPECT_EQ(var, u"IgnoreAll");
    EXPECT_EQ(value.substr(0, 11), u"- &archive ");
    ASSERT_TRUE(util.GetPredefinedVariable(3, var, value));
    EXPECT_EQ(var, u"Dynamic");
    EXPECT_FALSE(util.GetPredefinedVariable(4, var, value));
    EXPECT_FALSE(util.UsesPropLetters());
    cFCOPropVector v(32);
    util.AddTypeProp(v);
    EXPECT_TRUE(v.ContainsItem(0));
}

TEST(NtfsGenre, DisplayerTextsAndDetails)
{
    UseNtfs(); // the packages set the program's locale when they are made
    KV_USE_LOCALE(locale, "en_US.UTF-8");
    tRefHolder<cNTFSObject> fco = SampleObject();
    cNTFSPropDisplayer d;
    EXPECT_EQ(d.FormatProp(fco.Get(), cNTFSPropSet::PROP_SIZE, 0, 0), u"1,234,567");
    EXPECT_EQ(d.FormatProp(fco.Get(), cNTFSPropSet::PROP_SD_CONTROL, 0, 0), u"8004");
    EXPECT_EQ(d.FormatProp(fco.Get(), cNTFSPropSet::PROP_OWNER, 0, 0), u"BUILTIN\\Administrators\n(S-1-5-32-544)");
    EXPECT_EQ(d.FormatProp(fco.Get(), cNTFSPropSet::PROP_OWNER, 2, 0), u"BUILTIN\\Administrators\n  (S-1-5-32-544)");
    EXPECT_EQ(d.FormatProp(fco.Get(), cNTFSPropSet::PROP_SHA, 0, 0), u"n/a");
    EXPECT_EQ(d.FormatProp(fco.Get(), cNTFSPropSet::PROP_HIDDEN, 0, 0), u"1") << "not converted: the value's text";
    EXPECT_EQ(d.FormatProp(fco.Get(), cNTFSPropSet::PROP_DACL, 0, 0).substr(0, 37),
              u"Revision 2, Size: 32, Number of ACEs:");
    EXPECT_TRUE(d.IsMultiLineProp(22));
    EXPECT_TRUE(d.IsMultiLineProp(28));
    EXPECT_FALSE(d.IsMultiLineProp(9));

    TSTRING details = d.GetDetails(fco.Get());
    EXPECT_EQ(details.substr(0, 32), u" BUILTIN\\Administrators         ");
    EXPECT_EQ(details.substr(32, 13), u" 1,234,567   ");
    tRefHolder<cNTFSObject> empty = AdoptRef(new cNTFSObject(cFCOName(u"C:\\x")));
    EXPECT_EQ(d.GetDetails(empty.Get()), u" XXXXXXXXX" + TSTRING(22, u' ') + u" XXX" + TSTRING(9, u' ')
                                             + u" XXXXXXXXXXXXXXXXX" + TSTRING(9, u' '));
    TSTRING header = d.GetDetailsHeader(4);
    size_t line = header.find(u'\n');
    EXPECT_EQ(header.substr(0, line), u" Owner" + TSTRING(26, u' ') + u" Size" + TSTRING(8, u' ') + u" Write Time"
                                          + TSTRING(16, u' '));
    EXPECT_EQ(header.substr(line + 1, 10), u"     -----");

    cNTFSPropDisplayer other;
    cFCOPropVector extra = other.GetPropsConverted();
    extra.AddItem(5);
    struct cWith5 : cNTFSPropDisplayer {
        explicit cWith5(const cFCOPropVector& v) { mV = v; }
        const cFCOPropVector& GetPropsConverted() const override { return mV; }
        cFCOPropVector mV;
    } with5(extra);
    d.Merge(&with5);
    EXPECT_EQ(d.FormatProp(fco.Get(), cNTFSPropSet::PROP_ARCHIVE, 0, 0), u"");
    d.SetLazy(true);
    std::unique_ptr<cNTFSPropDisplayer> back = ReadTypedPlain<cNTFSPropDisplayer>(WriteTyped(&d));
    ASSERT_NE(back, nullptr) << "another type came back";
    EXPECT_EQ(back->GetPropsConverted(), d.GetPropsConverted());
    EXPECT_TRUE(back->GetLazy());
    std::unique_ptr<iFCOPropDisplayer> clone(d.Clone());
    EXPECT_EQ(clone->GetPropsConverted(), d.GetPropsConverted());
}
