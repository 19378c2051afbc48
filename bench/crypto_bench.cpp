// Throughput of signed, compressed data-file bodies with a 1024-bit key (the
// size the system generates), of compressed bodies without signature, and
// the time to generate key pairs.
#include "crypto/crypto.h"
#include "crypto/cryptoarchive.h"

#include "core/archive.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// A payload that compresses about as well as a database: runs of names and
// numbers mixed with hash values that do not compress.
std::vector<uint8_t> Payload(size_t size)
{
    static const char* const names[] = {"C:\\WINNT\\system32\\", "drivers\\", "config\\", ".dll", ".sys", ".exe"};
    // The fixed seed makes every run build the same bytes, so timings of different runs and of the
    // four body benchmarks compare like with like.
    std::mt19937 gen(5);
    std::vector<uint8_t> out;
    out.reserve(size);
    while (out.size() < size) {
        const char* name = names[gen() % 6];
        // Both inner loops test the size as well as their own end, so the last name or run of
        // random bytes is cut short and the result has exactly size bytes.
        while (*name && out.size() < size)
            out.push_back(static_cast<uint8_t>(*name++));
        for (int i = 0; i < 20 && out.size() < size; ++i)
            out.push_back(static_cast<uint8_t>(gen()));
    }
    return out;
}

struct tKeys {
    std::unique_ptr<cElGamalSigPrivateKey> privateKey;
    std::unique_ptr<cElGamalSigPublicKey> publicKey;
};

// The pair is generated on the first call and kept for the rest of the process. Signing and
// verifying therefore use halves of the same pair, and no later call pays for key generation.
const tKeys& Keys1024()
{
    static tKeys keys = [] {
        cElGamalSigPrivateKey* privateKey = nullptr;
        cElGamalSigPublicKey* publicKey = nullptr;
        // The keys come back through raw pointers that the caller must free, so they go straight
        // into the unique_ptr members.
        cElGamalSig(1024).GenerateKeyPair(privateKey, publicKey);
        tKeys k;
        k.privateKey.reset(privateKey);
        k.publicKey.reset(publicKey);
        return k;
    }();
    return keys;
}

constexpr size_t kPayloadSize = 4 << 20;
constexpr int kPiece = 4096;

void WriteInPieces(cArchive& archive, const std::vector<uint8_t>& payload)
{
    // The last piece may be shorter: 10000 bytes go out as 4096, 4096 and 1808. The 4 MiB payload
    // divides evenly into 1024 full pieces.
    for (size_t at = 0; at < payload.size(); at += kPiece)
        archive.Write(payload.data() + at, static_cast<int>(std::min<size_t>(kPiece, payload.size() - at)));
}

// Both branches keep the same order: attach the archive to memory, write all pieces, then finish.
// The finishing call has to follow the last piece, as it ends the body.
void WriteBody(bool sign, cMemoryArchive& memory, const std::vector<uint8_t>& payload)
{
    if (sign) {
        cElGamalSigArchive archive;
        archive.SetWrite(&memory, Keys1024().privateKey.get());
        WriteInPieces(archive, payload);
        archive.FinishWrite();
    } else {
        cNullCryptoArchive archive;
        archive.Start(&memory);
        WriteInPieces(archive, payload);
        archive.Finish();
    }
}

// Reads a body that WriteBody made; verify must equal the sign flag used there, since it picks the
// archive class that matches the body. The seek lets one memory archive be read again on every
// pass.
void ReadBody(bool verify, cMemoryArchive& memory)
{
    memory.Seek(0, cBidirArchive::BEGINNING);
    std::vector<uint8_t> buffer(kPiece);
    auto readToEnd = [&](cArchive& archive) {
        // A short read marks the end. The payload is an exact multiple of kPiece, so 1024 full
        // reads are followed by one more call that finds nothing left and stops the loop.
        while (archive.Read(buffer.data(), kPiece) == kPiece) {
        }
    };
    if (verify) {
        cElGamalSigArchive archive;
        archive.SetRead(&memory, Keys1024().publicKey.get());
        readToEnd(archive);
    } else {
        cNullCryptoArchive archive;
        archive.Start(&memory);
        readToEnd(archive);
    }
}

// Bytes per second of payload written (compressed, and signed when asked).
void Writing(benchmark::State& state, bool sign)
{
    const std::vector<uint8_t> payload = Payload(kPayloadSize);
    // Called for its effect alone: the key pair is generated here, before timing starts, and not
    // inside the first timed WriteBody.
    Keys1024();
    for (auto _ : state) {
        // A new archive for each pass starts empty, so its growth is part of the measured time.
        cMemoryArchive memory;
        WriteBody(sign, memory, payload);
        benchmark::DoNotOptimize(memory.GetLength());
    }
    // Counts payload bytes before compression, so signed and unsigned rates share one scale.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}

// Bytes per second of payload read back (verified when signed).
void Reading(benchmark::State& state, bool verify)
{
    const std::vector<uint8_t> payload = Payload(kPayloadSize);
    cMemoryArchive memory;
    // The body is written once, outside the timed loop. With verify set this also generates the
    // keys, so the loop measures reading alone.
    WriteBody(verify, memory, payload);
    for (auto _ : state)
        ReadBody(verify, memory);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}

void BM_SignAndCompress(benchmark::State& state) { Writing(state, true); }
void BM_VerifyAndInflate(benchmark::State& state) { Reading(state, true); }
void BM_Compress(benchmark::State& state) { Writing(state, false); }
void BM_Inflate(benchmark::State& state) { Reading(state, false); }
BENCHMARK(BM_SignAndCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyAndInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate)->Unit(benchmark::kMillisecond);

void BM_GenerateKeyPair(benchmark::State& state)
{
    for (auto _ : state) {
        cElGamalSigPrivateKey* privateKey = nullptr;
        cElGamalSigPublicKey* publicKey = nullptr;
        // The argument is the key size in bits. Freeing both keys falls inside the timed loop too,
        // and without it each pass would leak a pair.
        cElGamalSig(static_cast<int>(state.range(0))).GenerateKeyPair(privateKey, publicKey);
        delete privateKey;
        delete publicKey;
    }
}
BENCHMARK(BM_GenerateKeyPair)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
