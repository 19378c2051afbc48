// Generating one level of a data-source iterator: a directory of n entries
// listed in a scrambled order, sorted once (n log n). Also the name table's
// interning and the case-insensitive comparison the sort runs on.
#include "fco/casefold.h"
#include "fco/fco.h"
#include "fco/fcodatasourceiterimpl.h"
#include "fco/fconameinfo.h"
#include "fco/genreswitcher.h"
#include "fco/kvfactory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// A bare object: a name and nothing else.
class cBenchFCO : public iFCO {
public:
    explicit cBenchFCO(const cFCOName& name) : mName(name) {}
    const cTypeDesc& GetTypeDesc() const override
    {
        // One descriptor serves all objects of the class, and being static it outlives the
        // reference returned.
        static const cTypeDesc desc(u"BenchObject");
        return desc;
    }
    int32_t GetSerialVersion() const override { return 1; }
    void Read(iSerializer*, int32_t) override {}
    void Write(iSerializer*) const override {}
    void SetName(const cFCOName& name) override { mName = name; }
    cFCOName GetName() const override { return mName; }
    const iFCOPropSet* GetPropSet() const override { return nullptr; }
    iFCOPropSet* GetPropSet() override { return nullptr; }
    uint32_t GetCaps() const override { return 0; }
    tRefHolder<iFCO> Clone() const override { return AdoptRef<iFCO>(new cBenchFCO(mName)); }
    void AcceptVisitor(iFCOVisitor*) override {}

private:
    cFCOName mName;
};

// One directory whose entries come in the order given.
class cBenchIter : public cFCODataSourceIterImpl {
public:
    // The iterator keeps only the pointer, so the vector must outlive it and stay unchanged while
    // it is in use.
    explicit cBenchIter(const std::vector<TSTRING>* entries) : mEntries(entries) {}
    std::unique_ptr<iFCODataSourceIter> CreateCopy() const override { return nullptr; }

protected:
    // The parent's name is ignored: whichever directory is asked for, the same entries are
    // appended in their scrambled order, which leaves the sorting to the base class.
    void GetChildrenNames(const TSTRING&, std::list<TSTRING>& names) override
    {
        names.insert(names.end(), mEntries->begin(), mEntries->end());
    }
    // Makes an object for any name without looking anything up, so no file access enters the
    // timing.
    tRefHolder<iFCO> CreateObject(const cFCOName& name, bool) override { return AdoptRef<iFCO>(new cBenchFCO(name)); }
    bool InitializeTypeInfo(iFCO*) override { return true; }

private:
    const std::vector<TSTRING>* mEntries;
};

// One object acts as both the factory and the name rules: GetNameInfo returns this object, whose
// answers are case-insensitive names and a backslash delimiter. The factory methods that return
// null offer nothing to create.
class cBenchGenre : public iKVFactory, public iFCONameInfo {
public:
    std::unique_ptr<iFCOPropCalc> CreatePropCalc() override { return nullptr; }
    tRefHolder<iFCOSpec> CreateSpec(const TSTRING&, std::unique_ptr<iFCOSpecHelper>) override { return nullptr; }
    std::unique_ptr<iFCOPropDisplayer> CreatePropDisplayer() override { return nullptr; }
    tCreateFunc GetCreateFunc() override { return nullptr; }
    std::unique_ptr<iParserGenreUtil> CreateParserGenreUtil() override { return nullptr; }
    std::unique_ptr<iFCODataSourceIter> CreateDataSourceIter() override { return nullptr; }
    const iFCONameInfo* GetNameInfo() override { return this; }
    cFCOPropVector GetLooseDirMask() override { return cFCOPropVector(); }
    iFCONameTranslator* GetNameTranslator() override { return nullptr; }
    bool IsCaseSensitive() const override { return false; }
    TCHAR GetDelimiter() const override { return u'\\'; }
};

void SelectBenchGenre()
{
    // The library may call a benchmark function several times while it settles the iteration
    // count, so the statics make registration happen once. The genre comes first because info is
    // given its address. The comma expression runs AddGenre and then yields true to initialize the
    // flag.
    static cBenchGenre genre;
    static cGenreInfo info(0x10001, u"NTFS", u"Benchmark genre", &genre);
    static const bool registered = (cGenreSwitcher::GetInstance().AddGenre(&info, true), true);
    (void)registered;
    cGenreSwitcher::GetInstance().SelectGenre(0x10001);
}

std::vector<TSTRING> ScrambledEntries(size_t count)
{
    std::vector<TSTRING> names;
    names.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // 1000003 is prime and 7919 is not a multiple of it, so the numbers do not repeat for any
        // i below 1000003, well above the 100000 used here. For example, i = 1 gives
        // File_7919.dat, and i = 127 gives 1005713 mod 1000003, so File_5710.dat.
        std::string text = "File_" + std::to_string(i * 7919 % 1000003) + (i % 3 ? ".dat" : ".LOG");
        names.emplace_back(text.begin(), text.end());
    }
    // The seed is fixed, so a given count yields the same order each time the benchmark function
    // is entered.
    std::shuffle(names.begin(), names.end(), std::mt19937(7));
    return names;
}

void BM_GeneratePeers(benchmark::State& state)
{
    SelectBenchGenre();
    const std::vector<TSTRING> entries = ScrambledEntries(static_cast<size_t>(state.range(0)));
    cBenchIter iter(&entries);
    for (auto _ : state) {
        // The seek is the step being measured, so it is repeated on every pass. The name "x" is
        // not among the entries; it only places the iterator in the directory.
        iter.SeekToFCO(cFCOName(u"\\dir\\x"), true);
        benchmark::DoNotOptimize(iter.Done());
    }
    // Gives the fit requested by Complexity() its n. The sizes run are 100, 1000, 10000 and
    // 100000.
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GeneratePeers)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_CompareFoldCase(benchmark::State& state)
{
    // The two strings differ only in case, so no early mismatch can end the comparison and it has
    // to go through the full length.
    const TSTRING a = u"Program Files\\Common Files\\System\\ADO\\msado15.dll";
    const TSTRING b = u"program files\\common files\\system\\ado\\MSADO15.DLL";
    for (auto _ : state)
        benchmark::DoNotOptimize(CompareFoldCase(a, b));
}
BENCHMARK(BM_CompareFoldCase);

} // namespace

BENCHMARK_MAIN();
