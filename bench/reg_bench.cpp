// The registry genre over a hive file: listing one key of n subkeys (each
// with two values) with the iterator, and computing every property of each
// subkey and value as a check does (each object opened by its full path from
// the hive's predefined key).
#include "fco/fcopackage.h"
#include "fco/genreswitcher.h"
#include "platform/win32registry.h"
#include "reg/regdatasourceiter.h"
#include "reg/regnames.h"
#include "reg/regpackage.h"
#include "reg/regparserutil.h"
#include "reg/regpropcalc.h"
#include "tests/support/hivewriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A registry directory with a SOFTWARE hive whose key Wide has n subkeys,
// each with two values; made once per n.
std::string MakeRegistry(int n)
{
    // The name depends only on n, so both benchmarks use the same directory for equal n. Clearing
    // it first keeps files from an interrupted run out of the new hive.
    std::string dir = std::filesystem::temp_directory_path() / ("kvbench-reg-" + std::to_string(n));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    kvtest::cHiveWriter writer;
    writer.descriptors.push_back(MakeSelfRelativeSecurityDescriptor(nullptr, nullptr, nullptr, false, nullptr, true));
    kvtest::cTestKey root{.name = u"SOFTWARE"};
    kvtest::cTestKey wide{.name = u"Wide"};
    for (int i = 0; i < n; ++i) {
        std::string name = "Key" + std::to_string(i);
        kvtest::cTestKey key{.name = std::u16string(name.begin(), name.end())};
        key.values = {kvtest::cTestValue{.name = u"Size", .type = REG_DWORD, .data = {1, 2, 3, 4}},
                      kvtest::cTestValue{.name = u"Name", .type = REG_BINARY, .data = std::vector<uint8_t>(16, 7)}};
        wide.subkeys.push_back(key);
    }
    wide.subkeysPerList = 1000;
    // push_back stores a copy, so wide must have all its subkeys before this line, and root must
    // hold wide before Build turns the tree into bytes.
    root.subkeys.push_back(wide);
    std::vector<uint8_t> bytes = writer.Build(root);
    FILE* f = std::fopen((dir + "/SOFTWARE").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return dir;
}

// Runs before the timing loop, so writing the hive is not measured. The path goes back through dir
// because the caller has to remove the directory after its last pass.
void Setup(benchmark::State& state, std::string& dir)
{
    dir = MakeRegistry(static_cast<int>(state.range(0)));
    setenv("KORVANE_REGISTRY", dir.c_str(), 1);
    cRegPackage::GetInstance();
    RegisterFCOTypes();
    RegisterRegTypes();
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTREG);
}

cFCOName WideName()
{
    cFCOName name(&cRegNameInfo::GetInstance());
    cRegParserUtil().MakeFCOName({u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wide"}, name);
    return name;
}

void BM_ListWideKey(benchmark::State& state)
{
    std::string dir;
    Setup(state, dir);
    for (auto _ : state) {
        // A new iterator for each pass makes the seek and the listing part of the measured time
        // and carries no position over from the pass before.
        cRegDataSourceIter iter;
        iter.SeekToFCO(WideName(), false);
        iter.Descend();
        int count = 0;
        for (iter.SeekBegin(); !iter.Done(); iter.Next())
            ++count;
        benchmark::DoNotOptimize(count);
    }
    // One item is one subkey: the rate is passes times n over the time, with the two values of
    // each subkey left out.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ListWideKey)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_CheckTwoLevels(benchmark::State& state)
{
    std::string dir;
    Setup(state, dir);
    cFCOPropVector all(32);
    // Property indexes 0 to 20, the same vector for keys and for values.
    for (int i = 0; i < 21; ++i)
        all.AddItem(i);
    for (auto _ : state) {
        cRegPropCalc calc;
        calc.SetPropVector(all);
        cRegDataSourceIter iter;
        iter.SeekToFCO(WideName(), false);
        iter.Descend();
        int objects = 0;
        for (iter.SeekBegin(); !iter.Done(); iter.Next()) {
            // Each subkey gets its own iterator, positioned by full name, so the outer iterator
            // keeps its place among the siblings while the values below are visited.
            std::unique_ptr<iFCODataSourceIter> below(new cRegDataSourceIter);
            below->SeekToFCO(iter.GetName(), false);
            below->Descend();
            for (below->SeekBegin(); !below->Done(); below->Next()) {
                // The object lives only to the end of this statement, so memory does not build up
                // with the number of objects visited.
                below->CreateFCO()->AcceptVisitor(calc.GetVisitor());
                ++objects;
            }
            iter.CreateFCO()->AcceptVisitor(calc.GetVisitor());
            ++objects;
        }
        benchmark::DoNotOptimize(objects);
    }
    // Three objects for each subkey, the key itself and its two values: n = 1000 gives 3000 items
    // a pass, which matches what objects counts.
    state.SetItemsProcessed(state.iterations() * state.range(0) * 3);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CheckTwoLevels)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
