// The text report of a check that found 10,000 and 100,000 changed files
// (each with its type, size, short name, write time and owner; size and
// write time changed): printed at level 2 (names only) and at level 4 (a
// property table per object) into memory, and the update round trip at
// level 4 with an editor that leaves the form as it is (/bin/true), which
// prints the form to a file, reads it back and checks every name. Reports
// objects per second.
#include "app/appinit.h"
#include "app/fcoreport.h"
#include "app/headerinfo.h"
#include "app/textreportviewer.h"
#include "fco/fcospec.h"
#include "fco/fcospechelper.h"
#include "fco/genreswitcher.h"
#include "fco/kvfactory.h"
#include "ntfs/ntfsnames.h"
#include "ntfs/ntfsobject.h"
#include "ntfs/ntfspropdisplayer.h"
#include "platform/win32security.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The application is set up on the first call and shared by every later one. It is created with
// new and never deleted, so it stays usable until the process ends.
cAppInit& App()
{
    static cAppInit* app = [] {
        auto* a = new cAppInit;
        a->Init();
        return a;
    }();
    return *app;
}

// Builds a file object with five properties. Each value is set and then marked as defined, and a
// property added here needs both steps. The caller owns the returned reference and must call
// Release.
cNTFSObject* File(const cFCOName& name, uint64_t size, int64_t writeTime)
{
    auto* fco = new cNTFSObject(name);
    cNTFSPropSet& set = *static_cast<cNTFSPropSet*>(fco->GetPropSet());
    set.ObjectType().SetValue(cNTFSPropSet::TYPE_FILE);
    set.SetDefined(cNTFSPropSet::PROP_OBJECT_TYPE);
    set.Size().SetValue(size);
    set.SetDefined(cNTFSPropSet::PROP_SIZE);
    set.MsDosName().SetValue(u"FILE~1.DAT");
    set.SetDefined(cNTFSPropSet::PROP_MSDOS_NAME);
    set.Time(cNTFSPropSet::PROP_WRITE_TIME).SetValue(writeTime);
    set.SetDefined(cNTFSPropSet::PROP_WRITE_TIME);
    // S-1-5-18, the local system account.
    BYTE sid[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
    set.Owner().SetSid(sid);
    set.SetDefined(cNTFSPropSet::PROP_OWNER);
    return fco;
}

// The header and report that the viewers are built on, so an instance has to outlive them. The
// constructor initialises the application before it selects a genre or asks the factory for a
// spec.
struct cBenchReport {
    cFCOReportHeader header;
    cFCOReport report;
    explicit cBenchReport(int objects)
    {
        App();
        cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
        header.SetSystemName(u"benchhost");
        header.SetCreationTime(1000000000);
        auto helper = std::make_unique<cFCOSpecStopPointSet>();
        const cFCOName start(u"C:\\data", &cNTFSNameInfo::GetInstance());
        // The start point has to be set while helper still owns the set; the CreateSpec call below
        // moves it away.
        helper->SetStartPoint(start);
        tRefHolder<iFCOSpec> spec = iKVFactory::GetInstance()->CreateSpec(u"Data", std::move(helper));
        cReportSpecIter rule(report, cGenreSwitcher::GENRE_NTFS, cReportSpecIter::ADD_GENRE);
        report.AddSpec(cGenreSwitcher::GENRE_NTFS, spec.Get(), nullptr, &rule);
        // Only the two properties that differ between before and after are listed; type, short
        // name and owner are equal in both.
        cFCOPropVector changed(32);
        changed.AddItem(cNTFSPropSet::PROP_SIZE);
        changed.AddItem(cNTFSPropSet::PROP_WRITE_TIME);
        for (int i = 0; i < objects; ++i) {
            cFCOName name(start);
            // Spreads the files over 26 directories, dira to dirz: i = 27 gives dirb and
            // file27.dat. The number in the leaf keeps every name unique.
            name.Push(u"dir" + TSTRING(1, static_cast<TCHAR>(u'a' + i % 26)));
            const std::string leaf = "file" + std::to_string(i) + ".dat";
            name.Push(TSTRING(leaf.begin(), leaf.end()));
            // Size and write time differ for every i, as the changed vector says: i = 5 goes from
            // 1005 to 2005 bytes.
            cNTFSObject* before = File(name, 1000 + i, 999000000);
            cNTFSObject* after = File(name, 2000 + i, 1000000000);
            report.AddChangedFCO(rule, before, after, changed);
            // Gives up the references that File returned. Without this the larger run would leave
            // 200,000 objects that are never freed.
            before->Release();
            after->Release();
        }
        // The displayer is attached to the genre's header, so this comes after the genre has been
        // added to the report above.
        cReportGenreIter genre(report);
        genre.GetGenreHeader()->SetPropDisplayer(std::make_unique<cNTFSPropDisplayer>());
    }
};

// Building the report is left out of the timing; creating the viewer is included. The output
// object is new in each pass, so bytes is the length of one printout and not a running total.
void PrintReport(benchmark::State& state, int level)
{
    const int objects = static_cast<int>(state.range(0));
    cBenchReport sample(objects);
    size_t bytes = 0;
    for (auto _ : state) {
        cTextReportViewer viewer(sample.header, sample.report);
        cStringTextOutput out;
        viewer.PrintReportToStream(out, level);
        bytes = out.Text().size();
        benchmark::DoNotOptimize(bytes);
    }
    // This counter kind multiplies the value by the iterations and divides by the time: 10,000
    // objects at 50 ms a pass show as 200,000 per second.
    state.counters["objects/s"] = benchmark::Counter(static_cast<double>(objects), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["chars"] = static_cast<double>(bytes);
}

void BM_PrintLevel2(benchmark::State& state) { PrintReport(state, 2); }
void BM_PrintLevel4(benchmark::State& state) { PrintReport(state, 4); }

void BM_UpdateRoundTrip(benchmark::State& state)
{
    const int objects = static_cast<int>(state.range(0));
    cBenchReport sample(objects);
    for (auto _ : state) {
        cTextReportViewer viewer(sample.header, sample.report);
        // Every pass works on the same report, so the passes are comparable only while an unedited
        // form leaves that report as it was.
        viewer.RunUpdateEditor(u"/bin/true", 4);
    }
    state.counters["objects/s"] = benchmark::Counter(static_cast<double>(objects), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_PrintLevel2)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintLevel4)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateRoundTrip)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
