/*
 * Checks the archives that compress data, cut it into blocks and encrypt or sign them, together
 * with the byte queue. Payloads are built so that their compressed stream has an exact length,
 * because the edge cases lie where that stream meets a block boundary. WriteBody and ReadBody run
 * a whole body through an in-memory archive, in pieces of varying size, for both the null cipher
 * and the signed kind. Other tests damage, reorder or cut the finished body and check how much is
 * delivered before the failure. The last tests cover calls made in the wrong order and the queue
 * across its chunk limits.
 */
#include "crypto/bytequeue.h"
#include "crypto/crypto.h"
#include "crypto/cryptoarchive.h"

#include "core/archive.h"
#include "core/coreerrors.h"
#include "tests/crypto/cryptotest.h"

#include <cryptopp/filters.h>
#include <cryptopp/zdeflate.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace kvtest;

namespace {

// The reference: the library's raw DEFLATE stream at level 6.
tBytes Deflated(const tBytes& payload)
{
    std::string out;
    // The Deflator owns the attached sink and deletes it. The level has to match the archive's,
    // because the streams are compared byte for byte.
    CryptoPP::Deflator deflater(new CryptoPP::StringSink(out), 6);
    deflater.Put(payload.data(), payload.size());
    deflater.MessageEnd();
    return tBytes(out.begin(), out.end());
}

// The shortest prefix of a growing payload (make(k): the first k units)
// whose deflated stream is exactly `target` bytes long; empty when the
// stream's length jumps over the target.
tBytes PrefixDeflatingTo(size_t target, const std::function<tBytes(size_t)>& make)
{
    // A trial with 4000 units gives the compressed bytes per unit, with 0.05 as a floor so the
    // divisions below stay bounded. The first guess aims at 95 percent of the target: at a rate of
    // 1 and a target of 1000 it tries 950 units.
    const double rate = std::max(0.05, static_cast<double>(Deflated(make(4000)).size()) / 4000);
    size_t k = static_cast<size_t>(static_cast<double>(target) / rate * 0.95);
    size_t below = 0, above = SIZE_MAX; // k known to give less, more
    for (int step = 0; step < 200; ++step) {
        tBytes payload = make(k);
        size_t d = Deflated(payload).size();
        if (d == target)
            return payload;
        if (d < target)
            below = std::max(below, k);
        else
            above = std::min(above, k);
        // No untried length is left between the two bounds, so the stream jumps over the target
        // for this content.
        if (above != SIZE_MAX && above <= below + 1)
            return {};
        // Moves by 80 percent of the estimated gap, but at least one unit: 100 bytes short at a
        // rate of 1 means 80 more units. The next guess is clamped strictly between the bounds, so
        // a tried length is not tried again and the search closes in even when the estimate is
        // poor.
        size_t delta = std::max<size_t>(1, static_cast<size_t>(static_cast<double>(d < target ? target - d : d - target) / rate * 0.8));
        k = d < target ? std::min(k + delta, above - 1) : std::max(k > delta ? k - delta : 0, below + 1);
    }
    return {};
}

// Incompressible bytes whose deflated stream is exactly `target` bytes long.
tBytes NoiseDeflatingTo(size_t target, uint32_t seed)
{
    // If one seed's stream skips the target length, another seed gives different content and a new
    // chance.
    for (uint32_t attempt = 0; attempt < 10; ++attempt) {
        // Long enough for the 4000-unit trial and for lengths well beyond the target, as noise
        // takes about one stream byte per byte.
        const tBytes noise = NoiseBytes(2 * target + 4000, seed + attempt);
        tBytes payload = PrefixDeflatingTo(target, [&](size_t k) {
            return tBytes(noise.begin(), noise.begin() + std::min(k, noise.size()));
        });
        if (!payload.empty())
            return payload;
    }
    ADD_FAILURE() << "no noise payload deflates to " << target;
    return {};
}

// Compressible text, words in random order, whose deflated stream is exactly
// `target` bytes long.
tBytes TextDeflatingTo(size_t target, uint32_t seed)
{
    static const char* const words[] = {"policy ", "report ", "database ", "object ", "changed ", "NTFS ", "\r\n"};
    for (uint32_t attempt = 0; attempt < 10; ++attempt) {
        // Each random byte picks one word, so a unit here is a word and not a byte. Words shrink
        // to a few bits each, so many more units than target bytes are needed.
        const tBytes choice = NoiseBytes(64 * target + 4000, seed + attempt);
        tBytes payload = PrefixDeflatingTo(target, [&](size_t k) {
            tBytes out;
            for (size_t i = 0; i < std::min(k, choice.size()); ++i) {
                const char* word = words[choice[i] % 7];
                out.insert(out.end(), word, word + std::strlen(word));
            }
            return out;
        });
        if (!payload.empty())
            return payload;
    }
    ADD_FAILURE() << "no text payload deflates to " << target;
    return {};
}

enum class tKind { Null, Signed };

// Writes the payload through an archive of the given kind and returns the finished body. The piece
// sizes are used in turn, and the last piece is cut to what remains; an empty payload makes no
// Write call at all. The final call is needed because the compressor and the last block still hold
// data until then.
tBytes WriteBody(tKind kind, const tBytes& payload, const std::vector<size_t>& pieces = {1000})
{
    cMemoryArchive memory;
    auto write = [&](cArchive& archive) {
        size_t at = 0;
        for (size_t i = 0; at < payload.size(); ++i) {
            size_t n = std::min(pieces[i % pieces.size()], payload.size() - at);
            EXPECT_EQ(archive.Write(payload.data() + at, static_cast<int>(n)), static_cast<int>(n));
            at += n;
        }
    };
    if (kind == tKind::Null) {
        cNullCryptoArchive archive;
        archive.Start(&memory);
        write(archive);
        archive.Finish();
    } else {
        cElGamalSigArchive archive;
        archive.SetWrite(&memory, TestKeys(1024).privateKey.get());
        write(archive);
        archive.FinishWrite();
    }
    return tBytes(memory.GetBuffer(), memory.GetBuffer() + memory.GetLength());
}

// Reads the body in pieces of the given sizes until a short read; `read`
// gets what was delivered before any error, which is passed on.
void ReadBody(tKind kind, const tBytes& body, tBytes& read, const std::vector<size_t>& pieces = {1, 7, 300, 5000},
              const cElGamalSigPublicKey* key = nullptr)
{
    cMemoryArchive memory;
    // An empty vector may have a null data pointer, so nothing is written for it.
    if (!body.empty())
        memory.Write(body.data(), static_cast<int>(body.size()));
    // Writing left the position at the end, and reading must begin at the first byte.
    memory.Seek(0, cBidirArchive::BEGINNING);
    auto readAll = [&](cArchive& archive) {
        for (size_t i = 0;; ++i) {
            size_t want = pieces[i % pieces.size()];
            size_t at = read.size();
            // The buffer grows by the full request and is then trimmed to what arrived. If Read
            // throws, the piece that failed is removed whole, so the caller sees just the pieces
            // that were completed earlier.
            read.resize(at + want);
            int got = 0;
            try {
                got = archive.Read(read.data() + at, static_cast<int>(want));
            } catch (...) {
                read.resize(at);
                throw;
            }
            read.resize(at + static_cast<size_t>(got));
            // Fewer bytes than asked for means the end of the body, not a temporary shortage.
            if (static_cast<size_t>(got) < want)
                break;
        }
        EXPECT_TRUE(archive.AtEnd());
        // At the end a read still returns 0 instead of failing, and a null buffer is allowed,
        // which means skipping.
        EXPECT_EQ(archive.Read(nullptr, 10), 0);
    };
    if (kind == tKind::Null) {
        cNullCryptoArchive archive;
        archive.Start(&memory);
        readAll(archive);
    } else {
        cElGamalSigArchive archive;
        archive.SetRead(&memory, key ? key : TestKeys(1024).publicKey.get());
        readAll(archive);
    }
}

tBytes ReadBody(tKind kind, const tBytes& body)
{
    tBytes read;
    ReadBody(kind, body, read);
    return read;
}

} // namespace

// Bodies whose deflated streams end on, just before and just after a block
// boundary: the body is the stream cut into blocks with fill only in a last
// partial block, and reads back exactly.
TEST(CryptoArchive, BodiesAroundBlockBoundariesReadBack)
{
    struct tCase {
        tKind kind;
        bool text;
        size_t deflated;
    };
    // The null cipher has 8-byte blocks, so the small lengths lie around 8 and 16. Signed blocks
    // carry 4083 bytes, so those lengths lie around 4083 and 8166, with 12249 as exactly three
    // blocks.
    std::vector<tCase> cases;
    for (size_t d : {7, 8, 9, 15, 16, 17, 4095, 4096, 4097, 40000, 40001})
        cases.push_back({tKind::Null, false, d});
    for (size_t d : {1000, 4095, 4096, 4097})
        cases.push_back({tKind::Null, true, d});
    for (size_t d : {4082, 4083, 4084, 8165, 8166, 8167, 12249})
        cases.push_back({tKind::Signed, false, d});
    for (size_t d : {4082, 4083, 4084, 8166})
        cases.push_back({tKind::Signed, true, d});

    for (const tCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.kind == tKind::Null ? "null " : "signed ") << (c.text ? "text " : "noise ")
                                        << c.deflated);
        const tBytes payload = c.text ? TextDeflatingTo(c.deflated, 11) : NoiseDeflatingTo(c.deflated, 12);
        const tBytes stream = Deflated(payload);
        // Confirms the payload builder, since the block counts below depend on this length.
        ASSERT_EQ(stream.size(), c.deflated);

        const tBytes body = WriteBody(c.kind, payload, {1, 999, 4096});
        const size_t plain = c.kind == tKind::Null ? 8 : 4083;
        const size_t cipher = c.kind == tKind::Null ? 8 : 4128;
        // Rounds up to whole blocks: a signed stream of 4083 bytes needs one block, and 4084 bytes
        // need two, or 8256 bytes of body.
        const size_t blocks = (c.deflated + plain - 1) / plain;
        ASSERT_EQ(body.size(), blocks * cipher);

        // The data parts of the blocks are the deflated stream.
        tBytes data;
        // Takes the leading data part of each block, leaving out the 45 bytes that follow it in a
        // signed block.
        for (size_t b = 0; b < blocks; ++b)
            data.insert(data.end(), body.begin() + b * cipher, body.begin() + b * cipher + plain);
        // Compared over the stream's length alone, as the last block may go on with fill.
        EXPECT_TRUE(std::equal(stream.begin(), stream.end(), data.begin()));

        EXPECT_EQ(ReadBody(c.kind, body), payload);
    }
}

// An unsigned archive that was never written leaves nothing; a signed one
// still ends with its last block, which holds the empty stream.
TEST(CryptoArchive, NothingWrittenGivesAnEmptyBody)
{
    const tBytes plain = WriteBody(tKind::Null, {});
    EXPECT_TRUE(plain.empty());
    EXPECT_TRUE(ReadBody(tKind::Null, plain).empty());
    const tBytes signedBody = WriteBody(tKind::Signed, {});
    EXPECT_EQ(signedBody.size(), 4128u);
    EXPECT_TRUE(ReadBody(tKind::Signed, signedBody).empty());
}

// Block 2 of a signed body is damaged: reading delivers block 1's bytes, then
// fails with eArchiveCrypto where block 2 is needed, and reading ends there.
TEST(CryptoArchive, DamageInALaterSignedBlockIsFoundWhenItIsRead)
{
    // A stream of 12149 bytes fills two blocks and most of a third, so the damaged block is
    // neither the first nor the last.
    const tBytes payload = NoiseDeflatingTo(3 * 4083 - 100, 21);
    // The first data byte, the last data byte and the first signature byte of block 2.
    for (size_t at : {4128 + 0, 4128 + 4082, 4128 + 4083}) {
        SCOPED_TRACE(at);
        tBytes body = WriteBody(tKind::Signed, payload);
        body[at] ^= 0x20;

        cMemoryArchive memory;
        memory.Write(body.data(), static_cast<int>(body.size()));
        memory.Seek(0, cBidirArchive::BEGINNING);
        cElGamalSigArchive archive;
        archive.SetRead(&memory, TestKeys(1024).publicKey.get());
        tBytes read;
        uint8_t piece[256];
        bool failed = false;
        while (!failed) {
            try {
                int got = archive.Read(piece, sizeof piece);
                read.insert(read.end(), piece, piece + got);
                // A short read would mean that the end was reached without an error, so the
                // assertion also keeps the loop from running on.
                ASSERT_EQ(got, static_cast<int>(sizeof piece)) << "damage not found";
            } catch (const eArchiveCrypto&) {
                failed = true;
            }
        }
        // Reads come in pieces of 256, and the piece that fails adds nothing. From 4083 stream
        // bytes at most 15 whole pieces, or 3840 bytes, can therefore arrive.
        EXPECT_GE(read.size(), 3500u); // block 1's data, less the inflater's lookahead
        EXPECT_LE(read.size(), 4083u);
        EXPECT_TRUE(std::equal(read.begin(), read.end(), payload.begin()));
        // After the failure the archive is closed for reading: the next call reports wrong use and
        // not the signature error again.
        EXPECT_THROW(archive.Read(piece, 1), eArchiveInvalidOp);
    }
}

// A body many times longer than the reading threads run ahead reads back
// whole, in reads and skips of every size; a reader that stops anywhere,
// without reading to the end, lets the archive go at once and may start it
// again.
TEST(CryptoArchive, LongBodiesReadBackAndReadersMayStopEarly)
{
    // Noise hardly shrinks while text shrinks a lot, so the compressed blocks inflate to very
    // different amounts as the reader moves through them.
    tBytes payload = NoiseBytes(400 * 1000, 31);
    const tBytes text = TextDeflatingTo(20 * 1000, 32);
    for (int i = 0; i < 8; ++i)
        payload.insert(payload.begin() + i * 50 * 1000, text.begin(), text.end());
    for (tKind kind : {tKind::Null, tKind::Signed}) {
        SCOPED_TRACE(kind == tKind::Null ? "null" : "signed");
        const tBytes body = WriteBody(kind, payload, {3, 70000, 1});
        tBytes read;
        ReadBody(kind, body, read, {1, 4083, 100000, 7});
        EXPECT_TRUE(read == payload);

        cMemoryArchive memory;
        memory.Write(body.data(), static_cast<int>(body.size()));
        for (size_t stopAt : {size_t{0}, size_t{10}, payload.size() / 2, payload.size() - 1}) {
            memory.Seek(0, cBidirArchive::BEGINNING);
            // Both archives are declared inside the loop and after the memory they read, so they
            // are destroyed first, at the end of each round, wherever reading stopped.
            cElGamalSigArchive signedBody;
            cNullCryptoArchive plainBody;
            cArchive* archive = &plainBody;
            if (kind == tKind::Null) {
                plainBody.Start(&memory);
            } else {
                signedBody.SetRead(&memory, TestKeys(1024).publicKey.get());
                archive = &signedBody;
            }
            tBytes first(stopAt + 1);
            // Reading into null skips bytes. The single byte read next must be the one at stopAt,
            // which proves that the skip counted correctly.
            ASSERT_EQ(archive->Read(nullptr, static_cast<int>(stopAt)), static_cast<int>(stopAt));
            ASSERT_EQ(archive->Read(first.data(), 1), 1);
            EXPECT_EQ(first[0], payload[stopAt]);
            if (kind == tKind::Null) {
                // Finish must work with most of the body unread. The memory is rewound before the
                // new Start because reading ahead has moved its position.
                plainBody.Finish();
                memory.Seek(0, cBidirArchive::BEGINNING);
                plainBody.Start(&memory);
                tBytes again(payload.size());
                EXPECT_EQ(plainBody.Read(again.data(), static_cast<int>(again.size())), static_cast<int>(again.size()));
                EXPECT_TRUE(again == payload);
            }
        } // the signed reader goes while its threads wait to hand bytes on
    }
}

// Each signed block is bound to its place in the body and to whether it is
// the last: blocks swapped, dropped, repeated or cut, and bytes added after
// the last block, are refused; nothing from a block out of place is
// delivered.
TEST(CryptoArchive, SignedBlocksAreBoundToTheirPlace)
{
    // Noise does not shrink, so the stream is about as long as the payload and each block that
    // passes can account for at most 4083 delivered bytes. The limits in the table count on that.
    const tBytes payload = NoiseDeflatingTo(3 * 4083 - 100, 22);
    const tBytes body = WriteBody(tKind::Signed, payload);
    ASSERT_EQ(body.size(), 3 * 4128u);
    auto block = [&](int i) { return tBytes(body.begin() + i * 4128, body.begin() + (i + 1) * 4128); };
    auto join = [](std::initializer_list<tBytes> parts) {
        tBytes out;
        for (const tBytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // The limit is the number of blocks that are in their right place before the first fault,
    // times 4083. With the last block dropped, both remaining blocks are in place, and the failure
    // comes when the second turns out not to be marked as last.
    const struct {
        const char* what;
        tBytes body;
        size_t goodBytes; // at most this many bytes may come before the failure
    } cases[] = {
        {"first two swapped", join({block(1), block(0), block(2)}), 0},
        {"last two swapped", join({block(0), block(2), block(1)}), 4083},
        {"last dropped", join({block(0), block(1)}), 2 * 4083},
        {"middle dropped", join({block(0), block(2)}), 4083},
        {"first repeated", join({block(0), block(0), block(1), block(2)}), 4083},
        {"last repeated", join({block(0), block(1), block(2), block(2)}), 3 * 4083},
        {"cut inside the last", tBytes(body.begin(), body.end() - 1000), 2 * 4083},
        {"one byte added", join({body, tBytes(1, 0)}), 3 * 4083},
        {"cut to nothing", {}, 0},
        {"cut to one byte", tBytes(body.begin(), body.begin() + 1), 0},
        {"cut to 4127 bytes", tBytes(body.begin(), body.begin() + 4127), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tBytes read;
        EXPECT_THROW(ReadBody(tKind::Signed, c.body, read, {512}), eArchiveCrypto);
        EXPECT_LE(read.size(), c.goodBytes);
        // What was delivered before the failure must be a true beginning of the payload, not just
        // short enough.
        EXPECT_TRUE(std::equal(read.begin(), read.end(), payload.begin()));
    }
    EXPECT_EQ(ReadBody(tKind::Signed, body), payload);
}

// A body whose length is a whole number of plain blocks has no fill block:
// its last data block is the last block.
TEST(CryptoArchive, SignedBodyOfWholeBlocksEndsWithItsLastDataBlock)
{
    // 8166 stream bytes fill exactly two blocks, giving 8256 bytes of body; an extra closing block
    // would make it 12384.
    const tBytes payload = NoiseDeflatingTo(2 * 4083, 23);
    const tBytes body = WriteBody(tKind::Signed, payload);
    EXPECT_EQ(body.size(), 2 * 4128u);
    EXPECT_EQ(ReadBody(tKind::Signed, body), payload);
}

TEST(CryptoArchive, DamagedCompressedStreamRaisesArchiveFormat)
{
    // Both bodies are whole 8-byte blocks, so the null cipher passes them on and the decompressor
    // is what refuses them. In the second, the stored length 0x0010 must be followed by its
    // complement 0xFFEF, but 0x0010 is repeated.
    struct {
        const char* what;
        tBytes body;
    } cases[] = {
        {"reserved block type", tBytes(16, 0xFF)},
        {"stored length check", {0x01, 0x10, 0x00, 0x10, 0x00, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        tBytes read;
        try {
            ReadBody(tKind::Null, c.body, read);
            ADD_FAILURE() << c.what << ": nothing raised";
        } catch (const eArchiveFormat& e) {
            // The library's own error text is kept in the message, and it names its decompressor
            // class.
            EXPECT_NE(e.GetMsg().find(u"Inflator"), TSTRING::npos) << c.what;
        }
    }
}

TEST(CryptoArchive, SignedBodyReadWithAnotherKeyFails)
{
    const tBytes body = WriteBody(tKind::Signed, NoiseBytes(100, 3));
    cElGamalSigPrivateKey* privateKey = nullptr;
    cElGamalSigPublicKey* publicKey = nullptr;
    // The other key has the same size, so it is accepted as a key and the failure must come from
    // the signature.
    cElGamalSig(1024).GenerateKeyPair(privateKey, publicKey);
    std::unique_ptr<cElGamalSigPrivateKey> ownPrivate(privateKey);
    std::unique_ptr<cElGamalSigPublicKey> ownPublic(publicKey);
    tBytes read;
    EXPECT_THROW(ReadBody(tKind::Signed, body, read, {10}, ownPublic.get()), eArchiveCrypto);
    // The very first block fails, so not one byte may be delivered.
    EXPECT_TRUE(read.empty());
}

TEST(CryptoArchive, UseOutOfOrderRaisesInvalidOp)
{
    cMemoryArchive memory;
    uint8_t byte = 0;
    // Each case builds its own archive, so no state carries over except the shared memory. For the
    // null archive the first Read or Write settles the direction and the opposite call is then
    // refused; the signed archive has its direction from SetRead or SetWrite.
    const std::function<void()> cases[] = {
        [&] {
            cCryptoArchive archive;
            archive.Read(&byte, 1);
        },
        [&] {
            cNullCryptoArchive archive;
            archive.Start(&memory);
            archive.Write(&byte, 1);
            archive.Read(&byte, 1);
        },
        [&] {
            cNullCryptoArchive archive;
            archive.Start(&memory);
            archive.Read(&byte, 1);
            archive.Write(&byte, 1);
        },
        [&] {
            // Finish ends the use of the archive, so a further Write is refused until it is
            // started again.
            cNullCryptoArchive archive;
            archive.Start(&memory);
            archive.Write(&byte, 1);
            archive.Finish();
            archive.Write(&byte, 1);
        },
        [&] {
            cElGamalSigArchive archive;
            archive.SetRead(&memory, TestKeys(1024).publicKey.get());
            archive.Write(&byte, 1);
        },
        [&] {
            cElGamalSigArchive archive;
            archive.SetWrite(&memory, TestKeys(1024).privateKey.get());
            archive.Read(&byte, 1);
        },
        [&] {
            cElGamalSigArchive archive;
            archive.SetRead(&memory, TestKeys(1024).publicKey.get());
            archive.FinishWrite();
        },
        [&] {
            cElGamalSigArchive archive;
            archive.Read(&byte, 1);
        },
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_THROW(cases[i](), eArchiveInvalidOp) << "case " << i;
}

// ---------------------------------------------------------------------------

TEST(ByteQueue, KeepsOrderAcrossChunks)
{
    const tBytes data = NoiseBytes(5000, 4);
    cByteQueue queue(1024);
    size_t put = 0;
    // The sizes add up to 5000 and meet the 1024-byte chunks in different ways: 1 + 1023 fills the
    // first exactly, the next 1 opens a new chunk, and 2048 runs across several.
    for (size_t n : {1, 1023, 1, 2048, 927, 1000}) {
        queue.Put(data.data() + put, n);
        put += n;
        EXPECT_EQ(queue.MaxRetrievable(), put);
    }
    tBytes out;
    // The first four requests take 3603 bytes, so the last one asks for 5000 and gets the
    // remaining 1397.
    for (size_t n : {3, 1500, 2000, 100, 5000}) {
        size_t at = out.size();
        out.resize(at + n);
        // Trimmed to the count Get returns, which is less than n when the queue runs dry.
        out.resize(at + queue.Get(out.data() + at, n));
    }
    EXPECT_EQ(out, data);
    EXPECT_EQ(queue.MaxRetrievable(), 0u);

    CryptoPP::byte b = 7;
    // On an empty queue both calls return 0 and leave the count at 0.
    EXPECT_EQ(queue.Get(b), 0u);
    EXPECT_EQ(queue.Peek(b), 0u);
    EXPECT_EQ(queue.MaxRetrievable(), 0u);

    // Used again after emptying.
    queue.Put(data.data(), 3000);
    EXPECT_EQ(queue.Peek(b), 1u);
    EXPECT_EQ(b, data[0]);
    std::string copy;
    CryptoPP::StringSink sink(copy);
    // Bytes 1020 to 1029 lie across the chunk limit at 1024. Copying does not remove anything, and
    // the transfer below shows this by still starting at the first byte.
    queue.CopyRangeTo(sink, 1020, 10);
    EXPECT_EQ(tBytes(copy.begin(), copy.end()), tBytes(data.begin() + 1020, data.begin() + 1030));
    std::string moved;
    CryptoPP::StringSink movedSink(moved);
    // Transferring does remove: 2000 of the 3000 bytes leave the queue and 1000 stay.
    EXPECT_EQ(queue.TransferTo(movedSink, 2000), 2000u);
    EXPECT_EQ(tBytes(moved.begin(), moved.end()), tBytes(data.begin(), data.begin() + 2000));
    EXPECT_EQ(queue.MaxRetrievable(), 1000u);
}

TEST(ByteQueue, DropsWhatComesAfterTheMessageEnd)
{
    cByteQueue queue(16);
    const CryptoPP::byte data[] = {1, 2, 3, 4};
    queue.Put(data, 2);
    queue.MessageEnd();
    EXPECT_TRUE(queue.MessageEnded());
    // Bytes put after the end are dropped without an error, so the count stays at 2.
    queue.Put(data + 2, 2);
    EXPECT_EQ(queue.MaxRetrievable(), 2u);
}
