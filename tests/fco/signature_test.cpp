/*
 * Tests the four signature types: their text forms, stored records and comparison, and the way a
 * runner feeds them. Hash puts bytes into a memory archive, lets one runner pass them to all the
 * given signatures, and leaves the results in the caller's own objects. Results are held against
 * fixed digests or against the plain context functions, so the runner's splitting into blocks must
 * not show in a value. The last two tests cover an archive that throws and the base64 conversion
 * on its own.
 */
#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/serializerimpl.h"
#include "fco/fcopropimpl.h"
#include "fco/fcoundefprop.h"
#include "fco/signature.h"
#include "tests/core/bytes_testutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace kvtest;

namespace {

// The runner is given pointers, so the results are found in the caller's objects, which must
// outlive this call. All of them are added before CalculateSignatures, because that one call reads
// the archive for the whole list.
void Hash(const std::string& bytes, std::vector<iSignature*> signatures,
          int blockSize = cArchiveHashRunner::BLOCK_SIZE)
{
    cMemoryArchive archive;
    Fill(archive, bytes);
    cArchiveHashRunner runner(blockSize);
    for (iSignature* signature : signatures)
        runner.AddSig(signature);
    runner.CalculateSignatures(archive);
}

TEST(SignatureTest, TextFormsOfKnownValues)
{
    // A null md5 or sha leaves that base64 text unchecked for the row. The hexadecimal text and
    // the lengths are still checked.
    struct cCase {
        std::string data;
        const char16_t *crc, *crcHex, *md5, *md5Hex, *sha, *shaHex;
    } const cases[] = {
        {"abc", u"BIqnii", u"48aa78a2", u"CQAVCYPNJPsNaWP30o4X9y", u"900150983cd24fb0d6963f7d28e17f72",
         u"KmZPjZHBoFquj4lcXhQwmyc0Nid", u"a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", u"D/////", u"ffffffff", nullptr, u"d41d8cd98f00b204e9800998ecf8427e", nullptr,
         u"da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    };
    for (const cCase& c : cases) {
        cCRC32Signature crc;
        cMD5Signature md5;
        cSHASignature sha;
        cHAVALSignature haval;
        Hash(c.data, {&crc, &md5, &sha, &haval});
        // The 32 bits are cut into one group of 2 and five of 6, with the short group first.
        // 48aa78a2 starts with the bits 01, which give B, then 001000 gives I, and the rest gives
        // qnii.
        EXPECT_EQ(crc.AsString(), c.crc);
        EXPECT_EQ(crc.AsStringHex(), c.crcHex);
        if (c.md5) {
            EXPECT_EQ(md5.AsString(), c.md5);
        }
        EXPECT_EQ(md5.AsStringHex(), c.md5Hex);
        if (c.sha) {
            EXPECT_EQ(sha.AsString(), c.sha);
        }
        EXPECT_EQ(sha.AsStringHex(), c.shaHex);
        // The lengths are fixed and there is no padding: 128 bits are 2 + 21 * 6, so 22
        // characters, and 160 bits are 4 + 26 * 6, so 27.
        EXPECT_EQ(md5.AsString().size(), 22u);
        EXPECT_EQ(sha.AsString().size(), 27u);
        EXPECT_EQ(haval.AsString().size(), 22u);
        EXPECT_EQ(haval.AsStringHex().size(), 32u);
    }

    cCRC32Signature small;
    // The hexadecimal text of a CRC drops leading zeros, so this value prints as abcd and zero
    // prints as a single 0. The base64 text keeps its 6 characters, with A for each group of zero
    // bits.
    small.SetValue(0x0000ABCD);
    EXPECT_EQ(small.AsStringHex(), u"abcd");
    EXPECT_EQ(small.AsString(), u"AAAKvN");
    // A signature that was never fed has a digest of zero bytes, and so prints as a row of A.
    EXPECT_EQ(cMD5Signature().AsString(), TSTRING(22, u'A'));
    EXPECT_EQ(cSHASignature().AsString(), TSTRING(27, u'A'));
    small.SetValue(0);
    EXPECT_EQ(small.AsStringHex(), u"0");
}

// The runner delivers the 10000 bytes as 4096, 4096 and 1808, while HavalUpdate gets them in one
// piece. Equal digests show that the split does not matter.
TEST(SignatureTest, HavalMatchesItsOwnDigestFunctions)
{
    const std::string data(10000, 'q');
    cHAVALSignature haval;
    Hash(data, {&haval});
    HavalContext ctx;
    HavalInit(&ctx);
    HavalUpdate(&ctx, data.data(), data.size());
    uint8_t digest[16];
    HavalFinal(&ctx, digest);
    EXPECT_EQ(std::memcmp(haval.GetDigest(), digest, 16), 0);
}

// Counts the blocks it is fed; its own Update path is taken.
class cCountingSignature : public cCRC32Signature {
public:
    // Notes the length and then hands the same bytes on, so the value stays that of a plain CRC
    // and can be compared with one.
    void Update(const uint8_t* data, int32_t length) override
    {
        lengths.push_back(length);
        cCRC32Signature::Update(data, length);
    }
    std::vector<int32_t> lengths;
};

// Reading ends with the first block that is shorter than the block size, and that block is still
// passed on, even when it is empty. So 4096 bytes give the lengths 4096 and 0, and 5000 bytes give
// 4096 and 904.
TEST(SignatureTest, OnePassInBlocksAndTheSameValuesEitherWay)
{
    struct {
        size_t size;
        std::vector<int32_t> blocks;
        int blockSize = cArchiveHashRunner::BLOCK_SIZE;
    } const cases[] = {
        {0, {0}}, {4096, {4096, 0}}, {5000, {4096, 904}}, {8192 + 1, {4096, 4096, 1}},
        // A large block, and a size below 1 that means the default.
        {25000, {10000, 10000, 5000}, 10000}, {20000, {10000, 10000, 0}, 10000}, {5000, {4096, 904}, 0},
    };
    for (const auto& c : cases) {
        std::string data(c.size, '\0');
        // Neighbouring bytes differ: the values run 3, 10, 17 and so on, and wrap past 255, so
        // index 37 gives 262, stored as 6.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 7 + 3);
        cCountingSignature counted;
        cCRC32Signature crc;
        cMD5Signature md5, secondMd5;
        cSHASignature sha;
        // Two MD5 signatures share the pass, which shows that signatures of one type do not
        // disturb each other.
        Hash(data, {&counted, &crc, &md5, &sha, &secondMd5}, c.blockSize);
        EXPECT_EQ(counted.lengths, c.blocks) << c.size;
        EXPECT_EQ(counted.GetValue(), crc.GetValue());
        EXPECT_EQ(crc.GetValue(), Crc32Of(data.data(), data.size()));
        EXPECT_TRUE(md5.IsEqual(secondMd5));
        Md5Context ctx;
        Md5Init(&ctx);
        Md5Update(&ctx, data.data(), data.size());
        Md5Final(&ctx);
        EXPECT_EQ(std::memcmp(md5.GetDigest(), ctx.digest, 16), 0);
    }
}

TEST(SignatureTest, EqualityOnlyComparison)
{
    cMD5Signature a, b;
    cSHASignature sha;
    Hash("x", {&a});
    Hash("x", {&b});
    const iFCOProp* undef = cFCOUndefinedProp::GetInstance();
    EXPECT_EQ(a.Compare(&b, iFCOProp::OP_EQ), iFCOProp::CMP_TRUE);
    EXPECT_EQ(a.Compare(&b, iFCOProp::OP_NE), iFCOProp::CMP_FALSE);
    // The operator is judged before the operand: an ordering is unsupported even against an
    // undefined value. For the equality operators an undefined value simply counts as different.
    EXPECT_EQ(a.Compare(&b, iFCOProp::OP_LT), iFCOProp::CMP_UNSUPPORTED);
    EXPECT_EQ(a.Compare(undef, iFCOProp::OP_LT), iFCOProp::CMP_UNSUPPORTED);
    EXPECT_EQ(a.Compare(undef, iFCOProp::OP_NE), iFCOProp::CMP_TRUE);
    EXPECT_EQ(a.Compare(undef, iFCOProp::OP_EQ), iFCOProp::CMP_FALSE);
    // A different property type is a result of its own, not mere inequality, and this holds
    // between two signature types as well.
    EXPECT_EQ(a.Compare(&sha, iFCOProp::OP_EQ), iFCOProp::CMP_WRONG_PROP_TYPE);
    const cFCOPropInt32 number(1);
    EXPECT_EQ(a.Compare(&number, iFCOProp::OP_EQ), iFCOProp::CMP_WRONG_PROP_TYPE);
    Hash("y", {&b});
    EXPECT_EQ(a.Compare(&b, iFCOProp::OP_EQ), iFCOProp::CMP_FALSE);
    b.Copy(&a);
    EXPECT_TRUE(b.IsEqual(a));
}

TEST(SignatureTest, RecordsRoundTrip)
{
    cCRC32Signature crc;
    cMD5Signature md5;
    cSHASignature sha;
    cHAVALSignature haval;
    Hash("abc", {&crc, &md5, &sha, &haval});

    cMemoryArchive archive;
    cSerializerImpl writer(&archive, cSerializerImpl::S_WRITE);
    writer.Begin();
    for (const iSignature* s : std::initializer_list<const iSignature*>{&crc, &md5, &sha, &haval})
        s->Write(&writer);
    // The records are bare digests in writing order, without a length or type mark between them,
    // so they must be read back in the same order. Their sizes add up to 56 bytes.
    EXPECT_EQ(Contents(archive).substr(0, 4 + 16), Hex("48aa78a2 900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(archive.GetLength(), 4 + 16 + 20 + 16);

    archive.Seek(0, cBidirArchive::BEGINNING);
    cSerializerImpl reader(&archive, cSerializerImpl::S_READ);
    reader.Begin();
    cCRC32Signature crc2;
    cMD5Signature md52;
    cSHASignature sha2;
    cHAVALSignature haval2;
    std::vector<std::pair<iSignature*, iSignature*>> pairs = {{&crc2, &crc}, {&md52, &md5}, {&sha2, &sha}, {&haval2, &haval}};
    for (auto& [back, original] : pairs) {
        back->Read(&reader, 0);
        EXPECT_TRUE(back->IsEqual(*original));
    }
    const char16_t* messages[] = {u"CRC32 Read", u"MD5 Read", u"SHA Read", u"HAVAL Read"};
    // The version has to be refused before any data is read. The reader already stands at the end
    // of the archive, where a read would fail with another error than the one caught here.
    for (size_t i = 0; i < pairs.size(); ++i) {
        try {
            pairs[i].first->Read(&reader, 2);
            ADD_FAILURE() << "no error";
        } catch (const eSerializerVersionMismatch& e) {
            EXPECT_EQ(e.GetMsg(), messages[i]);
        }
    }
}

TEST(SignatureTest, ArchiveErrorPassesOut)
{
    class cFailingArchive : public cArchive {
    public:
        // Never reports the end, so the runner has to go on to Read and meet the exception there.
        bool AtEnd() override { return false; }
        int Read(void*, int) override { throw eArchiveRead(u"broken", u"read failed"); }
        int Write(const void*, int) override { return 0; }
    } archive;
    cCRC32Signature crc;
    cArchiveHashRunner runner;
    runner.AddSig(&crc);
    EXPECT_THROW(runner.CalculateSignatures(archive), eArchiveRead);
}

TEST(SignatureTest, Base64ShortGroupFirst)
{
    const uint8_t bytes[] = {0xFF, 0x00, 0x80};
    char out[8];
    // The count is in bits. 8 bits of FF split into 11 and 111111, giving D and a slash; 16 bits
    // split into 1111, 111100 and 000000, giving P8A; 24 bits divide evenly and have no short
    // group.
    EXPECT_STREQ(BytesToBase64(bytes, out, 8), "D/");
    EXPECT_STREQ(BytesToBase64(bytes, out, 24), "/wCA");
    EXPECT_STREQ(BytesToBase64(bytes, out, 16), "P8A");
    const uint32_t words[] = {0x01020304};
    // The count is in words here, and each word is taken from its most significant byte. The
    // leading bits 00 give A, and 000001 000000 100000 001100 000100 give BAgME.
    EXPECT_STREQ(WordsToBase64(words, out, 1), "ABAgME");
}

} // namespace
