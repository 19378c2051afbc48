/*
 * Drives the peer iterator over small in-memory trees, one per genre, and checks how it sorts,
 * finds, descends, ascends and copies. A test fills the genre's tree and makes that genre current,
 * builds an iterator through Make, and then seeks, because a seek with its second argument true
 * takes the peers from the tree. Errors land in the fixture's bucket, and TearDown demands that
 * the count of live test objects is back at zero.
 */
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
        // The iterator goes first so that nothing it holds is counted as a leak. The trees belong
        // to genre objects that outlive the test, so a listing left here would show up in the next
        // one.
        iter.reset();
        NtGenre().tree = {};
        FsGenre().tree = {};
        EXPECT_EQ(cTestFCO::live, 0) << "objects leaked";
    }

    cFCODataSourceIterImpl& Make(cTestGenre& genre)
    {
        // Ownership passes from the factory's pointer to iter. A second call destroys the earlier
        // iterator, so references returned before it must no longer be used.
        iter.reset(static_cast<cFCODataSourceIterImpl*>(genre.CreateDataSourceIter().release()));
        iter->SetErrorBucket(&bucket);
        return *iter;
    }
    // Leaves the iterator past the last peer; a caller must seek again before asking for a name.
    static std::vector<TSTRING> Peers(iFCODataSourceIter& it)
    {
        std::vector<TSTRING> names;
        for (it.SeekBegin(); !it.Done(); it.Next())
            names.push_back(it.GetShortName());
        return names;
    }

    // Declared before iter, and so destroyed after it, since the iterator is given a pointer to
    // it.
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
        // The last component need not exist: "x" is not in the listing, yet the peers of its
        // parent are read and no error is posted.
        it.SeekToFCO(cFCOName(u"\\d\\x"), true);
        EXPECT_EQ(Peers(it), (std::vector<TSTRING>{u"alpha", u"Beta", u"Gamma"}));
        EXPECT_EQ(it.GetParentName().AsString(), u"\\d");
        EXPECT_TRUE(it.SeekTo(u"BETA"));
        // The name carries the listed spelling, not the "BETA" that was searched for.
        EXPECT_EQ(it.GetName().AsString(), u"\\d\\Beta");
        EXPECT_EQ(it.CompareNames(u"a", u"B"), cFCODataSourceIterImpl::LESS);
        EXPECT_EQ(it.CompareNames(u"ABC", u"abc"), cFCODataSourceIterImpl::EQUAL);
    }
    {
        cUseGenre use(cGenreSwitcher::GENRE_FS);
        cFCODataSourceIterImpl& it = Make(FsGenre());
        it.SeekToFCO(cFCOName(u"/d/x"), true);
        // By code units 'B' (0x42) and 'G' (0x47) come before 'a' (0x61).
        EXPECT_EQ(Peers(it), (std::vector<TSTRING>{u"Beta", u"Gamma", u"alpha"}));
        EXPECT_FALSE(it.SeekTo(u"BETA"));
        // A failed search leaves the iterator done, not at its former peer.
        EXPECT_TRUE(it.Done());
        EXPECT_EQ(it.CompareNames(u"a", u"B"), cFCODataSourceIterImpl::GREATER);
    }
    EXPECT_TRUE(bucket.posted.empty());
}

TEST_F(DataSourceIterTest, NamesDifferingInCaseAreAllPeersWhateverTheListing)
{
    // Ordered by the fold, names that fold alike by their code units; a name
    // listed twice is posted once and kept once.
    cUseGenre use(cGenreSwitcher::GENRE_NTFS);
    const struct {
        std::vector<TSTRING> listing;
        std::vector<TSTRING> peers;
        int dropped;
    } cases[] = {
        {{u"xt_mark.h", u"xt_MARK.h", u"other"}, {u"other", u"xt_MARK.h", u"xt_mark.h"}, 0},
        {{u"xt_MARK.h", u"other", u"xt_mark.h"}, {u"other", u"xt_MARK.h", u"xt_mark.h"}, 0},
        {{u"XT_mark.h", u"xt_mark.h", u"other", u"xt_MARK.h"}, {u"other", u"XT_mark.h", u"xt_MARK.h", u"xt_mark.h"}, 0},
        {{u"b", u"a", u"B", u"a"}, {u"a", u"B", u"b"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.listing));
        NtGenre().tree.children[u"\\inc"] = c.listing;
        bucket.posted.clear();
        cFCODataSourceIterImpl& it = Make(NtGenre());
        it.SeekToFCO(cFCOName(u"\\inc\\x"), true);
        EXPECT_EQ(Peers(it), c.peers);
        // Fatal on a mismatch, because the block below reads posted[0].
        ASSERT_EQ(bucket.posted.size(), static_cast<size_t>(c.dropped));
        if (c.dropped) {
            EXPECT_EQ(bucket.posted[0].id, eFCODataSourceIterDupeFCO::ErrorId());
            EXPECT_EQ(bucket.posted[0].flags & eError::NON_FATAL, eError::NON_FATAL);
            EXPECT_EQ(bucket.posted[0].msg, u"\\inc\\a");
        }
        // Each is found by its own name.
        for (const TSTRING& peer : c.peers) {
            // An exact spelling must win over one that merely folds alike: stopping at the first
            // match for "xt_mark.h" would give "xt_MARK.h".
            ASSERT_TRUE(it.SeekTo(peer.c_str()));
            EXPECT_EQ(TSTRING(it.GetShortName()), peer);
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
    // Reads the peers of "\top", which are the children of the root, so "top" itself can then be
    // found among them.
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
    // Ascending reads the upper level again and starts at its beginning, "file" before "top",
    // instead of returning to the object it came from.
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
    // A name of one component is a root. It has no parent to list, so it becomes its own single
    // peer, and the child "x" stays out of sight.
    it.SeekToFCO(cFCOName(u"E:"), false);
    EXPECT_TRUE(it.AtRoot());
    EXPECT_TRUE(it.GetParentName().GetSize() == 0);
    ASSERT_FALSE(it.Done());
    EXPECT_EQ(TSTRING(it.GetShortName()), u"E:");
    it.Next();
    EXPECT_TRUE(it.Done());

    // Below a root the peers would have to come from a listing; with reading turned off there are
    // none, though the parent is still set.
    it.SeekToFCO(cFCOName(u"\\a\\b"), false);
    EXPECT_TRUE(it.Done());
    EXPECT_EQ(it.GetParentName().AsString(), u"\\a");
    EXPECT_FALSE(it.AtRoot());
    EXPECT_FALSE(it.CanDescend());
}

} // namespace
