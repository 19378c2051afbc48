#include "core/coreerrors.h"
#include "core/stringhashtable.h"
#include "platform/lebytes.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The bucket function written out step by step over the key's bytes, with a
// plain division: what the table's own function must agree with.
uint32_t ReferenceBucket(const std::u16string& key, uint32_t n)
{
    std::vector<uint8_t> bytes(2 * key.size());
    for (size_t i = 0; i < key.size(); ++i)
        le::Put16(&bytes[2 * i], key[i]);
    uint32_t h = bytes.empty() ? 0 : bytes[0];
    for (uint8_t b : bytes)
        h = ((h << 9) ^ b) % n;
    return h;
}

template <class Table>
std::vector<std::pair<TSTRING, int>> Visit(const Table& table)
{
    std::vector<std::pair<TSTRING, int>> seen;
    for (cStringHashTableIter<int> it(table); !it.IsDone(); it.Next())
        seen.emplace_back(it.GetKey(), it.GetValue());
    return seen;
}

} // namespace

TEST(StringHashTable, WorkedBuckets)
{
    struct {
        const char16_t* key;
        int buckets;
        int expected;
    } const cases[] = {
        {u"m", 17, 8},          {u"m", 6007, 142},       {u"m", 49999, 30076},
        {u"-check", 17, 9},     {u"-check", 6007, 2481}, {u"POLFILE", 17, 4},
        {u"POLFILE", 6007, 4872}, {u"", 17, 0},          {u"", 49999, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringHashBucket(c.key, c.buckets), c.expected) << "case " << (&c - cases);
        cStringHashTable<int> table(c.buckets);
        EXPECT_EQ(table.BucketOf(c.key), c.expected);
    }
}

TEST(StringHashTable, BucketAgreesWithDivisionForAnyCount)
{
    // Counts include 1 and counts so large that h << 9 wraps in 32 bits.
    std::mt19937 random(7);
    const uint32_t counts[] = {1, 2, 17, 6007, 49999, 65536, 8388617, 2147483647u};
    for (uint32_t n : counts) {
        cStringHash hash(static_cast<int>(n));
        for (int i = 0; i < 300; ++i) {
            std::u16string key(random() % 12, u'\0');
            for (char16_t& u : key)
                u = static_cast<char16_t>(random());
            ASSERT_EQ(hash.Bucket(key), ReferenceBucket(key, n)) << "count " << n;
        }
    }
}

TEST(StringHashTable, InsertLookupAndReplace)
{
    cStringHashTable<TSTRING> table(17);
    TSTRING out = u"untouched";
    EXPECT_FALSE(table.Lookup(u"POLFILE", out));
    EXPECT_EQ(out, u"untouched");

    EXPECT_FALSE(table.Insert(u"POLFILE", u"a"));
    EXPECT_TRUE(table.Insert(u"POLFILE", u"b"));
    EXPECT_EQ(table.GetEntryCount(), 1);
    ASSERT_TRUE(table.Lookup(u"POLFILE", out));
    EXPECT_EQ(out, u"b");

    // Case matters; the empty key is a key like any other.
    EXPECT_FALSE(table.Lookup(u"polfile", out));
    EXPECT_FALSE(table.Insert(u"polfile", u"lower"));
    EXPECT_FALSE(table.Insert(u"", u"empty"));
    EXPECT_EQ(table.GetEntryCount(), 3);
    ASSERT_TRUE(table.Lookup(u"", out));
    EXPECT_EQ(out, u"empty");
    ASSERT_NE(table.Find(u"polfile"), nullptr);
    EXPECT_EQ(*table.Find(u"polfile"), u"lower");

    table.Clear();
    EXPECT_EQ(table.GetEntryCount(), 0);
    EXPECT_EQ(table.Find(u"POLFILE"), nullptr);
    EXPECT_FALSE(table.Insert(u"POLFILE", u"again"));
}

TEST(StringHashTable, EmplaceFindsOrAppends)
{
    // One bucket, so every key shares the chain: a present key gives its own
    // value, an absent one a default value at the chain's end.
    cStringHashTable<int> chain(1);
    chain.Insert(u"a", 1);
    auto [absent, added] = chain.Emplace(u"b");
    ASSERT_TRUE(added);
    EXPECT_EQ(*absent, 0);
    *absent = 2;
    auto [present, again] = chain.Emplace(u"a");
    EXPECT_FALSE(again);
    EXPECT_EQ(*present, 1);
    EXPECT_EQ(chain.GetEntryCount(), 2);
    EXPECT_EQ(Visit(chain), (std::vector<std::pair<TSTRING, int>>{{u"a", 1}, {u"b", 2}}));
}

TEST(StringHashTable, IterationIsBucketByBucketInInsertionOrder)
{
    cStringHashTable<int> empty(17);
    EXPECT_TRUE(Visit(empty).empty());

    // One bucket: the chain keeps first-insertion order, and a replaced
    // value keeps its node's place.
    cStringHashTable<int> chain(1);
    chain.Insert(u"c", 1);
    chain.Insert(u"a", 2);
    chain.Insert(u"b", 3);
    chain.Insert(u"c", 4);
    EXPECT_EQ(Visit(chain), (std::vector<std::pair<TSTRING, int>>{{u"c", 4}, {u"a", 2}, {u"b", 3}}));

    // Many buckets: every node once, buckets in index order.
    cStringHashTable<int> table(17);
    std::vector<TSTRING> keys;
    for (int i = 0; i < 200; ++i) {
        keys.push_back(u"key" + TSTRING(1, static_cast<char16_t>(u'A' + i % 26)) + TSTRING(i / 26 + 1, u'x'));
        table.Insert(keys.back(), i);
    }
    auto seen = Visit(table);
    ASSERT_EQ(seen.size(), keys.size());
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_LE(table.BucketOf(seen[i - 1].first), table.BucketOf(seen[i].first));
    for (const auto& [key, value] : seen)
        EXPECT_EQ(key, keys[static_cast<size_t>(value)]);

    cStringHashTableIter<int> it(table);
    while (!it.IsDone())
        it.Next();
    it.Next(); // harmless past the end
    EXPECT_TRUE(it.IsDone());
    it.SeekBegin();
    EXPECT_EQ(it.GetKey(), seen[0].first);
}

TEST(StringHashTable, SixteenBitStringKeys)
{
    tStringHashTable<cUcs2String, TSTRING> cache(6007);
    cUcs2String key(u"POLFILE");
    EXPECT_EQ(cache.BucketOf(key), 4872);
    EXPECT_FALSE(cache.Insert(key, u"value"));
    // An equal string with its own representation finds the same node.
    EXPECT_TRUE(cache.Insert(cUcs2String(u"POLFILE"), u"value2"));
    TSTRING out;
    ASSERT_TRUE(cache.Lookup(cUcs2String(u"POLFILE"), out));
    EXPECT_EQ(out, u"value2");
    EXPECT_FALSE(cache.Lookup(cUcs2String(u"POLFIL"), out));
    EXPECT_FALSE(cache.Insert(cUcs2String(), u"empty"));
    EXPECT_EQ(cache.BucketOf(cUcs2String()), 0);
    EXPECT_EQ(cache.GetEntryCount(), 2);
}

TEST(StringHashTable, BucketCountMustBePositive)
{
    EXPECT_THROW(cStringHashTable<int>(0), eInternal);
    EXPECT_THROW(cStringHash(-5), eInternal);
}
