// Damaged and crafted files: each gives the system's error, never a crash,
// an access outside a block or a loop without end.
#include "db/hierdatabaseiter.h"
#include "tests/db/dbtestutil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

using namespace kvtest;

namespace {

// The text expected when block 0 is refused. For a later block the message goes on with the
// block's number.
const TCHAR* const kBadFormat = u"Bad file format for the Block Record File";

// A fresh block as this system formats it.
std::string FreshBlock()
{
    std::string block(kBlock, '\0');
    // The space of an empty block, then the count at offset 4, left at 0 by the fill, and the two
    // halves of the terminator at 8 and 12.
    Put32(block, 0, 4070);
    Put32(block, 8, -1);
    Put32(block, 12, -1);
    return block;
}

// A database with a few levels, entries and data records over two or more
// blocks; answers its image.
std::string SampleImage(int files = 40)
{
    auto* archive = new cRecordingArchive;
    cHierDatabase db(false, u'\\');
    db.OpenArchive(archive, 5);
    cHierDatabaseIter it(db);
    for (const TCHAR* top : {u"alpha", u"beta", u"gamma"}) {
        it.CreateEntry(top);
        it.CreateChildArray();
        it.Descend();
        for (int i = 0; i < files; ++i) {
            // The pair i % 26 and i / 26 keeps the names distinct past 26 files: 0 gives fileAa,
            // 26 gives fileAb and 27 gives fileBb.
            const TSTRING name = u"file" + TSTRING(1, static_cast<TCHAR>(u'A' + i % 26)) + TSTRING(1, static_cast<TCHAR>(u'a' + i / 26));
            it.CreateEntry(name);
            const std::string data(static_cast<size_t>(20 + i), static_cast<char>('0' + i % 10));
            it.SetData(data.data(), static_cast<int>(data.size()));
        }
        it.Ascend();
    }
    // Changed pages may still be only in the cache, and the image is taken from the archive.
    db.Flush();
    return archive->Bytes();
}

// Walks everything below the iterator's array, reading every data record.
// Answers the number of entries seen.
int Walk(cHierDatabaseIter& it, int depth = 0)
{
    int seen = 0;
    for (it.SeekBegin(); !it.Done(); it.Next()) {
        ++seen;
        if (it.HasData()) {
            int length = 0;
            it.GetData(&length);
        }
        // Damaged links could lead ever deeper, and the depth limit bounds the recursion whatever
        // the file says.
        if (it.CanDescend() && depth < 64) {
            // Taken before Descend, which moves the iterator to the child array. The name is what
            // finds the place again after Ascend.
            const TSTRING name = it.GetName();
            it.Descend();
            seen += Walk(it, depth + 1);
            it.Ascend();
            if (!it.SeekTo(name.c_str()))
                break;
        }
    }
    return seen;
}

// Opens its own copy of an image and gives direct access to the entry and array records, so that a
// test can rewrite one link and leave the rest intact. Addresses read through one instance hold in
// another made from the same image, and damage done in one doesn't reach the next.
class cCraft {
public:
    explicit cCraft(const std::string& image) : archive(new cRecordingArchive(image)), db(false, u'\\')
    {
        db.OpenArchive(archive, 5);
    }
    cHierEntry Entry(cRecordAddr addr)
    {
        cHierEntry entry;
        util_ReadObject(db, entry, addr);
        return entry;
    }
    cHierArrayInfo Info(cRecordAddr addr)
    {
        cHierArrayInfo info;
        util_ReadObject(db, info, addr);
        return info;
    }

    cRecordingArchive* archive;
    cHierDatabase db;
};

} // namespace

TEST(DamagedFile, BadBlockZeroIsRefusedAtOpen)
{
    // Where it can, a case keeps the other fields consistent so that a single rule is broken. End
    // offsets 30 then 20 come with the matching space 4070 - 16 - 20 = 4034. The lone free slot
    // comes with 4070 - 8 = 4062 and is refused because removal drops free slots at the end. An
    // end offset of 4090 would start the record at byte 6, inside the header.
    const std::function<void(std::string&)> damage[] = {
        [](std::string& b) { Put32(b, 4, 342); },
        [](std::string& b) { Put32(b, 0, 4071); },
        [](std::string& b) { b.assign(kBlock, '\0'); },
        [](std::string& b) { b.resize(100); },
        [](std::string& b) { Put32(b, 4, -1); },
        [](std::string& b) { Put32(b, 0, 4000); },                       // space not the formula's
        [](std::string& b) { Put32(b, 8, 7); },                          // no terminator
        [](std::string& b) { Put32(b, 4, 1); Put32(b, 8, 4090); Put32(b, 12, 1); Put32(b, 16, -1); Put32(b, 0, 0); },
        [](std::string& b) { Put32(b, 4, 2); Put32(b, 8, 30); Put32(b, 12, 1); Put32(b, 16, 20); Put32(b, 20, 1);
                             Put32(b, 24, -1); Put32(b, 0, 4070 - 16 - 20); },  // end offsets go down
        [](std::string& b) { Put32(b, 4, 1); Put32(b, 8, 0); Put32(b, 12, -1); Put32(b, 16, -1); Put32(b, 0, 4062); },
    };
    int index = 0;
    for (const auto& change : damage) {
        std::string image = FreshBlock();
        change(image);
        cBlockRecordFile file;
        KV_EXPECT_ERROR(file.OpenArchive(new cRecordingArchive(image), 5), eArchiveFormat, kBadFormat);
        // A refused file must end up closed, not half open on a block that failed its check.
        EXPECT_FALSE(file.IsOpen()) << index;
        cHierDatabase db(false, u'\\');
        KV_EXPECT_ERROR(db.OpenArchive(new cRecordingArchive(image), 5), eArchiveFormat, kBadFormat);
        EXPECT_FALSE(db.IsOpen()) << index;
        ++index;
    }
}

TEST(DamagedFile, BadAddressesRaiseTheFormatError)
{
    const std::string image = SampleImage(4);
    cCraft base(image);
    const cRecordAddr top = base.db.GetRootArrayAddr();
    // The top level's array record points to its first entry, which is alpha.
    const cRecordAddr alpha = base.Info(top).mArray;

    // Each case rewrites alpha's next address.
    struct {
        cRecordAddr next;
        const char* what;
    } cases[] = {
        {{99, 0}, "block past the end"},
        {{0, 300}, "index past the count"},
        {{0, -2}, "negative index"},
        {{-7, 0}, "negative block"},
        {alpha, "itself"},
    };
    for (auto& c : cases) {
        cCraft craft(image);
        cHierEntry entry = craft.Entry(alpha);
        entry.mNext = c.next;
        util_RewriteObject(craft.db, entry, alpha);
        // The constructor already loads the top level by following the next addresses, so the
        // error comes before any call on the iterator.
        EXPECT_THROW(cHierDatabaseIter it(craft.db), eArchiveFormat) << c.what;
    }

    // A free slot.
    {
        cCraft craft(image);
        cHierEntry entry = craft.Entry(alpha);
        const cRecordAddr freed = craft.db.AddItem("temporary", 9);
        // Without a used slot behind it, removal would drop the freed slot from the count, and the
        // case would only repeat the index past the count.
        craft.db.AddItem("keeps the slot inside the count", 31);
        craft.db.RemoveItem(freed);
        entry.mNext = freed;
        util_RewriteObject(craft.db, entry, alpha);
        EXPECT_THROW(cHierDatabaseIter it(craft.db), eArchiveFormat);
    }
    // A data address into nowhere.
    {
        cCraft craft(image);
        cHierEntry entry = craft.Entry(alpha);
        entry.mData = {40, 2};
        util_RewriteObject(craft.db, entry, alpha);
        // Building the iterator succeeds because a data address isn't followed until GetData.
        // HasData is true for an address that isn't null, even one that leads nowhere.
        cHierDatabaseIter it(craft.db);
        ASSERT_TRUE(it.HasData());
        int length = 0;
        EXPECT_THROW(it.GetData(&length), eArchiveFormat);
    }
}

TEST(DamagedFile, SiblingListThatLinksBackEndsWithAnError)
{
    const std::string image = SampleImage(6);
    // Targets 0 to 4 give loops of six entries down to two. An entry that links to itself is
    // covered by the test above.
    for (int target = 0; target < 5; ++target) {
        cCraft craft(image);
        cHierDatabaseIter it(craft.db);
        it.Descend(); // alpha's files
        const cRecordAddr first = it.GetArrayInfo().mArray;
        std::vector<cRecordAddr> addrs;
        // This loop stops only at a null address, so it has to run before the list is bent into a
        // ring.
        for (cRecordAddr a = first; !a.IsNull(); a = craft.Entry(a).mNext)
            addrs.push_back(a);
        ASSERT_EQ(addrs.size(), 6u);
        cHierEntry last = craft.Entry(addrs.back());
        last.mNext = addrs[static_cast<size_t>(target)];
        util_RewriteObject(craft.db, last, addrs.back());
        // The iterator had loaded alpha's files while they were intact. Going up and descending
        // again makes it read the damaged list.
        it.Ascend();
        it.SeekTo(u"alpha");
        EXPECT_THROW(it.Descend(), eArchiveFormat) << target;
        // Descend has to read the whole child array before it gives up its old position, or the
        // error would leave the iterator between two levels.
        EXPECT_EQ(it.GetName(), u"alpha"); // nothing changed
        EXPECT_EQ(it.GetCwd(), u"");
    }
}

TEST(DamagedFile, ChildArrayMustBelongToTheArrayItIsReachedFrom)
{
    const std::string image = SampleImage(3);
    cCraft craft(image);
    cHierDatabaseIter it(craft.db);
    ASSERT_TRUE(it.SeekTo(u"beta"));
    const cRecordAddr betaChild = craft.Entry(it.GetCurrentAddr()).mChild;
    ASSERT_TRUE(it.SeekTo(u"alpha"));
    const cRecordAddr alphaAddr = it.GetCurrentAddr();

    // alpha's child pointer leads to the top level itself, then to alpha's
    // own entry record.
    for (cRecordAddr wrong : {craft.db.GetRootArrayAddr(), alphaAddr}) {
        // The entry is read afresh on each pass, so only its child address differs from the sound
        // record.
        cHierEntry alpha = craft.Entry(alphaAddr);
        alpha.mChild = wrong;
        util_RewriteObject(craft.db, alpha, alphaAddr);
        // Listing the top level doesn't follow child addresses, so the constructor and SeekTo
        // succeed and the error waits for Descend.
        cHierDatabaseIter fresh(craft.db);
        ASSERT_TRUE(fresh.SeekTo(u"alpha"));
        EXPECT_THROW(fresh.Descend(), eArchiveFormat);
        EXPECT_TRUE(fresh.AtRoot());
    }
    // An array whose parent says it is the top level's sibling.
    ASSERT_TRUE(it.SeekTo(u"beta"));
    cHierArrayInfo info = craft.Info(betaChild);
    // The array now names itself as its parent, while Descend reaches it from the top level, and
    // the two have to agree.
    info.mParent = betaChild;
    util_RewriteObject(craft.db, info, betaChild);
    EXPECT_THROW(it.Descend(), eArchiveFormat);
}

TEST(DamagedFile, DamagedHeaderInALaterBlockIsCaughtBeforeUse)
{
    std::string image = SampleImage();
    ASSERT_GE(image.size(), 2u * kBlock);
    Put32(image, kBlock + 4, 300); // block 1 claims 300 entries
    // Opening succeeds, since only block 0 is checked then. A later block is checked when
    // something in it is asked for.
    cCraft craft(image);
    EXPECT_THROW(
        {
            cHierDatabaseIter it(craft.db);
            Walk(it);
        },
        eArchiveFormat);
    KV_EXPECT_ERROR(craft.db.GetItem(1, 0, nullptr), eArchiveFormat,
                    TSTRING(kBadFormat) + u": block 1 is damaged");

    // The room search meets it as well once block 0 is full.
    cBlockRecordFile file;
    std::string full = FreshBlock() + FreshBlock() + FreshBlock();
    Put32(full, kBlock + 4, 300);
    file.OpenArchive(new cRecordingArchive(full), 5);
    // This leaves 4070 - 8 - 4000 = 62 bytes in block 0, so a request for 100 bytes has to look at
    // block 1 before it can get to the sound block 2.
    file.AddItem(std::string(4000, 'x').data(), 4000);
    EXPECT_THROW(file.AddItem("more", 100), eArchiveFormat);
}

TEST(DamagedFile, TruncatedFileLosesItsTailNotItsSafety)
{
    const std::string image = SampleImage();
    const int blocks = static_cast<int>(image.size() / kBlock);
    ASSERT_GE(blocks, 2);
    cCraft whole(image);
    cHierDatabaseIter all(whole.db);
    const int entries = Walk(all);

    // Each cut loses at least one block: one byte less makes the last block a short tail, which
    // isn't counted, and the last two lengths leave block 0 alone.
    for (size_t cut : {image.size() - 1, image.size() - kBlock, size_t{kBlock + 17}, size_t{kBlock}}) {
        cCraft craft(image.substr(0, cut));
        EXPECT_LT(craft.db.GetNumBlocks(), blocks);
        try {
            cHierDatabaseIter it(craft.db);
            // Either outcome is right: the walk ends with fewer entries, or it meets an address in
            // a lost block and raises the format error.
            EXPECT_LT(Walk(it), entries);
        } catch (const eArchiveFormat&) {
            // An address into the lost blocks.
        }
    }
    // 4000 bytes hold no whole block, yet the file isn't empty, so it is refused and not formatted
    // as a new one.
    cHierDatabase tiny(false, u'\\');
    KV_EXPECT_ERROR(tiny.OpenArchive(new cRecordingArchive(image.substr(0, 4000)), 5), eArchiveFormat, kBadFormat);
}

// Bytes flipped anywhere: opening, walking and changing the database either
// work or raise an eError; nothing else happens.
TEST(DamagedFile, RandomDamageOnlyEverGivesTheSystemsErrors)
{
    const std::string image = SampleImage(30);
    std::mt19937 random(11);
    int failures = 0, walked = 0;
    for (int round = 0; round < 1000; ++round) {
        std::string damaged = image;
        const int flips = 1 + static_cast<int>(random() % 6);
        for (int f = 0; f < flips; ++f) {
            // Now and then in the headers and first index entries of blocks
            // 0 and 1, else anywhere.
            const size_t at = random() % 4 == 0 ? random() % 64 + (random() % 2) * kBlock : random() % damaged.size();
            // A third of the changes write 0xFF, which turns up in negative numbers and in null or
            // terminator fields more often than random bytes would.
            damaged[at] = static_cast<char>(random() % 3 == 0 ? 0xFF : random());
        }
        // The new length can be anything from 0 to one byte less than the image, so block 0 itself
        // may be cut.
        if (round % 10 == 0)
            damaged.resize(random() % damaged.size());
        try {
            cHierDatabase db(false, u'\\');
            // Three pages force evictions during the walk and the changes, so damaged blocks are
            // also written back and read again.
            db.OpenArchive(new cRecordingArchive(damaged), 3);
            cHierDatabaseIter it(db);
            Walk(it);
            // Counted before the changes begin, so a round whose walk succeeds and whose later
            // changes raise an error adds to both counters.
            ++walked;
            it.SeekToRoot();
            it.CreateEntry(u"new entry");
            it.SetData("data", 4);
            it.SeekToRoot();
            // Damage may have lost beta or its child array without raising an error, so both are
            // checked before descending.
            if (it.SeekTo(u"beta") && it.CanDescend()) {
                it.Descend();
                it.SeekBegin();
                if (!it.Done()) {
                    // The entry itself goes last, because the two calls before it work on its
                    // data.
                    it.SetData("replaced", 8);
                    it.RemoveData();
                    it.DeleteEntry();
                }
            }
            // Closing inside the try block lets an error from the final write-back count as a
            // failure of this round.
            db.Close();
        } catch (const eError&) {
            ++failures;
        }
    }
    // Both counters must have moved: with no failures the damage would have missed everything that
    // matters, and with no finished walks the code behind the walk would never have run.
    EXPECT_GT(failures, 0);
    EXPECT_GT(walked, 0);
}
