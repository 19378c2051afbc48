// The hierarchical database at 10,000, 100,000 and 1,000,000 entries shaped
// like file trees (directories of 10 to 1,000 children): build it in a named
// file the way the database builder does (each level's entries in name
// order, each directory entered as it is reached), close it, reopen it, walk
// it all reading every data record, and change the data of 1,000 entries in
// name order. Reports entries per second for each phase, the cost per entry
// and the file's size.
#include "db/hierdatabaseiter.h"
#include "fco/casefold.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kDataSize = 96; // about a file's stored property set
constexpr int kChanges = 1000;

struct cDir {
    std::vector<TSTRING> names;     // in the database's order
    std::vector<int> subdirs;       // per name: the directory's index, or -1
};

// A tree of about total entries: breadth first, each directory given 10 to
// 1,000 children of which about one in twenty is a directory.
std::vector<cDir> MakeTree(int total, std::mt19937& random)
{
    std::vector<cDir> dirs(1);
    int made = 0;
    for (size_t at = 0; at < dirs.size() && made < total; ++at) {
        const int want = std::min(10 + static_cast<int>(random() % 991), total - made);
        std::vector<TSTRING> names;
        for (int i = 0; i < want; ++i) {
            TSTRING name;
            const int length = 4 + static_cast<int>(random() % 12);
            for (int c = 0; c < length; ++c) {
                const uint32_t r = random() % 38;
                name += static_cast<TCHAR>(r < 26 ? (random() % 4 ? u'a' : u'A') + r : (r < 36 ? u'0' + (r - 26) : u'_'));
            }
            name += i % 3 ? u".dat" : u".TXT";
            names.push_back(name);
        }
        std::sort(names.begin(), names.end(), [](const TSTRING& a, const TSTRING& b) { return CompareFoldCase(a, b) < 0; });
        names.erase(std::unique(names.begin(), names.end(),
                                [](const TSTRING& a, const TSTRING& b) { return CompareFoldCase(a, b) == 0; }),
                    names.end());
        dirs[at].names = names;
        dirs[at].subdirs.assign(names.size(), -1);
        made += static_cast<int>(names.size());
        for (size_t i = 0; i < names.size(); ++i)
            if (random() % 20 == 0) {
                dirs[at].subdirs[i] = static_cast<int>(dirs.size());
                dirs.emplace_back();
            }
    }
    return dirs;
}

// Data records: kDataSize bytes from a fixed random pool, at a varying offset.
class cData {
public:
    explicit cData(std::mt19937& random) : mPool(1 << 16, '\0')
    {
        for (char& c : mPool)
            c = static_cast<char>(random());
    }
    const char* Next()
    {
        mAt = (mAt + 997) % (mPool.size() - kDataSize);
        return mPool.data() + mAt;
    }

private:
    std::string mPool;
    size_t mAt = 0;
};

// Builds the directory's entries into the iterator's array; notes the path
// of every entry whose number (in build order) is in wanted.
struct cBuild {
    cHierDatabaseIter& it;
    const std::vector<cDir>& dirs;
    cData& data;
    const std::vector<int>& wanted; // ascending
    std::vector<std::vector<TSTRING>> paths;
    std::vector<TSTRING> path;
    int entries = 0;
    size_t next = 0;

    void Dir(int at)
    {
        const cDir& dir = dirs[static_cast<size_t>(at)];
        for (size_t i = 0; i < dir.names.size(); ++i) {
            it.CreateEntry(dir.names[i]);
            it.SetData(data.Next(), kDataSize);
            path.push_back(dir.names[i]);
            while (next < wanted.size() && wanted[next] == entries) {
                paths.push_back(path);
                ++next;
            }
            ++entries;
            if (dir.subdirs[i] >= 0) {
                it.CreateChildArray();
                it.Descend();
                Dir(dir.subdirs[i]);
                it.Ascend();
                it.SeekTo(dir.names[i].c_str());
            }
            path.pop_back();
        }
    }
};

int Walk(cHierDatabaseIter& it, uint64_t& sum)
{
    int entries = 0;
    for (it.SeekBegin(); !it.Done(); it.Next()) {
        ++entries;
        int length = 0;
        const uint8_t* data = it.GetData(&length);
        sum += data[0] + static_cast<uint64_t>(length);
        if (it.CanDescend()) {
            const TSTRING name = it.GetName();
            it.Descend();
            entries += Walk(it, sum);
            it.Ascend();
            it.SeekTo(name.c_str());
        }
    }
    return entries;
}

// Changes the data of each entry named, in the order given (name order): up
// to the common directory, then down, as the database updater moves.
void Change(cHierDatabaseIter& it, const std::vector<std::vector<TSTRING>>& targets, cData& data)
{
    it.SeekToRoot();
    std::vector<TSTRING> at; // the directory the iterator is in
    for (const std::vector<TSTRING>& target : targets) {
        size_t common = 0;
        while (common < at.size() && common + 1 < target.size() && at[common] == target[common])
            ++common;
        while (at.size() > common) {
            it.Ascend();
            at.pop_back();
        }
        while (at.size() + 1 < target.size()) {
            it.SeekTo(target[at.size()].c_str());
            it.Descend();
            at.push_back(target[at.size()]);
        }
        if (!it.SeekTo(target.back().c_str()))
            std::abort();
        it.SetData(data.Next(), kDataSize);
    }
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_HierDatabase(benchmark::State& state)
{
    const int total = static_cast<int>(state.range(0));
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvbench-hierdb-" +
                             std::to_string(getpid()) + "-" + std::to_string(total) + ".db";
    const TSTRING name(path.begin(), path.end());

    for (auto _ : state) {
        std::mt19937 random(42);
        const std::vector<cDir> dirs = MakeTree(total, random);
        cData data(random);
        std::vector<int> wanted;
        for (int i = 0; i < kChanges; ++i)
            wanted.push_back(static_cast<int>(random() % static_cast<uint32_t>(total)));
        std::sort(wanted.begin(), wanted.end());

        auto start = std::chrono::steady_clock::now();
        std::vector<std::vector<TSTRING>> targets;
        int built = 0;
        {
            cHierDatabase db(false, u'\\');
            db.OpenFile(name.c_str(), 5, true);
            cHierDatabaseIter it(db);
            cBuild build{it, dirs, data, wanted, {}, {}};
            build.Dir(0);
            built = build.entries;
            targets = std::move(build.paths);
            db.Close();
        }
        const double buildTime = Seconds(start);

        cHierDatabase db(false, u'\\');
        db.OpenFile(name.c_str(), 5, false);
        start = std::chrono::steady_clock::now();
        uint64_t sum = 0;
        cHierDatabaseIter it(db);
        const int walked = Walk(it, sum);
        const double walkTime = Seconds(start);
        benchmark::DoNotOptimize(sum);
        if (walked != built)
            state.SkipWithError("the walk did not see every entry");

        std::sort(targets.begin(), targets.end(), [](const auto& a, const auto& b) {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](const TSTRING& x, const TSTRING& y) {
                return CompareFoldCase(x, y) < 0;
            });
        });
        start = std::chrono::steady_clock::now();
        Change(it, targets, data);
        db.Close();
        const double changeTime = Seconds(start);

        FILE* file = std::fopen(path.c_str(), "rb");
        long size = 0;
        if (file) {
            std::fseek(file, 0, SEEK_END);
            size = std::ftell(file);
            std::fclose(file);
        }

        state.counters["entries"] = built;
        state.counters["build_per_s"] = built / buildTime;
        state.counters["build_ns_each"] = buildTime * 1e9 / built;
        state.counters["walk_per_s"] = walked / walkTime;
        state.counters["walk_ns_each"] = walkTime * 1e9 / walked;
        state.counters["change_per_s"] = static_cast<double>(targets.size()) / changeTime;
        state.counters["file_MB"] = size / 1e6;
        state.counters["bytes_each"] = static_cast<double>(size) / built;
        state.counters["dirs"] = static_cast<double>(dirs.size());
    }
    std::remove(path.c_str());
}

BENCHMARK(BM_HierDatabase)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
