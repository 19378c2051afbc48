// The NTFS genre's strings, property set, names, policy helper and
// displayer (what every genre promises is tests/genres).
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

using P = cNTFSPropSet;

TEST(NtfsGenre, PackageStrings)
{
    UseNTFSGenre();
    // Only the first ten characters, the length of "+ &archive", are compared; the rest of the
    // string is left open.
    EXPECT_EQ(NTFSString(68).substr(0, 10), u"+ &archive");
}

TEST(NtfsGenre, ObjectTypeTextsCopiesAndUndefinedValues)
{
    UseNTFSGenre();
    cNTFSPropSet set;
    struct {
        int32_t type;
        const TCHAR* text;
    } types[] = {{P::TYPE_FILE, u"File"}, {P::TYPE_DIRECTORY, u"Directory"}, {P::TYPE_INVALID, u"Invalid"},
                 {7, u"Invalid"}};
    for (auto t : types) {
        set.ObjectType().SetValue(t.type);
        EXPECT_EQ(set.GetPropAt(P::PROP_OBJECT_TYPE)->AsString(), t.text);
    }

    tRefHolder<cNTFSObject> source = SampleNTFSObject();
    cNTFSPropSet target;
    // MD5 starts out undefined in the target, so the copy has to replace that state with the
    // source's value. SHA goes the other way: it is undefined in the sample object and must arrive
    // undefined.
    target.SetUndefined(P::PROP_MD5);
    cFCOPropVector which(32);
    which.AddItem(P::PROP_MD5);
    which.AddItem(P::PROP_SHA);
    target.CopyProps(&source->Props(), which);
    EXPECT_EQ(target.GetPropAt(P::PROP_MD5)->AsString(), u"CQAVCYPNJPsNaWP30o4X9y");
    // Undefined properties are handed out as one shared object, so comparing the pointers is
    // enough.
    EXPECT_EQ(target.GetPropAt(P::PROP_SHA), cFCOUndefinedProp::GetInstance());
    target.InvalidateProps(which);
    // Invalidating the two copied properties leaves nothing valid, which shows that CopyProps
    // touched no property outside the vector.
    EXPECT_TRUE(target.GetValidVector().IsEmpty());

    // An undefined property has no value in the record.
    cNTFSPropSet a, b;
    // The two sets differ only in the state of SHA, so the difference in length is the value
    // alone: 5 words of 4 bytes, 20 bytes.
    a.SetUndefined(P::PROP_SHA);
    b.SetDefined(P::PROP_SHA);
    cMemoryArchive ma, mb;
    cSerializerImpl sa(&ma, cSerializerImpl::S_WRITE), sb(&mb, cSerializerImpl::S_WRITE);
    a.Write(&sa);
    b.Write(&sb);
    EXPECT_EQ(mb.GetLength() - ma.GetLength(), 20) << "the SHA value: five words";
}

TEST(NtfsGenre, NamesForCallsPeopleAndBack)
{
    UseNTFSGenre();
    const cNTFSNameTranslator& t = cNTFSNameTranslator::GetInstance();
    EXPECT_EQ(t.ToStringAPI(cFCOName(u"C:")), u"C:\\") << "a drive root keeps its backslash";
    // The last part holds a real tab, spaces and quotation marks: "\t" is the tab, and "here"
    // follows it. The name has three parts, "C:", "dir" and the rest, and must still have three
    // after the round trip.
    cFCOName odd(u"C:\\dir\\tab\there \"q\"");
    TSTRING quoted = t.ToStringDisplay(odd, true);
    EXPECT_EQ(quoted.front(), u'"');
    cFCOName back;
    ASSERT_TRUE(t.DisplayStringToFCOName(quoted, back));
    EXPECT_EQ(back.AsString(), odd.AsString());
    EXPECT_EQ(back.GetSize(), 3);
    EXPECT_EQ(t.ToStringDisplay(odd).find(u'\t'), TSTRING::npos) << "whitespace escaped for display";
    cFCOName unchanged(u"C:\\keep");
    // A text that cannot be parsed must leave the caller's name as it was. The lone quotation mark
    // is the edge case: it is the first and the last character at once and must not pass for an
    // opening and a closing one.
    EXPECT_FALSE(t.DisplayStringToFCOName(u"C:\\no quotes", unchanged));
    EXPECT_FALSE(t.DisplayStringToFCOName(u"\"", unchanged));
    EXPECT_EQ(unchanged.AsString(), u"C:\\keep");
}

TEST(NtfsGenre, PolicyNamesVariablesAndPaths)
{
    UseNTFSGenre();
    cNTFSParserUtil util;
    struct {
        const TCHAR* name;
        int index;
    } names[] = {{u"archive", P::PROP_ARCHIVE},         {u"readonly", P::PROP_READONLY},
                 {u"directory", P::PROP_DIRECTORY},     {u"create", P::PROP_CREATE_TIME},
                 {u"msdosname", P::PROP_MSDOS_NAME},    {u"sha", P::PROP_SHA},
                 {u"crc32", P::PROP_CRC32},             {u"strm_count", P::PROP_STREAM_COUNT},
                 {u"strm_crc32", P::PROP_STREAM_CRC32}, {u"sacl", P::PROP_SACL}};
    for (auto n : names) {
        // Starting from -1 shows up a lookup that answers true without setting the index.
        int index = -1;
        EXPECT_TRUE(util.MapStringToProp(n.name, index)) << Narrow(n.name);
        EXPECT_EQ(index, n.index) << Narrow(n.name);
    }
    int index = -1;
    // Names are matched by exact case: "sha" was found above, "SHA" is not.
    EXPECT_FALSE(util.MapStringToProp(u"SHA", index));
    EXPECT_FALSE(util.MapStringToProp(u"Size", index));

    struct {
        // A letter of either case with a colon is absolute, a digit is not. Two leading
        // backslashes need a share after the server, so \\server\share passes and \\abcd does not;
        // forward slashes do not count, and the empty path must answer false.
        const TCHAR* path;
        bool absolute;
    } paths[] = {{u"C:", true}, {u"c:\\x", true}, {u"1:\\x", false}, {u"\\\\server\\share", true},
                 {u"//abc", false}, {u"\\\\abcd", false}, {u"dir\\file", false}, {u"", false}};
    for (auto p : paths)
        EXPECT_EQ(util.IsAbsolutePath(p.path), p.absolute) << Narrow(p.path);

    cFCOName name;
    // The slash in front of the second part is taken as a separator and adds no empty part: the
    // name has two parts, not three.
    util.MakeFCOName({u"D:", u"/Program Files"}, name);
    EXPECT_EQ(name.GetSize(), 2);
    EXPECT_EQ(name.AsString(), u"D:\\Program Files");

    TSTRING var, value;
    ASSERT_TRUE(util.GetPredefinedVariable(0, var, value));
    EXPECT_EQ(var, u"IgnoreAll");
    EXPECT_EQ(value.substr(0, 11), u"- &archive ");
    ASSERT_TRUE(util.GetPredefinedVariable(3, var, value));
    EXPECT_EQ(var, u"Dynamic");
    // Index 3 is the last variable, and the first index past it answers false.
    EXPECT_FALSE(util.GetPredefinedVariable(4, var, value));
    EXPECT_FALSE(util.UsesPropLetters());
    cFCOPropVector v(32);
    util.AddTypeProp(v);
    EXPECT_TRUE(v.ContainsItem(P::PROP_OBJECT_TYPE));
}

TEST(NtfsGenre, DisplayerTextsAndDetails)
{
    UseNTFSGenre(); // the packages set the program's locale when they are made
    KV_USE_LOCALE(locale, "en_US.UTF-8");
    tRefHolder<cNTFSObject> fco = SampleNTFSObject();
    cNTFSPropDisplayer d;
    // The commas come from the locale chosen above; another locale may group the digits
    // differently.
    EXPECT_EQ(d.FormatProp(fco.Get(), P::PROP_SIZE, 0, 0), u"1,234,567");
    EXPECT_EQ(d.FormatProp(fco.Get(), P::PROP_SD_CONTROL, 0, 0), u"8004");
    EXPECT_EQ(d.FormatProp(fco.Get(), P::PROP_OWNER, 0, 0), u"BUILTIN\\Administrators\n(S-1-5-32-544)");
    // The third argument indents the lines after the first: with 2 the SID moves in by two spaces,
    // while the account name stays where it was.
    EXPECT_EQ(d.FormatProp(fco.Get(), P::PROP_OWNER, 2, 0), u"BUILTIN\\Administrators\n  (S-1-5-32-544)");
    // SHA is undefined in the sample object, and an undefined value is shown as "n/a".
    EXPECT_EQ(d.FormatProp(fco.Get(), P::PROP_SHA, 0, 0), u"n/a");
    EXPECT_EQ(d.FormatProp(fco.Get(), P::PROP_HIDDEN, 0, 0), u"1") << "not converted: the value's text";
    EXPECT_EQ(d.FormatProp(fco.Get(), P::PROP_DACL, 0, 0).substr(0, 37),
              u"Revision 2, Size: 32, Number of ACEs:");
    EXPECT_TRUE(d.IsMultiLineProp(P::PROP_ACCESS_TIME));
    EXPECT_TRUE(d.IsMultiLineProp(P::PROP_SACL));
    EXPECT_FALSE(d.IsMultiLineProp(P::PROP_SIZE));

    TSTRING details = d.GetDetails(fco.Get());
    // The columns have fixed widths, a leading space included. The owner takes 32 characters: the
    // space, 22 of name and 9 of padding. The size takes the next 13.
    EXPECT_EQ(details.substr(0, 32), u" BUILTIN\\Administrators         ");
    EXPECT_EQ(details.substr(32, 13), u" 1,234,567   ");
    tRefHolder<cNTFSObject> empty = AdoptRef(new cNTFSObject(cFCOName(u"C:\\x")));
    // Values the object does not have are filled with X and padded to the same widths, 32, 13 and
    // 27, so that rows and header stay aligned.
    EXPECT_EQ(d.GetDetails(empty.Get()), u" XXXXXXXXX" + TSTRING(22, u' ') + u" XXX" + TSTRING(9, u' ')
                                             + u" XXXXXXXXXXXXXXXXX" + TSTRING(9, u' '));
    // The indent of 4 applies to the second line only. It starts with 4 spaces, the column's own
    // space and 5 dashes, as many as "Owner" has letters.
    TSTRING header = d.GetDetailsHeader(4);
    size_t line = header.find(u'\n');
    EXPECT_EQ(header.substr(0, line), u" Owner" + TSTRING(26, u' ') + u" Size" + TSTRING(8, u' ') + u" Write Time"
                                          + TSTRING(16, u' '));
    EXPECT_EQ(header.substr(line + 1, 10), u"     -----");

    cNTFSPropDisplayer other;
    cFCOPropVector extra = other.GetPropsConverted();
    extra.AddItem(P::PROP_ARCHIVE);
    // Merge has to see a converted list that differs from the displayer's own. The override
    // supplies one, the usual list with archive added, and keeps its own copy of it.
    struct cWith5 : cNTFSPropDisplayer {
        explicit cWith5(const cFCOPropVector& v) { mV = v; }
        const cFCOPropVector& GetPropsConverted() const override { return mV; }
        cFCOPropVector mV;
    } with5(extra);
    d.Merge(&with5);
    // After the merge archive counts as converted, so the value's own text is no longer used, as
    // it was for the hidden attribute above, and the result is empty.
    EXPECT_EQ(d.FormatProp(fco.Get(), P::PROP_ARCHIVE, 0, 0), u"");
    // Set before writing, so that the record has a lazy flag to bring back.
    d.SetLazy(true);
    std::unique_ptr<cNTFSPropDisplayer> back = ReadTypedPlain<cNTFSPropDisplayer>(WriteTyped(&d));
    ASSERT_NE(back, nullptr) << "another type came back";
    // The list compared includes the merged archive property, so it is the displayer's current
    // list that must survive the record, and the clone below, not the one a new displayer starts
    // with.
    EXPECT_EQ(back->GetPropsConverted(), d.GetPropsConverted());
    EXPECT_TRUE(back->GetLazy());
    std::unique_ptr<iFCOPropDisplayer> clone(d.Clone());
    EXPECT_EQ(clone->GetPropsConverted(), d.GetPropsConverted());
}
