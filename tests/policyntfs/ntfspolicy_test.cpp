// The policy language over the NTFS genre: its property names, predefined
// masks, name rules and absolute paths.
#include "core/errorbucket.h"
#include "fco/fcospec.h"
#include "fco/fcospechelper.h"
#include "fco/fcospeclist.h"
#include "fco/genreswitcher.h"
#include "ntfs/ntfspackage.h"
#include "ntfs/ntfsparserutil.h"
#include "ntfs/ntfspropset.h"
#include "platform/drivemap.h"
#include "policy/parsererrors.h"
#include "policy/parserhelper.h"
#include "policy/parserpackage.h"
#include "policy/policyparser.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

// The parser helper keeps state between parses, so the fixture clears it both before and after a
// test. The packages are requested first, since the policies here need the NTFS genre and its
// predefined masks.
class NTFSPolicyTest : public ::testing::Test {
protected:
    NTFSPolicyTest()
    {
        cParserPackage::GetInstance();
        cNTFSPackage::GetInstance();
        cParserHelper::Reset();
    }
    ~NTFSPolicyTest() override { cParserHelper::Reset(); }

    std::vector<cGenreSpecListPair> Execute(const std::string& text)
    {
        std::istringstream in(text);
        cPolicyParser parser(in);
        std::vector<cGenreSpecListPair> pairs;
        cErrorBucketNull bucket;
        parser.Execute(pairs, &bucket);
        return pairs;
    }

    // The error a policy raises: its id and message, or id 0.
    std::pair<uint32_t, TSTRING> Raised(const std::string& text)
    {
        // Only eError and types derived from it are turned into a result; any other exception
        // escapes and fails the test.
        try {
            Execute(text);
        } catch (const eError& e) {
            return {e.GetErrorId(), e.GetMsg()};
        }
        return {0, TSTRING()};
    }

    // Builds an expected vector from mask text with the NTFS parser utility, so a test need not
    // list the properties of a predefined mask.
    static cFCOPropVector Mask(const TSTRING& text)
    {
        cNTFSParserUtil util;
        cFCOPropVector props;
        cParserHelper::CreatePropVector(text, props, &util);
        return props;
    }
};

TEST_F(NTFSPolicyTest, RulesUseTheGenresNamesAndMasks)
{
    // Four statements give three rules. The line with ! adds a stop point to the rule that covers
    // it, and the nested start system32/config becomes a second stop point of C:\WINNT as well as
    // a rule of its own.
    const auto pairs = Execute("C:/WINNT -> $(ReadOnly) (rulename = system);\n"
                               "!C:/winnt/Temp;\n"
                               "C:/WINNT/system32/config -> &size&md5 (recurse = false);\n"
                               "\\\\server\\share/data -> $(IgnoreNone) -&access;\n");
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].GetGenre(), cGenreSwitcher::GENRE_NTFS);
    cFCOSpecListIter it(const_cast<cFCOSpecList&>(pairs[0].GetSpecList()));

    ASSERT_FALSE(it.Done());
    const iFCOSpec* system = it.GetSpec();
    EXPECT_EQ(system->GetName(), u"system");
    // A rule's vector holds the object type beyond what its mask text asks for, so it is added
    // here; likewise &size&md5 below gives three properties.
    cFCOPropVector readOnly = Mask(NTFSString(STR_NTFS_MASK_READONLY));
    readOnly.AddItem(cNTFSPropSet::PROP_OBJECT_TYPE);
    EXPECT_EQ(system->GetPropVector(cDefaultSpecMask::GetInstance()), readOnly);
    const auto* stops = dynamic_cast<const cFCOSpecStopPointSet*>(system->GetHelper());
    ASSERT_NE(stops, nullptr);
    EXPECT_EQ(stops->Size(), 2); // Temp (in other case) and config
    // The policy wrote winnt/Temp, so this match succeeds only if case is ignored.
    EXPECT_TRUE(system->ShouldStopDescent(cFCOName(u"C:\\WINNT\\TEMP")));

    it.Next();
    const iFCOSpec* config = it.GetSpec();
    // With recurse = false the rule gets a helper of another type than the stop point set of the
    // first rule.
    EXPECT_NE(dynamic_cast<const cFCOSpecNoChildren*>(config->GetHelper()), nullptr);
    cFCOPropVector sizeAndMd5;
    sizeAndMd5.AddItem(cNTFSPropSet::PROP_OBJECT_TYPE);
    sizeAndMd5.AddItem(cNTFSPropSet::PROP_SIZE);
    sizeAndMd5.AddItem(cNTFSPropSet::PROP_MD5);
    EXPECT_EQ(config->GetPropVector(cDefaultSpecMask::GetInstance()), sizeAndMd5);

    it.Next();
    ASSERT_FALSE(it.Done());
    // Without a rulename the rule is named after the last part of its start point, here data.
    EXPECT_EQ(it.GetSpec()->GetName(), u"data");
}

TEST_F(NTFSPolicyTest, GenreRulesRefuseWhatTheyDoNotKnow)
{
    // Properties go by full name in exact case, so s and Size are both refused. A start such as
    // \\abc, with no share after the server, counts as relative. The duplicate point is found
    // although its case differs, and its message shows the name as converted, c:\A.
    const struct {
        const char* text;
        uint32_t id;
        const char16_t* message;
    } cases[] = {
        {"C:/a -> s;", eParserPropChar::ErrorId(), u"s: Line number 1"},
        {"C:/a -> &Size;", eParserPropChar::ErrorId(), u"Size: Line number 1"},
        {"\\\\abc -> &size;", eParserRelativePath::ErrorId(), u"\\\\abc: Line number 1"},
        {"C:/a -> &size;\nc:/A -> &size;", eParserPointAlreadyDefined::ErrorId(), u"c:\\A: Line number 2"},
        {"ReadOnly = &size;", eParserRedefineVar::ErrorId(), u"ReadOnly: Line number 1"},
    };
    for (const auto& c : cases) {
        // The fixture resets once per test, so each row has to clear what the row before it left
        // behind.
        cParserHelper::Reset();
        const auto raised = Raised(c.text);
        EXPECT_EQ(raised.first, c.id) << c.text;
        EXPECT_EQ(raised.second, c.message) << c.text;
    }
}

// A POSIX path is refused as written, with the drive form it takes under the
// drive map.
TEST_F(NTFSPolicyTest, APosixPathIsShownItsDriveForm)
{
    // In the second row the path lies under both / and /mnt/win; the longer root wins, giving
    // D:/x/y. Its leading newline moves the reported line to 2.
    const struct {
        const char* drives;
        const char* text;
        const char16_t* message;
    } cases[] = {
        {"C=/", "/etc -> &size;", u"/etc: Line number 1\nA name takes drive form here: C:/etc"},
        {"C=/;D=/mnt/win", "\n/mnt/win/x/y -> &size;",
         u"/mnt/win/x/y: Line number 2\nA name takes drive form here: D:/x/y"},
        {"D=/mnt/win", "/etc -> &size;",
         u"/etc: Line number 1\nA name takes drive form here, and no drive of KORVANE_DRIVES holds /etc"},
        {"C=/", "etc/x -> &size;", u"etc/x: Line number 1"}, // no drive form to offer
    };
    for (const auto& c : cases) {
        SetDriveMap(c.drives);
        cParserHelper::Reset();
        const auto raised = Raised(c.text);
        EXPECT_EQ(raised.first, eParserRelativePath::ErrorId()) << c.text;
        EXPECT_EQ(raised.second, c.message) << c.text;
    }
    // The drive map outlives the test, so the last row's map is dropped here. The loop uses EXPECT
    // rather than ASSERT, because a failed ASSERT would return before this line.
    SetDriveMap(nullptr);
}

} // namespace
