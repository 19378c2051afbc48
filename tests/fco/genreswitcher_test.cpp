/*
 * Checks how cGenreSwitcher finds genres by text or id, changes the current one and refuses bad
 * requests. The switcher is one shared instance, so the tests call RegisterTestGenres first and
 * can run alone or after one another. The current genre also decides what iKVFactory::GetInstance
 * returns and how a cFCOName is split, so a test that depends on it selects it beforehand.
 */
#include "core/coreerrors.h"
#include "fco/fcopackage.h"
#include "fco/genreswitcher.h"
#include "fco/kvfactory.h"
#include "tests/support/testgenre.h"

#include <gtest/gtest.h>

using namespace kvtest;

namespace {

TEST(GenreSwitcherTest, NamesAndIds)
{
    RegisterTestGenres();
    const cGenreSwitcher& switcher = cGenreSwitcher::GetInstance();
    // Short and long names are both accepted in any mix of case. Unknown and empty text give 0,
    // which therefore cannot serve as a genre id.
    struct {
        const char16_t* text;
        int32_t id;
    } const cases[] = {
        {u"ntfs", 0x10001}, {u"windows nt registry", 0x10002}, {u"FS", 0x20001},
        {u"NTReg", 0x10002}, {u"ext2", 0}, {u"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(switcher.StringToGenre(c.text), c.id) << testing::PrintToString(TSTRING(c.text));
    EXPECT_EQ(TSTRING(switcher.GenreToString(0x10002, false)), u"NTREG");
    EXPECT_EQ(TSTRING(switcher.GenreToString(0x10001, true)), u"Windows NT File System");
    EXPECT_EQ(cFCOPackage::GetInstance().GetString(STR_FCO_NTREG), u"NTReg");
    EXPECT_EQ(switcher.GenreToString(0x30003, false), nullptr);
    EXPECT_EQ(switcher.GetDefaultGenre(), 0x10001);
    EXPECT_TRUE(switcher.IsGenreRegistered(0x20001));
    EXPECT_FALSE(switcher.IsGenreRegistered(0x30003));
    // Registered and appropriate are separate questions: 0x20001 is registered and still not
    // appropriate.
    EXPECT_FALSE(cGenreSwitcher::IsGenreAppropriate(0x20001));
    EXPECT_TRUE(cGenreSwitcher::IsGenreAppropriate(0x10002));
}

TEST(GenreSwitcherTest, SelectionAndItsErrors)
{
    RegisterTestGenres();
    cGenreSwitcher& switcher = cGenreSwitcher::GetInstance();
    EXPECT_EQ(switcher.SelectGenre(0x20001), &FsGenre());
    EXPECT_EQ(switcher.CurrentGenre(), 0x20001);
    EXPECT_EQ(iKVFactory::GetInstance(), &FsGenre());
    EXPECT_EQ(cFCOName(u"/a/b").GetSize(), 3); // names follow the current genre

    try {
        switcher.SelectGenre(0x30003);
        FAIL() << "no error";
    } catch (const eInternal& e) {
        EXPECT_EQ(e.GetMsg(), u"File: Switch to invalid genre factory Line: 131");
    }
    // A failed selection leaves the earlier choice in force.
    EXPECT_EQ(switcher.CurrentGenre(), 0x20001);

    // Static, so the addresses stay valid after the test whatever the switcher does with them.
    static cGenreInfo again(0x10001, u"X", u"Again", &NtGenre());
    static cGenreInfo secondDefault(0x30003, u"Y", u"Second default", &NtGenre());
    EXPECT_THROW(switcher.AddGenre(&again), eInternal);
    // The id 0x30003 is free; the refusal comes from asking for a second default while 0x10001
    // already is one.
    EXPECT_THROW(switcher.AddGenre(&secondDefault, true), eInternal);
    EXPECT_FALSE(switcher.IsGenreRegistered(0x30003));
}

TEST(GenreSwitcherTest, ResetLeavesNoGenreCurrent)
{
    RegisterTestGenres();
    cGenreSwitcher& switcher = cGenreSwitcher::GetInstance();
    switcher.SelectGenre(0x10002);
    switcher.ResetCurrentGenre();
    EXPECT_EQ(switcher.CurrentGenre(), 0);
    EXPECT_EQ(iKVFactory::GetInstance(), nullptr);
    EXPECT_THROW(cFCOName(u"\\a"), eInternal) << "a name needs a current genre";
    EXPECT_TRUE(switcher.IsGenreRegistered(0x10002)) << "the genres stay registered";
    EXPECT_EQ(switcher.SelectGenre(0x10002), &RegGenre());
}

} // namespace
