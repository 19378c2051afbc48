// Throughput of the content digests over a large buffer: each alone, on its
// fastest and its portable path, and all four in one pass (in one call and
// in the 4096-byte updates the hash runner makes).
#include "core/cpufeatures.h"
#include "core/digestpass.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

const std::vector<uint8_t>& Buffer()
{
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(16u << 20);
        std::mt19937 gen(1);
        for (auto& b : d)
            b = static_cast<uint8_t>(gen());
        return d;
    }();
    return data;
}

struct cContexts {
    Crc32Context crc32;
    Md5Context md5;
    Sha1Context sha1;
    HavalContext haval;
};

// The digests selected by bits (1 CRC-32, 2 MD5, 4 SHA-1, 8 HAVAL) over the
// buffer, fed in updates of piece bytes, with the processor features in
// disabled masked off.
void Run(benchmark::State& state, unsigned bits, size_t piece, uint32_t disabled)
{
    const std::vector<uint8_t>& data = Buffer();
    cCpuFeatureMask mask(disabled);
    cContexts c;
    cDigestPass pass;
    pass.crc32 = (bits & 1) ? &c.crc32 : nullptr;
    pass.md5 = (bits & 2) ? &c.md5 : nullptr;
    pass.sha1 = (bits & 4) ? &c.sha1 : nullptr;
    pass.haval = (bits & 8) ? &c.haval : nullptr;
    for (auto _ : state) {
        pass.Init();
        for (size_t at = 0; at < data.size(); at += piece)
            pass.Update(data.data() + at, std::min(piece, data.size() - at));
        benchmark::DoNotOptimize(c);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

constexpr size_t kWhole = size_t(1) << 30;

void BM_Crc32(benchmark::State& s) { Run(s, 1, kWhole, 0); }
void BM_Crc32Tables(benchmark::State& s) { Run(s, 1, kWhole, CPU_PCLMUL); }
void BM_Md5(benchmark::State& s) { Run(s, 2, kWhole, 0); }
void BM_Sha1(benchmark::State& s) { Run(s, 4, kWhole, 0); }
void BM_Sha1Portable(benchmark::State& s) { Run(s, 4, kWhole, CPU_SHA); }
void BM_Haval(benchmark::State& s) { Run(s, 8, kWhole, 0); }
void BM_Md5AndHavalInterleaved(benchmark::State& s) { Run(s, 2 | 8, kWhole, 0); }
void BM_AllFourOnePass(benchmark::State& s) { Run(s, 15, kWhole, 0); }
void BM_AllFourOnePass4096(benchmark::State& s) { Run(s, 15, 4096, 0); }
void BM_AllFourOnePassPortable(benchmark::State& s) { Run(s, 15, kWhole, ~0u); }

// The four one after the other, each over the whole buffer: what the one
// pass saves.
void BM_AllFourSeparately(benchmark::State& state)
{
    const std::vector<uint8_t>& data = Buffer();
    cContexts c;
    for (auto _ : state) {
        cDigestPass one;
        one.crc32 = &c.crc32;
        one.Init();
        one.Update(data.data(), data.size());
        one = {};
        one.md5 = &c.md5;
        one.Init();
        one.Update(data.data(), data.size());
        one = {};
        one.sha1 = &c.sha1;
        one.Init();
        one.Update(data.data(), data.size());
        one = {};
        one.haval = &c.haval;
        one.Init();
        one.Update(data.data(), data.size());
        benchmark::DoNotOptimize(c);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

} // namespace

BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32Tables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1Portable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Haval)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5AndHavalInterleaved)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllFourOnePass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllFourOnePass4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllFourOnePassPortable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllFourSeparately)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
