// Reading a policy of n rules and n stop points into rule lists: scanning,
// parsing, the point checks and the building of the specs with their stop
// points.
#include "fco/fcospeclist.h"
#include "policy/parserhelper.h"
#include "policy/parserpackage.h"
#include "policy/policyparser.h"
#include "tests/policy/policytestutil.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// n rules in directories ten to a parent, each with a stop point below it.
std::string MakePolicy(int n)
{
    std::string text = "@@section GLOBAL\nroot = C:/data;\n@@section NTFS\n";
    for (int i = 0; i < n; ++i) {
        const std::string dir = "$(root)/d" + std::to_string(i / 10) + "/e" + std::to_string(i);
        text += dir + " -> &size+o (rulename = \"rule " + std::to_string(i) + "\", severity = 10);\n";
        text += "!" + dir + "/cache;\n";
    }
    return text;
}

void BM_ReadPolicy(benchmark::State& state)
{
    cParserPackage::GetInstance();
    kvtest::RegisterTestGenres();
    const std::string text = MakePolicy(static_cast<int>(state.range(0)));
    cErrorBucketNull bucket;
    for (auto _ : state) {
        cParserHelper::Reset();
        std::istringstream in(text);
        cPolicyParser parser(in);
        std::vector<cGenreSpecListPair> pairs;
        parser.Execute(pairs, &bucket);
        benchmark::DoNotOptimize(pairs);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadPolicy)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
