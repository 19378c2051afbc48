#include "core/errorbucket.h"
#include "fco/fcodatasourceiterimpl.h"
#include "fco/fcoerrors.h"
#include "tests/support/testgenre.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kvtest;

namespace {

class DataSourceIterTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        iter.reset();
        NtGenre().tree = {};
        FsGenre().tree = {};
        EXPECT_EQ(cTestFCO::live, 0) << "objects leaked";
    }

    cFCODataSourceIterImpl& Make(cTestGenre& genre)
    {
        iter.reset(static_cast<cFCODataSourceIterImpl*>(genre.CreateDataSourceIter().release()));
        iter->SetErrorBucket(&bucket);
        return *iter;
    }
    static std::vector<TSTRING> Peers(iFCODataSourceIter& it)
    {
        std::vector<TSTRING> names;
        for (it.SeekBegin(); !it.Done(); it.Next())
            names.push_back(it.GetShortName());
        return names;
    }

    cCollectBucket bucket;
    std::unique_ptr<cFCODataSourceIterImpl> iter;
};

TEST_F(DataSourceIterTest, PeersSortedByTheGenresCaseRule)
{
    NtGenre().tree.children[u"\\d"] = {u"Beta", u"alpha", u"Gamma"};
    FsGenre().tree.children[u"/d"] = {u"Beta", u"alpha", u"Gamma"};
    {
        cUseGenre use(cGenreSwitcher::GENRE_NTFS);
        cFCODataSourceIterImpl& it = Make(NtGenre());
        it.SeekToFCO(cFCOName(u"\\d\\x"), true);
        EXPECT_EQ(Peers(it), (std::vector<TSTRING>{u"alpha", u"Beta", u"Gamma"}));
        EXPECT_EQ(it.GetParentName().AsString(), u"\\d");
        EXPECT_TRUE(it.SeekTo(u"BETA"));
        EXPECT_EQ(it.GetName().AsString(), u"\\d\\Beta");
        EXPECT_EQ(it.CompareNames(u"a", u"B"), cFCODataSourceIterImpl::LESS);
        EXPECT_EQ(it.CompareNames(u"ABC", u"abc"), cFCODataSourceIterImpl::EQUAL);
    }
    {
        cUseGenre use(cGenreSwitcher::GENRE_FS);
        cFCODataSourceIterImpl& it = Make(FsGenre());
        it.SeekToFCO(cFCOName(u"/d/x"), true);
        EXPECT_EQ(Peers(it), (std::vector<TSTRING>{u"Beta", u"Gamma", u"alpha"}));
        EXPECT_FALSE(it.SeekTo(u"BETA"));
        EXPECT_TRUE(it.Done());
        EXPECT_EQ(it.CompareNames(u"a", u"B"), cFCODataSourceIterImpl::GREATER);
    }
    EXPECT_TRUE(bucket.posted.empty());
}

TEST_F(DataSourceIterTest, CaseCollisionsKeepTheFirstByCodeUnitsWhateverTheListing)
{
    cUseGenre use(cGenreSwitcher::GENRE_NTFS);
    const std::vector<std::vector<TSTRING>> listings = {
        {u"xt_mark.h", u"xt_MARK.h", u"other"},
        {u"xt_MARK.h", u"other", u"xt_mark.h"},
        {u"XT_mark.h", u"xt_mark.h", u"other", u"xt_MARK.h"},
    };
    const std::vector<TSTRING> survivors = {u"xt_MARK.h", u"xt_MARK.h", u"XT_mark.h"};
    for (size_t k = 0; k < listings.size(); ++k) {
        NtGenre().tree.children[u"\\inc"] = listings[k];
        bucket.posted.clear();
        cFCODataSourceIterImpl& it = Make(NtGenre());
        it.SeekToFCO(cFCOName(u"\\inc\\x"), true);
        std::vector<TSTRING> expected = {u"other", survivors[k]};
        std::sort(expected.begin(), expected.end(), [&](const TSTRING& a, const TSTRING& b) {
            return it.CompareNames(a.c_str(), b.c_str()) == cFCODataSourceIterImpl::LESS;
        });
        EXPECT_EQ(Peers(it), expected) << "listing " << k;
        const size_t dropped = listings[k].size() - 2;
        ASSERT_EQ(bucket.posted.size(), dropped) << "listing " << k;
        for (size_t d = 0; d < dropped; ++d) {
            EXPECT_EQ(bucket.posted[d].id, eFCODataSourceIterDupeFCO::ErrorId());
            EXPECT_EQ(bucket.posted[d].flags & eError::NON_FATAL, eError::NON_FATAL);
            EXPECT_NE(bucket.posted[d].msg, u"\\inc\\" + survivors[k]);
            EXPECT_EQ(bucket.posted[d].msg.rfind(u"\\inc\\", 0), 0u);
        }
    }
}

TEST_F(DataSourceIterTest, DescendAscendAndCopies)
{
    cUseGenre use(cGenreSwitcher::GENRE_NTFS);
    cTestTree& tree = NtGenre().tree;
    tree.children[u"\\"] = {u"top", u"file"};
    tree.children[u"\\top"] = {u"b", u"a"};
    tree.unreadable = {u"\\top\\b"};
    cFCODataSourceIterImpl& it = Make(NtGenre());
    it.SeekToFCO(cFCOName(u"\\top"), true);
    ASSERT_TRUE(it.SeekTo(u"top"));
    ASSERT_TRUE(it.CanDescend());
    it.Descend();
    EXPECT_EQ(it.GetParentName().AsString(), u"\\top");
    EXPECT_EQ(Peers(it), (std::vector<TSTRING>{u"a", u"b"}));

    // The copy has its own position and the same peers.
    it.SeekTo(u"b");
    std::unique_ptr<iFCODataSourceIter> copy(it.CreateCopy());
    EXPECT_EQ(TSTRING(copy->GetShortName()), u"b");
    EXPECT_EQ(copy->CreateFCO(), nullptr); // cannot be read: skipped
    copy->SeekBegin();
    tRefHolder<iFCO> a = copy->CreateFCO();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetName().AsString(), u"\\top\\a");
    EXPECT_FALSE(copy->CanDescend());
    a.Reset();
    EXPECT_EQ(TSTRING(it.GetShortName()), u"b");

    it.Ascend();
    EXPECT_EQ(it.GetParentName().AsString(), u"\\");
    EXPECT_EQ(TSTRING(it.GetShortName()), u"file"); // the level's first peer
    EXPECT_TRUE(it.SeekTo(u"TOP"));

    // Up once more: the root itself is the one peer.
    it.Ascend();
    EXPECT_TRUE(it.AtRoot());
    ASSERT_FALSE(it.Done());
    EXPECT_EQ(it.GetName().AsString(), u"\\");
}

TEST_F(DataSourceIterTest, SeekWithoutReadingPeers)
{
    cUseGenre use(cGenreSwitcher::GENRE_NTFS);
    NtGenre().tree.children[u"E:\\"] = {u"x"};
    cFCODataSourceIterImpl& it = Make(NtGenre());
    it.SeekToFCO(cFCOName(u"E:"), false);
    EXPECT_TRUE(it.AtRoot());
    EXPECT_TRUE(it.GetParentName().GetSize() == 0);
    ASSERT_FALSE(it.Done());
    EXPECT_EQ(TSTRING(it.GetShortName()), u"E:");
    it.Next();
    EXPECT_TRUE(it.Done());

    it.SeekToFCO(cFCOName(u"\\a\\b"), false);
    EXPECT_TRUE(it.Done());
    EXPECT_EQ(it.GetParentName().AsString(), u"\\a");
    EXPECT_FALSE(it.AtRoot());
    EXPECT_FALSE(it.CanDescend());
}

} // namespace
