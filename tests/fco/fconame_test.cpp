/*
 * Checks hierarchical names: how text splits into components, how two names relate and sort, how
 * copies stay independent, and how names are stored in a record. Components live in a shared
 * table, where a text with capitals is linked to its lower-case twin, and a name also carries a
 * delimiter and a case rule. The last test covers the case folding functions by themselves. The
 * name tests run under the NTFS genre, which supplies delimiter and case rule wherever a name is
 * built without its own.
 */
#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/serializerimpl.h"
#include "fco/casefold.h"
#include "fco/fconame.h"
#include "tests/core/bytes_testutil.h"
#include "tests/support/testgenre.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kvtest;

namespace {

// Walks the iterator instead of splitting the printed text, so empty components, such as the one
// before a leading delimiter, remain visible.
std::vector<TSTRING> Components(const cFCOName& name)
{
    std::vector<TSTRING> parts;
    for (cFCONameIter it(name); !it.Done(); it.Next())
        parts.push_back(it.GetName());
    return parts;
}

class FCONameTest : public ::testing::Test {
protected:
    cUseGenre genre{cGenreSwitcher::GENRE_NTFS};
};

TEST_F(FCONameTest, ParsesAtTheDelimiter)
{
    // A leading delimiter gives an empty first component and delimiters at the end are dropped,
    // while an empty component in the middle stays. A name with a single component prints with a
    // delimiter after it, so "E:" becomes "E:\". The slash in "a/b" is an ordinary character under
    // this genre.
    struct {
        const char16_t* text;
        std::vector<TSTRING> parts;
        const char16_t* printed;
    } const cases[] = {
        {u"", {}, u""},
        {u"\\", {u""}, u"\\"},
        {u"\\\\", {u""}, u"\\"},
        {u"\\a\\b", {u"", u"a", u"b"}, u"\\a\\b"},
        {u"a\\b\\", {u"a", u"b"}, u"a\\b"},
        {u"a\\\\b", {u"a", u"", u"b"}, u"a\\\\b"},
        {u"a\\\\", {u"a"}, u"a\\"},
        {u"E:", {u"E:"}, u"E:\\"},
        {u"a/b", {u"a/b"}, u"a/b\\"},
    };
    for (const auto& c : cases) {
        const cFCOName name(c.text);
        EXPECT_EQ(Components(name), c.parts) << "text " << testing::PrintToString(TSTRING(c.text));
        EXPECT_EQ(name.AsString(), c.printed);
    }
}

TEST_F(FCONameTest, RelationshipsUnderBothCaseRules)
{
    const cFCOName ntA(u"\\Windows\\System32"), ntB(u"\\WINDOWS\\system32");
    EXPECT_EQ(ntA.GetRelationship(ntB), cFCOName::REL_EQUAL);
    const cFCOName fsA(u"/Windows/System32", &FsGenre()), fsB(u"/WINDOWS/system32", &FsGenre());
    EXPECT_EQ(fsA.GetRelationship(fsB), cFCOName::REL_UNRELATED);
    // One case-sensitive side makes the comparison case-sensitive.
    cFCOName strict(u"\\WINDOWS\\system32");
    strict.SetCaseSensitive(true);
    EXPECT_EQ(ntA.GetRelationship(strict), cFCOName::REL_UNRELATED);
    EXPECT_EQ(cFCOName(u"a\\").GetRelationship(cFCOName(u"a")), cFCOName::REL_EQUAL);
    EXPECT_EQ(cFCOName(u"\\a").GetRelationship(cFCOName(u"a")), cFCOName::REL_UNRELATED);
    EXPECT_EQ(cFCOName(u"\\a").GetRelationship(cFCOName(u"\\a\\b")), cFCOName::REL_ABOVE);
    EXPECT_EQ(cFCOName(u"\\a\\b").GetRelationship(cFCOName(u"\\a")), cFCOName::REL_BELOW);
    // A name without components is a prefix of any other, so it counts as above the root as well.
    EXPECT_EQ(cFCOName().GetRelationship(cFCOName(u"\\a")), cFCOName::REL_ABOVE);
}

TEST_F(FCONameTest, OrderPutsPrefixesFirstAndFollowsTheCaseRule)
{
    const cFCOName shortName(u"\\zzz"), longName(u"\\zzz\\aaa");
    EXPECT_TRUE(shortName < longName);
    EXPECT_FALSE(longName < shortName);
    const cFCOName upper(u"\\ABC"), lower(u"\\abc");
    EXPECT_FALSE(upper < lower);
    EXPECT_FALSE(lower < upper);
    const cFCOName fsUpper(u"/ABC", &FsGenre()), fsLower(u"/abc", &FsGenre());
    // Just one of the two may be smaller; the test does not fix which.
    EXPECT_NE(fsUpper < fsLower, fsLower < fsUpper);
}

TEST_F(FCONameTest, CopiesShareUntilOneChanges)
{
    cFCOName original(u"\\a\\b");
    cFCOName copy(original);
    // Changing one copy must first detach it from the shared data, or "c" would also appear in the
    // original.
    copy.Push(u"c");
    EXPECT_EQ(original.AsString(), u"\\a\\b");
    EXPECT_EQ(copy.AsString(), u"\\a\\b\\c");
    cFCOName other(original);
    EXPECT_EQ(TSTRING(other.Pop()), u"b");
    // The three components are the empty one before the first delimiter, "a" and "b".
    EXPECT_EQ(original.GetSize(), 3);
    other = u"\\x";
    EXPECT_EQ(original.AsString(), u"\\a\\b");
    original = original; // self-assignment changes nothing
    EXPECT_EQ(original.AsString(), u"\\a\\b");
    EXPECT_EQ(TSTRING(original.GetShortName()), u"b");
    original.Clear();
    // With no components left there is no last one, and the result is null rather than an empty
    // text.
    EXPECT_EQ(original.GetShortName(), nullptr);
}

TEST_F(FCONameTest, ComponentsAreInternedOnceWithLowerCaseTwins)
{
    // A text no earlier run of this test interned.
    static int run = 0;
    // The counter keeps the text new when the test is repeated in one process; otherwise the
    // entries might already be in the table and the count would not rise by two.
    const std::string digits = std::to_string(++run);
    const TSTRING mixed = u"QzMixedCase" + TSTRING(digits.begin(), digits.end());
    const TSTRING lowered = u"qzmixedcase" + TSTRING(digits.begin(), digits.end());

    cFCONameTbl& table = cFCONameTbl::GetInstance();
    // Puts the empty first component into the table before the count is taken, so that it does not
    // add to the difference.
    const cFCOName root(u"\\");
    const int before = table.GetEntryCount();
    cFCOName a(u"\\" + mixed);
    EXPECT_EQ(table.GetEntryCount(), before + 2); // the text and its twin
    cFCOName b(u"\\" + lowered + u"\\" + mixed);
    // Both texts are known by now, so the second name adds nothing.
    EXPECT_EQ(table.GetEntryCount(), before + 2);
    // Intern hands out a reference that the caller must give back, hence the two Release calls at
    // the end.
    cFCONameTblNode* mixedNode = table.Intern(mixed);
    cFCONameTblNode* lowerNode = table.Intern(lowered);
    EXPECT_EQ(mixedNode->GetLowerCaseNode(), lowerNode);
    // A text that is already lower case has no twin; null stands for "use this node itself".
    EXPECT_EQ(lowerNode->GetLowerCaseNode(), nullptr);
    mixedNode->Release();
    lowerNode->Release();
}

TEST_F(FCONameTest, ComponentFarLongerThanAHeapBlock)
{
    const TSTRING huge(20000, u'X');
    cFCOName name(u"\\" + huge + u"\\tail");
    ASSERT_EQ(name.GetSize(), 3);
    cFCONameIter it(name);
    it.SeekTo(1);
    // The component must come back whole, neither cut nor split.
    EXPECT_EQ(TSTRING(it.GetName()), huge);
    EXPECT_EQ(name.GetRelationship(cFCOName(u"\\" + TSTRING(20000, u'x') + u"\\TAIL")), cFCOName::REL_EQUAL);
}

TEST_F(FCONameTest, RecordBytesAndRoundTrip)
{
    const cFCOName name(u"\\a\\B");
    cMemoryArchive archive;
    cSerializerImpl writer(&archive, cSerializerImpl::S_WRITE);
    writer.Begin();
    writer.WriteObjectInPlace(&name);
    writer.End();
    // The second word is the record version. After the third come the text length in 16-bit units,
    // 0004 for "\a\B", the four units, the delimiter 005c and the case flag, 0000 for insensitive.
    EXPECT_EQ(Contents(archive), Hex("00000000 00000001 ffffffff"
                                     "0004 005c 0061 005c 0042"
                                     "005c 0000"));

    archive.Seek(0, cBidirArchive::BEGINNING);
    cSerializerImpl reader(&archive, cSerializerImpl::S_READ);
    reader.Begin();
    // Starts with the other genre's delimiter and case rule to show that both are replaced by the
    // stored ones.
    cFCOName back(&FsGenre());
    reader.ReadObjectInPlace(&back);
    EXPECT_EQ(back.GetDelimiter(), u'\\');
    EXPECT_FALSE(back.IsCaseSensitive());
    EXPECT_EQ(back.GetRelationship(cFCOName(u"\\A\\b")), cFCOName::REL_EQUAL);
}

TEST_F(FCONameTest, NewerRecordIsRefused)
{
    cMemoryArchive archive;
    // Same layout with version 2, one above what the writer produces, and an empty text.
    Fill(archive, Hex("00000000 00000002 ffffffff 0000 005c 0000"));
    cSerializerImpl reader(&archive, cSerializerImpl::S_READ);
    reader.Begin();
    cFCOName name;
    try {
        reader.ReadObjectInPlace(&name);
        FAIL() << "no error";
    } catch (const eSerializerVersionMismatch& e) {
        EXPECT_EQ(e.GetMsg(), u"FCO Name Read");
    }
}

TEST(CaseFoldTest, FoldsSingleUnitsAlikeInEveryLocale)
{
    struct {
        // Folding maps one unit to one unit. 0x00DF has no single-unit partner and 0xD801 is half
        // of a surrogate pair, so both stay as they are.
        char16_t unit, folded;
    } const cases[] = {
        {u'A', u'a'}, {u'z', u'z'}, {u'_', u'_'}, {0x00C4, 0x00E4}, {0x0130, u'i'}, {0x0391, 0x03B1},
        {0x0410, 0x0430}, {0x212A, u'k'}, {0xFF21, 0xFF41}, {0x00DF, 0x00DF}, {0xD801, 0xD801},
    };
    auto check = [&] {
        for (const auto& c : cases)
            EXPECT_EQ(FoldCase(c.unit), c.folded) << std::hex << static_cast<int>(c.unit);
    };
    check();
    {
        // The table is checked again under another locale, because folding must not depend on the
        // one in force.
        cScopedLocale german("de_DE.ISO-8859-1");
        check();
    }
    // The texts fold alike up to the end of the shorter one, which then sorts first.
    EXPECT_LT(CompareFoldCase(u"xt_MARK.h", u"xt_mark.hx"), 0);
    EXPECT_EQ(CompareFoldCase(u"xt_MARK.h", u"xt_mark.h"), 0);
    EXPECT_GT(CompareFoldCase(u"b", u"A"), 0);
    // Without folding 'B' (0x42) is below 'a' (0x61), the reverse of the folded order.
    EXPECT_LT(CompareCodeUnits(u"B", u"a"), 0);
}

} // namespace
