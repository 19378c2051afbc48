/*
 * Tests what a parser needs from the file system package: property letters, predefined variables,
 * paths, and names in their display form. The utility object comes from the package's factory and
 * is made anew for each test. Lookups answer with a bool and fill their output arguments on
 * success, and several tests start with a marked value to show that a failure leaves it alone.
 */
#include "fco/fcopropvector.h"
#include "fs/fsfactory.h"
#include "fs/fsnametranslator.h"
#include "fs/fspackage.h"
#include "fs/fsparserutil.h"
#include "tests/fs/fstest.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kvtest;

namespace {

class FSParserUtilTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Has to run before the factory is asked, since the package's utility is wanted here.
        UseFSGenre();
        util = cFSPackage::GetInstance().GetFactory().CreateParserGenreUtil();
    }
    std::unique_ptr<iParserGenreUtil> util;
};

// Letters are sensitive to case: c is 11 and C is 15, m is 10 and M is 16, s is 8 and S is 17. A
// longer text is not taken by its first letter, so tt is refused.
TEST_F(FSParserUtilTest, PropertyLettersAndNames)
{
    const struct {
        const TCHAR* text;
        int index; // -1: no property
    } cases[] = {
        {u"t", 0},  {u"d", 1},  {u"r", 2},  {u"i", 3},  {u"p", 4},  {u"n", 5},  {u"u", 6},
        {u"g", 7},  {u"s", 8},  {u"a", 9},  {u"m", 10}, {u"c", 11}, {u"b", 13}, {u"l", 14},
        {u"C", 15}, {u"M", 16}, {u"S", 17}, {u"H", 18}, {u"unimplemented", 4},
        {u"U", -1}, {u"B", -1}, {u"x", -1}, {u"mode", -1}, {u"", -1}, {u"tt", -1},
    };
    for (const auto& c : cases) {
        // 99 is no index in the table. It must still be there after a failed lookup.
        int index = 99;
        // The failure messages need narrow text; copying character by character is enough for
        // these ASCII strings.
        const std::string shown(c.text, c.text + std::char_traits<TCHAR>::length(c.text));
        EXPECT_EQ(util->MapStringToProp(c.text, index), c.index >= 0) << shown;
        EXPECT_EQ(index, c.index >= 0 ? c.index : 99) << shown;
    }
    EXPECT_TRUE(util->UsesPropLetters());

    cFCOPropVector v(32);
    util->AddTypeProp(v);
    EXPECT_TRUE(v.ContainsItem(cFSPropSet::PROP_OBJECT_TYPE));
}

TEST_F(FSParserUtilTest, PredefinedVariables)
{
    const TCHAR* const expected[][2] = {
        {u"ReadOnly", u"+pinugsmtdbCM-raclSH"},  {u"Dynamic", u"+pinugtd-rsacmblCMSH"},
        {u"Growing", u"+pinugtdl-rsacmbCMSH"},   {u"IgnoreAll", u"-pinusgamctdrblCMSH"},
        {u"IgnoreNone", u"+pinusgamctdrbCMSH-l"}, {u"Device", u"+pugsdr-intlbamcCMSH"},
    };
    for (int i = 0; i < 6; ++i) {
        TSTRING name, value;
        ASSERT_TRUE(util->GetPredefinedVariable(i, name, value)) << i;
        EXPECT_EQ(name, expected[i][0]);
        EXPECT_EQ(value, expected[i][1]);
        // Every letter of a value names a property.
        for (TCHAR c : value) {
            // The signs are skipped and each other character is looked up as a one-letter text.
            // This ties the values to the letter table: a letter removed there would make this
            // test fail.
            int index;
            if (c != u'+' && c != u'-') {
                EXPECT_TRUE(util->MapStringToProp(TSTRING(1, c), index)) << i;
            }
        }
    }
    TSTRING name = u"kept", value;
    // The valid positions are 0 to 5. One past the end and a negative one both return false and do
    // not touch the name.
    EXPECT_FALSE(util->GetPredefinedVariable(6, name, value));
    EXPECT_FALSE(util->GetPredefinedVariable(-1, name, value));
    EXPECT_EQ(name, u"kept");
}

TEST_F(FSParserUtilTest, PathsAndNames)
{
    const struct {
        const TCHAR* text;
        bool absolute;
    } paths[] = {{u"/usr", true}, {u"\\usr", true}, {u"usr", false}, {u"", false}, {u"C:/x", false}};
    // A leading slash or backslash makes a path absolute. A drive letter does not, and neither
    // does an empty text.
    for (const auto& p : paths)
        EXPECT_EQ(util->IsAbsolutePath(p.text), p.absolute);

    cFCOName name(&cUnixNameInfo::GetInstance());
    util->MakeFCOName({u"/usr", u"/bin"}, name);
    // The leading slash stands for an empty first part, so two texts give three parts. The size is
    // asserted first because the loop below indexes an array of three.
    ASSERT_EQ(name.GetSize(), 3);
    cFCONameIter it(name);
    const TCHAR* const parts[] = {u"", u"usr", u"bin"};
    for (int i = 0; !it.Done(); it.Next(), ++i)
        EXPECT_EQ(TSTRING(it.GetName()), parts[i]);
    // The same name object is filled again, and its earlier parts are replaced and not added to.
    util->MakeFCOName({u"/a\\b"}, name);
    EXPECT_EQ(name.GetSize(), 2); // a backslash does not divide
}

TEST_F(FSParserUtilTest, DisplayNamesRoundTrip)
{
    const cFSNameTranslator& t = cFSNameTranslator::GetInstance();
    EXPECT_EQ(static_cast<iFCONameTranslator*>(&cFSNameTranslator::GetInstance()),
              cFSPackage::GetInstance().GetFactory().GetNameTranslator());
    const TSTRING texts[] = {u"/a b", u"/q\"uote/back\\slash", TSTRING(u"/byte") + TCHAR(0xE8FF), u"/tab\there"};
    for (const TSTRING& text : texts) {
        // The name is built from another path and then given the text by assignment, so the
        // assignment has to replace what was there.
        cFCOName name = FSName("/");
        name = text;
        EXPECT_EQ(t.ToStringAPI(name), text);
        EXPECT_EQ(t.ToStringRaw(name), text);
        const TSTRING quoted = t.ToStringDisplay(name, true);
        ASSERT_GE(quoted.size(), 2u);
        EXPECT_EQ(quoted.front(), u'"');
        EXPECT_EQ(quoted.back(), u'"');
        // Starts from a different path, so a conversion that changed nothing could not pass.
        cFCOName back = FSName("/x");
        ASSERT_TRUE(t.DisplayStringToFCOName(quoted, back));
        EXPECT_EQ(back.AsString(), text);
        EXPECT_EQ(back.GetRelationship(name), cFCOName::REL_EQUAL);
    }
    EXPECT_EQ(t.ToStringDisplay(FSName("/a b"), true), u"\"/a b\"");
    // With quoting on, the backslash is doubled inside the quotes. With it off, the text comes out
    // as it is, without quotes or escapes.
    EXPECT_EQ(t.ToStringDisplay(FSName("/a\\b"), true), u"\"/a\\\\b\"");
    EXPECT_EQ(t.ToStringDisplay(FSName("/a\\b"), false), u"/a\\b");

    cFCOName name = FSName("/unchanged");
    // The single quote character is both first and last, so looking at the two ends is not enough
    // to accept it. The last text is quoted properly but holds an unknown escape, and still the
    // name must not be changed halfway.
    for (const TSTRING& bad : {TSTRING(u"/no/quotes"), TSTRING(u"\""), TSTRING(u""), TSTRING(u"\"/bad\\q\"")}) {
        EXPECT_FALSE(t.DisplayStringToFCOName(bad, name));
        EXPECT_EQ(name.AsString(), u"/unchanged");
    }
}

} // namespace
