// The NTFS genre's main road on real files: one directory of n small files
// (each with a named stream) walked by the iterator, every object's 29
// properties computed, and the same for the hashes alone over one large file.
// Also the memory one listed level holds before any property is computed:
// a directory of 200,000 empty files listed once, the heap's growth divided
// by the entries (bytes_per_entry).
#include "fco/fcopackage.h"
#include "fco/genreswitcher.h"
#include "ntfs/ntfsdatasourceiter.h"
#include "ntfs/ntfspackage.h"
#include "ntfs/ntfspropcalc.h"
#include "platform/drivemap.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

struct cScratch {
    std::string path;
    explicit cScratch(int files, size_t bytes)
    {
        const char* base = std::getenv("TMPDIR");
        path = std::string(base && *base ? base : "/tmp") + "/kvbench.XXXXXX";
        if (!::mkdtemp(path.data()))
            std::abort();
        std::string data(bytes, 'd');
        for (int i = 0; i < files; ++i) {
            std::string file = path + "/file" + std::to_string(i);
            std::ofstream(file, std::ios::binary) << data;
            ::setxattr(file.c_str(), "user.stream", "named stream", 12, 0);
        }
    }
    ~cScratch() { std::filesystem::remove_all(path); }
};

cFCOPropVector All()
{
    cFCOPropVector v(32);
    for (int i = 0; i < cNTFSPropSet::PROP_COUNT; ++i)
        v.AddItem(i);
    return v;
}

void UseNTFSGenre()
{
    cNTFSPackage::GetInstance();
    RegisterFCOTypes();
    RegisterNTFSTypes();
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
}

void BM_WalkAndCalculate(benchmark::State& state)
{
    UseNTFSGenre();
    cScratch scratch(static_cast<int>(state.range(0)), 100);
    cNTFSPropCalc calc;
    calc.SetPropVector(All());
    calc.SetExistingPropsMode(iFCOPropCalc::PROP_OVERWRITE);
    for (auto _ : state) {
        cNTFSDataSourceIter it;
        it.SeekToFCO(cFCOName(PathToName(scratch.path)), false);
        it.Descend();
        for (it.SeekBegin(); !it.Done(); it.Next()) {
            it.CreateFCO()->AcceptVisitor(calc.GetVisitor());
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WalkAndCalculate)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_HashLargeFile(benchmark::State& state)
{
    UseNTFSGenre();
    const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
    cScratch scratch(1, bytes);
    cNTFSPropCalc calc;
    cFCOPropVector hashes(32);
    for (int i : {13, 14, 15, 16})
        hashes.AddItem(i);
    calc.SetPropVector(hashes);
    calc.SetExistingPropsMode(iFCOPropCalc::PROP_OVERWRITE);
    cNTFSObject* fco = new cNTFSObject(cFCOName(PathToName(scratch.path + "/file0")));
    for (auto _ : state)
        fco->AcceptVisitor(calc.GetVisitor());
    fco->Release();
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_HashLargeFile)->Arg(64)->Unit(benchmark::kMillisecond);

// The bytes the heap hands out, the large blocks it maps included.
size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_ListLargeDirectory(benchmark::State& state)
{
    UseNTFSGenre();
    const int files = static_cast<int>(state.range(0));
    cScratch scratch(0, 0);
    for (int i = 0; i < files; ++i) {
        std::string file = scratch.path + "/entry" + std::to_string(i);
        std::ofstream(file, std::ios::binary);
    }
    const cFCOName dir(PathToName(scratch.path));
    double perEntry = 0;
    for (auto _ : state) {
        cNTFSDataSourceIter it;
        it.SeekToFCO(dir, false);
        const size_t before = HeapInUse();
        it.Descend();
        const size_t after = HeapInUse();
        if (perEntry == 0)
            perEntry = static_cast<double>(after - before) / files;
        benchmark::DoNotOptimize(it.Done());
    }
    state.counters["bytes_per_entry"] = perEntry;
    state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(BM_ListLargeDirectory)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
