/*
 * Checks the CRC, MD5, SHA-1 and HAVAL code against system tools, published values and, if built
 * in, libmhash, and then against itself: fast against portable paths, whole against split input,
 * and the combined pass against separate digests. DigestHex runs one digest from Init to Final and
 * returns hex text for comparison. A cCpuFeatureMask takes the given processor features away until
 * its scope ends, so a digest computed before it in a block uses the fast path and one computed
 * after it the portable path.
 */
#include "core/cpufeatures.h"
#include "core/crc32.h"
#include "core/digestpass.h"
#include "core/haval.h"
#include "core/md5.h"
#include "core/sha1.h"
#include "tests/support/testsupport.h"

#ifdef KV_HAVE_MHASH
#include <mhash.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using kvtest::RandomBytes;

// The two HAVAL kinds share Init and Update and differ only in the function that finishes them.
enum class eDigest { CRC32, MD5, SHA1, HAVAL, HAVAL_PUBLISHED };

std::string Hex(const uint8_t* bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

// Prints each word by value, highest digit first, as a CRC or SHA-1 digest is written. Running Hex
// over the same memory would reverse the bytes of each word on a little-endian machine.
std::string WordsHex(const uint32_t* words, size_t n)
{
    std::string s;
    char buf[9];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%08x", words[i]);
        s += buf;
    }
    return s;
}

// The digest of data in lowercase hex (the CRC as eight digits), fed to the
// digest's Update in pieces of at most piece bytes.
std::string DigestHex(eDigest kind, const std::string& data, size_t piece = std::string::npos)
{
    // With the default piece the first step moves past the end of the data, so the whole message
    // goes into a single update.
    const auto feed = [&](auto update) {
        for (size_t at = 0; at < data.size(); at += piece)
            update(data.data() + at, std::min(piece, data.size() - at));
        // The loop does not run for an empty message, so this makes one update of length 0 and
        // covers that case too.
        if (data.empty())
            update(data.data(), 0);
    };
    switch (kind) {
    case eDigest::CRC32: {
        Crc32Context c;
        Crc32Init(&c);
        feed([&](const char* p, size_t n) { Crc32Update(&c, p, n); });
        Crc32Final(&c);
        return WordsHex(&c.crc, 1);
    }
    case eDigest::MD5: {
        Md5Context c;
        Md5Init(&c);
        feed([&](const char* p, size_t n) { Md5Update(&c, p, n); });
        Md5Final(&c);
        return Hex(c.digest, 16);
    }
    case eDigest::SHA1: {
        Sha1Context c;
        Sha1Init(&c);
        feed([&](const char* p, size_t n) { Sha1Update(&c, p, n); });
        Sha1Final(&c);
        // The finished SHA-1 digest is read from the state words, whereas MD5 has a separate byte
        // array for it.
        return WordsHex(c.state, 5);
    }
    case eDigest::HAVAL:
    case eDigest::HAVAL_PUBLISHED: {
        HavalContext c;
        HavalInit(&c);
        feed([&](const char* p, size_t n) { HavalUpdate(&c, p, n); });
        uint8_t out[16];
        (kind == eDigest::HAVAL ? HavalFinal : HavalFinalPublished)(&c, out);
        return Hex(out, 16);
    }
    }
    return {};
}

// The first word a system tool prints for a file, or "" when it cannot run.
std::string ToolOutput(const std::string& tool, const std::string& path)
{
    std::string cmd = tool + " '" + path + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return {};
    char buf[256] = {};
    std::string word;
    // The width of 255 leaves room for the terminating zero in buf. The first word is enough
    // because these tools print the checksum before the file name.
    if (std::fscanf(p, "%255s", buf) == 1)
        word = buf;
    pclose(p);
    return word;
}

bool HaveTool(const char* tool)
{
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Lengths around every block and fold boundary the digests have, and
// beyond the pieces the one-pass update takes.
const size_t kLengths[] = {0,   1,   3,   15,   16,   17,   55,   56,   63,    64,    65,   117,
                           118, 127, 128, 129,  1000, 4095, 4096, 4097, 65537, (1u << 20) + 7};

// The same files seen by a system tool and by our digest, on each code path
// the processor offers (all features, then none).
void CompareWithTool(eDigest kind, const char* tool, bool decimal)
{
    // The skip returns from this helper only, which ends the test because its callers do nothing
    // else.
    if (!HaveTool(tool))
        GTEST_SKIP() << tool << " is not installed";
    kvtest::cTempDir dir;
    // Lengths 55 and 56 lie on either side of the padding limit of MD5 and SHA-1: 55 bytes, one
    // padding byte and an 8-byte length fill a 64-byte block exactly, while 56 bytes need a second
    // block.
    for (size_t len : kLengths) {
        std::string data = RandomBytes(len, static_cast<unsigned>(len));
        std::string path = dir.WriteFile("f" + std::to_string(len), data);
        std::string want = ToolOutput(tool, path);
        if (decimal) {
            char buf[9];
            // cksum prints a decimal number, which is turned into the eight hex digits of
            // DigestHex: 255 becomes 000000ff.
            std::snprintf(buf, sizeof buf, "%08lx", std::strtoul(want.c_str(), nullptr, 10));
            want = buf;
        }
        EXPECT_EQ(DigestHex(kind, data), want) << tool << ", " << len << " bytes";
        // All bits set takes every feature away for the second run; the mask ends with the loop
        // body, so the next length starts on the fast path again.
        cCpuFeatureMask portable(~0u);
        EXPECT_EQ(DigestHex(kind, data), want) << tool << ", " << len << " bytes, portable";
    }
}

} // namespace

// cksum uses the POSIX CRC, which also runs the message length through the remainder, so its
// values differ from the CRC-32 of zip files. An empty file gives 4294967295, or ffffffff.
TEST(Crc32, MatchesCksumOnFiles) { CompareWithTool(eDigest::CRC32, "cksum", true); }
TEST(Md5, MatchesMd5sumOnFiles) { CompareWithTool(eDigest::MD5, "md5sum", false); }
TEST(Sha1, MatchesSha1sumOnFiles) { CompareWithTool(eDigest::SHA1, "sha1sum", false); }

// Folding against the tables over every length up to a few fold blocks, at
// every alignment, continuing from a running remainder.
TEST(Crc32, FoldingAndTablesAgree)
{
    // Without these features both runs would use the tables, and comparing them would prove
    // nothing.
    if (!CpuHas(CPU_PCLMUL | CPU_SSSE3))
        GTEST_SKIP() << "this processor has no carry-less multiplication";
    const std::string data = RandomBytes(700, 7);
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t len = 0; offset + len <= data.size(); ++len) {
            // The 5-byte prefix makes the second update continue from a remainder left by earlier
            // data instead of the initial one.
            for (size_t prefix : {0, 5}) {
                auto crcOf = [&] {
                    Crc32Context c;
                    Crc32Init(&c);
                    Crc32Update(&c, data.data(), prefix);
                    Crc32Update(&c, data.data() + offset, len);
                    Crc32Final(&c);
                    return c.crc;
                };
                // This must run before the mask below is created, or both values would come from
                // the tables.
                uint32_t fast = crcOf();
                cCpuFeatureMask portable(CPU_PCLMUL);
                ASSERT_EQ(fast, crcOf()) << "offset " << offset << ", length " << len << ", prefix " << prefix;
            }
        }
    }
}

TEST(Md5, PublishedVectors)
{
    struct {
        const char* message;
        const char* digest;
    } rows[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(DigestHex(eDigest::MD5, r.message), r.digest) << '"' << r.message << '"';
}

TEST(Sha1, PublishedVectors)
{
    struct {
        std::string message;
        const char* digest;
    } rows[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& r : rows) {
        // 1000 is not a multiple of 64: the first piece fills 15 blocks and leaves 40 bytes, so
        // the context has to carry a partial block from one update to the next.
        EXPECT_EQ(DigestHex(eDigest::SHA1, r.message, 1000), r.digest) << r.message.size() << " bytes";
        cCpuFeatureMask portable(CPU_SHA);
        EXPECT_EQ(DigestHex(eDigest::SHA1, r.message, 1000), r.digest) << r.message.size() << " bytes, portable";
    }
}

TEST(Sha1, InstructionsAndPortableAgree)
{
    if (!CpuHas(CPU_SHA | CPU_SSE41 | CPU_SSSE3))
        GTEST_SKIP() << "this processor has no SHA instructions";
    const std::string data = RandomBytes(2000, 11);
    // As 7 and 64 have no common factor, the 286 lengths tried reach every possible fill of the
    // last 64-byte block.
    for (size_t len = 0; len <= data.size(); len += 7) {
        std::string message = data.substr(0, len);
        std::string fast = DigestHex(eDigest::SHA1, message);
        cCpuFeatureMask portable(CPU_SHA);
        ASSERT_EQ(fast, DigestHex(eDigest::SHA1, message)) << len << " bytes";
    }
}

// Every digest gives the same value however the message is split into
// updates, across each block boundary.
TEST(Digests, PiecesGiveTheSameDigest)
{
    const std::string data = RandomBytes(1500, 3);
    // The published HAVAL form is left out because it takes the same updates as the stored one.
    for (eDigest kind : {eDigest::CRC32, eDigest::MD5, eDigest::SHA1, eDigest::HAVAL}) {
        const std::string whole = DigestHex(kind, data);
        // The sizes lie around the 64-byte blocks of MD5 and SHA-1 and the 128-byte blocks of
        // HAVAL; pieces of 1 fill each block byte by byte.
        for (size_t piece : {1, 63, 64, 65, 117, 127, 128, 129, 1000})
            EXPECT_EQ(DigestHex(kind, data, piece), whole) << "digest " << int(kind) << ", pieces of " << piece;
    }
}

// The published form proves the rounds against an independent HAVAL: every
// length through both padding cases and a few blocks.
TEST(Haval, PublishedFormMatchesReference)
{
    // Stands before the skip so that the empty message is checked even in builds without libmhash.
    EXPECT_EQ(DigestHex(eDigest::HAVAL_PUBLISHED, ""), "c68f39913f901f3ddf44c707357a7d70");
#ifndef KV_HAVE_MHASH
    GTEST_SKIP() << "libmhash-dev is not installed (the reference HAVAL)";
#else
    const std::string data = RandomBytes(5000, 5);
    // Steps of 1 up to 400 cover every length through three full 128-byte blocks, which includes
    // both padding cases; after that, steps of 97 keep the run short while the fill of the last
    // block still changes.
    for (size_t len = 0; len <= data.size(); len += (len < 400 ? 1 : 97)) {
        MHASH td = mhash_init(MHASH_HAVAL128);
        ASSERT_NE(td, MHASH_FAILED);
        mhash(td, data.data(), static_cast<mutils_word32>(len));
        auto* ref = static_cast<uint8_t*>(mhash_end(td));
        std::string want = Hex(ref, 16);
        // mhash_end returns allocated memory that the caller has to release, so the hex copy is
        // made first.
        std::free(ref);
        ASSERT_EQ(DigestHex(eDigest::HAVAL_PUBLISHED, data.substr(0, len)), want) << len << " bytes";
    }
#endif
}

// The stored form: 0x80 as the first padding byte, so other values than the
// published ones; the context is cleared afterwards.
TEST(Haval, StoredFormAndClearedContext)
{
    struct {
        std::string message;
        const char* digest;
    } rows[] = {
        {"", "1bdc556b29ad02ec09af8c66477f2a87"},
        {"abc", "c79c31129c3fe87e506b46c6913c52ac"},
        {std::string(117, 'x'), "ba3d936eee456d1209a8298aa0cc85b6"},
        {std::string(118, 'x'), "9cc514c97906f355bbc0be686b577a6d"},
    };
    // 117 bytes, one padding byte and the 10-byte trailer of HAVAL fill a 128-byte block exactly;
    // 118 bytes no longer fit and need another block.
    for (const auto& r : rows) {
        EXPECT_EQ(DigestHex(eDigest::HAVAL, r.message), r.digest) << r.message.size() << " bytes";
        EXPECT_NE(DigestHex(eDigest::HAVAL, r.message), DigestHex(eDigest::HAVAL_PUBLISHED, r.message));
    }
    HavalContext c;
    HavalInit(&c);
    HavalUpdate(&c, "abc", 3);
    uint8_t out[16];
    HavalFinal(&c, out);
    // Looks at the raw memory of the whole context, so a field added to HavalContext later has to
    // be cleared by HavalFinal as well.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&c);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof c, [](uint8_t b) { return b == 0; }));
}

// One pass over a stream of buffers gives each selected context what its
// own updates give, for every set of digests, with and without the SHA
// instructions, also when MD5 and HAVAL start out of step with each other.
TEST(DigestPass, MatchesEachDigestAlone)
{
    const std::string data = RandomBytes(30000, 9);
    const std::string md5Lead = "12345", havalLead(70, 'h');
    for (unsigned variant = 0; variant < 32; ++variant) {
        // The low four bits choose the digests and the fifth takes the SHA instructions away:
        // variant 21 is 16 + 5, so CRC and SHA-1 without those instructions. Variants 0 and 16
        // choose no digest and are skipped.
        const unsigned set = variant % 16;
        if (set == 0)
            continue;
        cCpuFeatureMask mask(variant < 16 ? 0u : uint32_t{CPU_SHA});
        for (size_t piece : {1, 100, 4096, 9000, 30000}) {
            for (bool outOfStep : {false, true}) {
                Crc32Context crc;
                Md5Context md5;
                Sha1Context sha1;
                HavalContext haval;
                cDigestPass pass;
                // A null pointer leaves that digest out of the pass. The contexts belong to this
                // block and must outlive the pass that points to them.
                pass.crc32 = (set & 1) ? &crc : nullptr;
                pass.md5 = (set & 2) ? &md5 : nullptr;
                pass.sha1 = (set & 4) ? &sha1 : nullptr;
                pass.haval = (set & 8) ? &haval : nullptr;
                // Has to come before the lead bytes below, because starting a context again would
                // discard them.
                pass.Init();
                std::string md5Data = data, havalData = data;
                // The leads leave MD5 5 bytes into a 64-byte block and HAVAL 70 bytes into a
                // 128-byte one, so their block boundaries no longer fall on the same input bytes.
                // The expected values are then taken over lead plus data.
                if (outOfStep) {
                    Md5Update(&md5, md5Lead.data(), md5Lead.size());
                    HavalUpdate(&haval, havalLead.data(), havalLead.size());
                    md5Data = md5Lead + data;
                    havalData = havalLead + data;
                }
                for (size_t at = 0; at < data.size(); at += piece)
                    pass.Update(data.data() + at, std::min(piece, data.size() - at));
                SCOPED_TRACE("set " + std::to_string(variant) + ", pieces of " + std::to_string(piece) +
                             (outOfStep ? ", out of step" : ""));
                // The pass only feeds the contexts; each one is finished by its own Final, exactly
                // as if it had been updated alone. The expected digests are computed under the
                // same feature mask.
                if (pass.crc32) {
                    Crc32Final(&crc);
                    EXPECT_EQ(WordsHex(&crc.crc, 1), DigestHex(eDigest::CRC32, data));
                }
                if (pass.md5) {
                    Md5Final(&md5);
                    EXPECT_EQ(Hex(md5.digest, 16), DigestHex(eDigest::MD5, md5Data));
                }
                if (pass.sha1) {
                    Sha1Final(&sha1);
                    EXPECT_EQ(WordsHex(sha1.state, 5), DigestHex(eDigest::SHA1, data));
                }
                if (pass.haval) {
                    uint8_t out[16];
                    HavalFinal(&haval, out);
                    EXPECT_EQ(Hex(out, 16), DigestHex(eDigest::HAVAL, havalData));
                }
            }
        }
    }
}
