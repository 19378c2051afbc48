// The file-system genre on a real directory: one level of n files listed
// with their status (what a walk does for every directory), and the four
// hashes of one file computed in one pass.
#include "fco/fcopackage.h"
#include "fco/fcodatasourceiter.h"
#include "fco/genreswitcher.h"
#include "fs/fsfactory.h"
#include "fs/fsobject.h"
#include "fs/fspackage.h"
#include "fs/fspropcalc.h"
#include "platform/nativetext.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

// A directory under $TMPDIR (or /tmp), removed at the end.
class cBenchDir {
public:
    cBenchDir()
    {
        // An empty TMPDIR is treated like an unset one.
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/kvbench.XXXXXX";
        // mkdtemp writes the unique suffix over the X characters in place, so it needs the
        // string's own writable buffer; path is copied afterwards to hold the final name.
        if (!mkdtemp(templ.data()))
            std::abort();
        path = templ;
    }
    ~cBenchDir()
    {
        // The error_code form reports a failed removal without throwing, which matters because an
        // exception leaving a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

cFCOName NameOf(const std::string& path) { return cFCOName(NativeToWide(path), &cUnixNameInfo::GetInstance()); }

void SelectFSGenre()
{
    // The result is dropped: the call is there to have the package instance exist before its genre
    // is selected below.
    cFSPackage::GetInstance();
    RegisterFCOTypes();
    RegisterFSTypes();
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_FS);
}

void BM_ListWithStatus(benchmark::State& state)
{
    SelectFSGenre();
    // Declared before the iterator, so the directory is removed only after the iterator is gone.
    cBenchDir dir;
    for (int64_t i = 0; i < state.range(0); ++i)
        std::ofstream(dir.path + "/file_" + std::to_string(i * 7919 % 1000003));
    std::unique_ptr<iFCODataSourceIter> iter(cFSPackage::GetInstance().GetFactory().CreateDataSourceIter());
    for (auto _ : state) {
        // The seek lands on the directory itself, and Descend then moves to its entries. Both are
        // timed along with the creation of each object.
        iter->SeekToFCO(NameOf(dir.path), false);
        iter->Descend();
        for (; !iter->Done(); iter->Next()) {
            tRefHolder<iFCO> object = iter->CreateFCO();
            benchmark::DoNotOptimize(object.Get());
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListWithStatus)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_HashFile(benchmark::State& state)
{
    SelectFSGenre();
    cBenchDir dir;
    const std::string path = dir.path + "/data";
    {
        // The inner scope closes the stream, which flushes the data to the file before it is
        // hashed.
        std::ofstream out(path, std::ios::binary);
        std::string block(1 << 16, '\0');
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 131 + 7);
        // Writes whole 64 KiB blocks, so the size is exact only for multiples of that: 1 MiB takes
        // 16 blocks and 16 MiB takes 256.
        for (int64_t done = 0; done < state.range(0); done += static_cast<int64_t>(block.size()))
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    std::unique_ptr<iFCODataSourceIter> iter(cFSPackage::GetInstance().GetFactory().CreateDataSourceIter());
    iter->SeekToFCO(NameOf(path), false);
    // The object is created once, outside the loop, so listing the file is not part of the hashing
    // time.
    const tRefHolder<iFCO> listed = iter->CreateFCO();
    cFSPropCalc calc;
    calc.SetPropVector(cFSPropSet::HashProps());
    // The same object is visited on every pass and already carries hashes after the first, so
    // overwrite mode is needed to have them computed again.
    calc.SetExistingPropsMode(iFCOPropCalc::PROP_OVERWRITE);
    for (auto _ : state)
        listed->AcceptVisitor(calc.GetVisitor());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HashFile)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
