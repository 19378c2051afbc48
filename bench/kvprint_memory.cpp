// kvprint_memory [ENTRIES...]: the memory the real kvprint program needs to
// print a whole database, against the number of objects stored.
//
// For each count (default 1,000, 10,000 and 100,000) it writes a signed
// database of that many NTFS objects shaped like a file tree (directories of
// 1,000 files each, every object holding the full property set of a real
// file), then runs "kvprint -m d" over it with its printout going to
// /dev/null, and reports the program's peak resident memory (the kernel's
// maximum RSS of the process), its run time and the size of the database
// and of the printout. The printer walks one object at a time, so the peak
// should not grow with the count. For comparison it also reports
// "kvprint --version" (the program's own footprint) and one directory that
// holds every object at once, since the walk keeps one sibling array in
// memory.
//
// Everything lives in a temporary directory that is removed afterwards;
// the program runs with the layer's settings pointed into it.
#include "app/appinit.h"
#include "app/fcodatabasefile.h"
#include "app/headerinfo.h"
#include "app/kvutil.h"
#include "core/errorreporter.h"
#include "core/ntmbs.h"
#include "core/usernotify.h"
#include "crypto/keyfile.h"
#include "db/dbdatasourceiter.h"
#include "fco/fco.h"
#include "fco/fcodatasourceiter.h"
#include "fco/fcopropcalc.h"
#include "fco/genreswitcher.h"
#include "fco/kvfactory.h"
#include "ntfs/ntfspropset.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using tObject = tRefHolder<iFCO>;

std::string gDir;

TSTRING W(const std::string& text) { return NarrowToWide(text); }

// The passphrase of the benchmark's key, as the crypto layer takes it
// (UTF-16 big-endian).
std::vector<uint8_t> Passphrase()
{
    std::vector<uint8_t> bytes;
    for (char c : std::string("bench pass")) {
        bytes.push_back(0);
        bytes.push_back(static_cast<uint8_t>(c));
    }
    return bytes;
}

// A real file's NTFS object with every property computed.
tObject SampleObject(const std::string& path)
{
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
    iKVFactory* factory = iKVFactory::GetInstance();
    std::unique_ptr<iFCODataSourceIter> live(factory->CreateDataSourceIter());
    live->SeekToFCO(cKVUtil::MakeObjectName(u"C:" + W(path)), false);
    tObject fco = live->CreateFCO();
    cFCOPropVector all(32);
    for (int i = 0; i < cNTFSPropSet::PROP_COUNT; ++i)
        all.AddItem(i);
    std::unique_ptr<iFCOPropCalc> calc(factory->CreatePropCalc());
    calc->SetPropVector(all);
    fco->AcceptVisitor(calc->GetVisitor());
    return fco;
}

TSTRING Numbered(const TCHAR* prefix, int n)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%06d", n);
    return prefix + W(digits);
}

// A database of count objects below C:\bench, perDir files to a directory.
void WriteBenchDatabase(const std::string& path, int count, int perDir, const iFCO& sample,
                        const cElGamalSigPrivateKey* key)
{
    cFCODatabaseFile db;
    FillDbHeaderInfo(&db.GetHeader(), u"C:\\bench\\policy.kvp", u"C:\\bench\\kv.cfg", W(path), u"korvane --init",
                     1000000000, 0);
    cDbFileGenreIter genre(db);
    db.AddGenre(cGenreSwitcher::GENRE_NTFS, &genre);
    cDbDataSourceIter iter(genre.GetDb(), -1);
    const cFCOName top = cKVUtil::MakeObjectName(u"C:\\bench");
    iter.CreateEntryPath(top);
    iter.SetFCOData(&sample);
    iter.CreateChildArray();
    iter.Descend();
    for (int made = 0, dir = 0; made < count; ++dir) {
        iter.AddFCO(Numbered(u"d", dir), &sample);
        iter.CreateChildArray();
        iter.Descend();
        for (int i = 0; i < perDir && made < count; ++i, ++made)
            iter.AddFCO(Numbered(u"f", i), &sample);
        iter.Ascend();
        iter.SeekTo(Numbered(u"d", dir).c_str());
    }
    cKVUtil::SaveDatabase(W(path), db, true, key);
}

struct cRun {
    long maxRssKb = 0;
    double seconds = 0;
    long long printedBytes = 0;
    int exitCode = -1;
};

// Runs the program with the arguments, its standard output counted and
// dropped, standard error into the benchmark directory's log.
cRun RunProgram(const std::vector<std::string>& args)
{
    std::vector<std::string> words = {KV_PROGRAM_KVPRINT};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        std::perror("kvprint_memory: pipe");
        std::exit(2);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, (gDir + "/stderr.log").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    cRun run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror("kvprint_memory: posix_spawn");
        std::exit(2);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::vector<char> chunk(1 << 16);
    for (ssize_t n; (n = read(out[0], chunk.data(), chunk.size())) > 0;)
        run.printedBytes += n;
    close(out[0]);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.maxRssKb = usage.ru_maxrss;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

void Report(const char* what, long long entries, long long dbBytes, const cRun& run)
{
    std::printf("%-34s %9lld %11lld %12lld %9.2f %10ld%s\n", what, entries, dbBytes, run.printedBytes, run.seconds,
                run.maxRssKb, run.exitCode == 0 ? "" : "  (exit code not 0)");
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {1000, 10000, 100000};

    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/kvprint_memory.XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) {
        std::perror("kvprint_memory: mkdtemp");
        return 2;
    }
    gDir = buffer.data();
    for (const auto& [name, value] : {std::pair{"TMPDIR", gDir}, std::pair{"KORVANE_REGISTRY", gDir + "/registry"},
                                      std::pair{"KORVANE_LOGSOCKET", gDir + "/log"},
                                      std::pair{"KORVANE_WININI", gDir + "/win.ini"},
                                      std::pair{"KORVANE_SENDMAIL", std::string("/bin/false")},
                                      std::pair{"LC_ALL", std::string("C.UTF-8")}})
        setenv(name, value.c_str(), 1);

    int result = 0;
    try {
        cAppInit app;
        app.Init();
        iUserNotify::GetInstance()->SetVerbosity(0);
        cKeyFile key;
        std::vector<uint8_t> pass = Passphrase();
        key.GenerateKeys(1024, pass.data(), static_cast<int>(pass.size()));
        const std::string keyPath = gDir + "/local.key";
        key.WriteFile(W(keyPath).c_str());
        pass = Passphrase(); // the key file overwrites what it was given
        const cElGamalSigPrivateKey* privateKey = key.AcquirePrivateKey(pass.data(), static_cast<int>(pass.size()));
        const std::string sampleFile = gDir + "/sample.txt";
        std::ofstream(sampleFile) << "a file of the benchmark\n";
        tObject sample = SampleObject(sampleFile);
        const std::string config = gDir + "/kv.cfg";
        cKVUtil::WriteConfigText(W(config),
                                 W("POLFILE=p\nDBFILE=db\nREPORTFILE=r\nSITEKEYFILE=" + keyPath + "\nLOCALKEYFILE="
                                   + keyPath + "\n"),
                                 false, nullptr);

        std::printf("%-34s %9s %11s %12s %9s %10s\n", "run", "objects", "db bytes", "printed", "seconds",
                    "max RSS KiB");
        Report("kvprint --version", 0, 0, RunProgram({"--version"}));
        auto printOne = [&](const char* label, int count, int perDir) {
            const std::string db = gDir + "/bench.kvd";
            WriteBenchDatabase(db, count, perDir, *sample, privateKey);
            const long long dbBytes = static_cast<long long>(std::filesystem::file_size(db));
            const cRun run = RunProgram({"-m", "d", "-c", config, "-d", db});
            Report(label, count, dbBytes, run);
            if (run.exitCode != 0)
                result = 1;
            return run;
        };
        std::vector<cRun> runs;
        for (int count : counts) {
            char label[64];
            std::snprintf(label, sizeof label, "kvprint -m d, %d per directory", 1000);
            runs.push_back(printOne(label, count, 1000));
        }
        const int largest = counts.back();
        printOne("kvprint -m d, one directory", largest, largest);
        if (runs.size() > 1)
            std::printf("\npeak RSS at %d objects / at %d objects: %.2f\n", counts.back(), counts.front(),
                        static_cast<double>(runs.back().maxRssKb) / static_cast<double>(runs.front().maxRssKb));
        key.ReleasePrivateKey();
    } catch (const eError& e) {
        std::fflush(stdout);
        cErrorReporter::Print(e);
        result = 2;
    }
    std::filesystem::remove_all(gDir);
    return result;
}
