// Object words of the command line: sections and names; the host facts of
// headers; display-safe names.
#include "tests/app/apptest.h"

#include "app/apperrors.h"
#include "app/headerinfo.h"
#include "app/kvutil.h"

#include "fco/genreswitcher.h"
#include "tests/support/faultbackend.h"

#include <gtest/gtest.h>

using namespace kvtest;

// Checks how cKVUtil turns command line words into sections and object names, how header facts are
// filled from the system, and how names are escaped for display. Splitting and name parsing depend
// on the genre selected in the shared cGenreSwitcher, so the tests select one before they call
// them.
TEST(ObjectList, WordsAreGroupedBySection)
{
    StartApp();
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
    std::vector<cKVUtil::tSection> sections;
    cKVUtil::SplitObjectList(sections, {u"a", u"NTREG:", u"b", u"NTFS:", u"c", u"a", u"D:"});
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].genre, cGenreSwitcher::GENRE_NTFS);
    // The first "a" comes before any section word and goes to the selected genre. "NTFS:" returns
    // to that same section, where "c" is added and the second "a" is dropped. "D:" stays a name
    // despite its colon.
    EXPECT_EQ(sections[0].names, (std::vector<TSTRING>{u"a", u"c", u"D:"}));
    EXPECT_EQ(sections[1].genre, cGenreSwitcher::GENRE_NTREG);
    EXPECT_EQ(sections[1].names, (std::vector<TSTRING>{u"b"}));

    // The vector still holds the earlier result, which must be cleared; a section word with no
    // names after it leaves no entry.
    cKVUtil::SplitObjectList(sections, {u"windows nt registry:"});
    EXPECT_TRUE(sections.empty());
    try {
        cKVUtil::SplitObjectList(sections, {u"a", u"Foo:"});
        ADD_FAILURE();
    } catch (const eKVUnknownSectionName& e) {
        EXPECT_EQ(e.GetMsg(), u"Foo:");
    }
    // The lambda returns the caught exception so that its printed form can be compared. If nothing
    // is thrown, the substitute's text makes the comparison fail.
    EXPECT_EQ(PrintedError([&] {
                  try {
                      cKVUtil::SplitObjectList(sections, {u"a", u""});
                  } catch (const eKVUtilEmptyObjectName& e) {
                      return e;
                  }
                  return eKVUtilEmptyObjectName(u"not raised");
              }()),
              "### Error: Empty object name specified on command line.\n### Exiting...\n");
}

TEST(ObjectList, NamesOfTheSelectedGenre)
{
    StartApp();
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
    cFCOName name = cKVUtil::MakeObjectName(u"C:\\Program Files\\x.exe");
    EXPECT_EQ(name.AsString(), u"C:\\Program Files\\x.exe");
    try {
        cKVUtil::MakeObjectName(u"relative\\x");
        ADD_FAILURE();
    } catch (const eKVUtilNotFullPath& e) {
        EXPECT_EQ(e.GetMsg(), u"relative\\x");
    }
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTREG);
    cFCOName value = cKVUtil::MakeObjectName(u"HKEY_LOCAL_MACHINE\\SOFTWARE|Version");
    EXPECT_GT(value.GetSize(), 2);
    // The switcher outlives this test, so the file system genre is put back for whatever runs
    // next.
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
}

TEST(HostFacts, FillTheHeaders)
{
    StartApp();
    cFakeSystemBackend system;
    system.AnswerComputerName(u"checker");
    // A failed address lookup must not stop the header from being filled; a fixed text takes the
    // address's place.
    system.Fail("GetHostAddress", ERROR_NOT_FOUND, -1);
    cHeaderInfo header;
    FillDbHeaderInfo(&header, u"p", u"c", u"d", u"cmd", 7, 0);
    EXPECT_EQ(header.GetSystemName(), u"checker");
    EXPECT_EQ(header.GetIPAddress(), u"Unknown IP");
    // Host ID and user name depend on the machine, so they are compared with the same lookups, not
    // with constants.
    EXPECT_EQ(header.GetHostID(), cKVUtil::GetHostID());
    EXPECT_EQ(header.GetCreator(), cKVUtil::GetUserName());
    EXPECT_EQ(header.GetCreationTime(), 7);
    EXPECT_EQ(header.GetPolicyFilename(), u"p");
}

TEST(Display, NamesArePrintedSafely)
{
    StartApp();
    // Tab and newline become \x and four hex digits, 0009 and 000a, while backslashes, quotes and
    // spaces pass unchanged.
    EXPECT_EQ(cKVUtil::DisplayEncode(u"C:\\dir \"x\"\tend\n"), u"C:\\dir \"x\"\\x0009end\\x000a");
}
