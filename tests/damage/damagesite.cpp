/*
 * Makes one site of real files by running the programs themselves, then hands out each file's
 * bytes, lays damaged copies and runs the programs over them. The constructor builds every file
 * once and keeps the bytes in memory, so later layouts only write bytes back and need no program
 * run. Lay records what it wrote, and LeftOver judges the directory against that record, so a
 * layout has to come before the question. Runs go three ways: through the entry function in this
 * process, as a plain process, or as a process under strace; all three expand the same
 * placeholders first. DamageOf is separate from the site and works on bytes alone.
 */
#include "tests/damage/damagesite.h"

#include "korvane/korvanemain.h"
#include "kvadmin/kvadmin.h"
#include "kvprint/kvprint.h"
#include "tests/support/faultbackend.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kvtest {

const char* const kSitePass = "site words";
const char* const kLocalPass = "local words";

int FailureCode(eProgram program) { return program == eProgram::Korvane ? 8 : 1; }

const char* ProgramName(eProgram program)
{
    switch (program) {
    case eProgram::Korvane: return "korvane";
    case eProgram::Kvadmin: return "kvadmin";
    case eProgram::Kvprint: return "kvprint";
    }
    return "?";
}

// The damage tests build their test names from these words, turning spaces into underscores, so a
// new name should hold letters and spaces only: GoogleTest accepts just letters, digits and
// underscores there.
const char* KindName(eSiteFile kind)
{
    switch (kind) {
    case eSiteFile::Config: return "configuration";
    case eSiteFile::Policy: return "policy";
    case eSiteFile::Database: return "database";
    case eSiteFile::Report: return "report";
    case eSiteFile::SiteKey: return "site key";
    case eSiteFile::LocalKey: return "local key";
    }
    return "?";
}

bool HasUnsignedForm(eSiteFile kind) { return kind != eSiteFile::SiteKey && kind != eSiteFile::LocalKey; }

namespace {

// Lay walks this list, so a kind added to eSiteFile must be added here too, and Build must give it
// a signed form, or the lookup in Lay throws.
const eSiteFile kAllFiles[] = {eSiteFile::Config,   eSiteFile::Policy,  eSiteFile::Database,
                               eSiteFile::Report,   eSiteFile::SiteKey, eSiteFile::LocalKey};

const char* FileName(eSiteFile kind)
{
    switch (kind) {
    case eSiteFile::Config: return "kv.cfg";
    case eSiteFile::Policy: return "pol.kvp";
    case eSiteFile::Database: return "db.kvd";
    case eSiteFile::Report: return "report.kvr";
    case eSiteFile::SiteKey: return "site.key";
    case eSiteFile::LocalKey: return "local.key";
    }
    return "?";
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

tWideMain EntryOf(eProgram program)
{
    switch (program) {
    case eProgram::Korvane: return korvane::KorvaneMain;
    case eProgram::Kvadmin: return KvadminMain;
    case eProgram::Kvprint: return KvprintMain;
    }
    return nullptr;
}

const char* ProgramPath(eProgram program)
{
    switch (program) {
    case eProgram::Korvane: return KV_PROGRAM_KORVANE;
    case eProgram::Kvadmin: return KV_PROGRAM_KVADMIN;
    case eProgram::Kvprint: return KV_PROGRAM_KVPRINT;
    }
    return "";
}

// The site's directory: in memory (/dev/shm) where there is one, so that
// the thousands of files the runs write and sync cost no disk; else under
// TMPDIR.
std::unique_ptr<cTempDir> MakeRoot()
{
    if (::access("/dev/shm", W_OK | X_OK) != 0)
        return std::make_unique<cTempDir>();
    // TMPDIR is changed only while the directory is being made: the returned object is constructed
    // before this guard goes out of scope.
    cScopedEnv tmp("TMPDIR", "/dev/shm");
    return std::make_unique<cTempDir>();
}

} // namespace

// Members are initialised in the order the class declares them, so mRoot exists by the time
// mSiteDir is joined to it.
cDamageSite::cDamageSite() : mRoot(MakeRoot()), mSiteDir(mRoot->Join("site")), mSystem(std::make_unique<cFakeSystemBackend>())
{
    // The clock is set before Build, so the files are made at the same fixed time that the later
    // runs in this process see.
    mSystem->SetTime(1700000000);
    Build();
    // Build leaves changed-over files and possibly backups in the directory; this first layout
    // clears them and fills the record LeftOver depends on.
    LayWritten();
}

// Defined here because the header only declares cFakeSystemBackend, and destroying a unique_ptr
// needs the complete type.
cDamageSite::~cDamageSite() = default;

cDamageSite& SharedSite()
{
    // Built on the first call and kept until the program ends. If the constructor throws, the next
    // call tries again. Tests share the directory, so each must lay out what it needs and not
    // count on what the last one left.
    static cDamageSite site;
    return site;
}

std::string cDamageSite::Path(eSiteFile file) const { return mSiteDir + "/" + FileName(file); }

const std::string& cDamageSite::Written(eSiteFile file, bool sign) const
{
    // Key files are stored in the signed map only, so asking for an unsigned key file gives the
    // same bytes as asking for a signed one.
    const auto& forms = sign || !HasUnsignedForm(file) ? mSigned : mUnsigned;
    return forms.at(file);
}

// The order matters: keys, configuration, policy, database, then the changes to the tree, then the
// reports. Each step reads files the earlier ones left in place. For each data file the unsigned
// form is made first and taken away, so the signed form is the one that stays for the steps after
// it.
void cDamageSite::Build()
{
    fs::create_directories(TreeDir() + "/d");
    fs::create_directories(mSiteDir);
    // Sizes differ from file to file: f1 gets 7 random bytes after its text line, f60 gets 420.
    for (int i = 1; i <= 60; ++i)
        WriteBytes(TreeDir() + "/f" + std::to_string(i), "file " + std::to_string(i) + "\n" + RandomBytes(i * 7, i));
    WriteBytes(TreeDir() + "/d/inner", "inner\n");

    const auto run = [&](eProgram program, const std::vector<std::string>& args) {
        cEntryResult r = Run(program, args);
        if (r.exitCode != 0)
            throw std::runtime_error(std::string(ProgramName(program)) + " failed while the site was made:\n"
                                     + r.Describe());
    };
    // Keeps the bytes and removes the file, so that the signed form is then written to a path
    // where no file stands.
    const auto take = [&](eSiteFile file, std::map<eSiteFile, std::string>& into) {
        into[file] = ReadFileBytes(Path(file));
        fs::remove(Path(file));
    };
    run(eProgram::Kvadmin, {"-m", "G", "-S", "{site}", "-Q", kSitePass});
    run(eProgram::Kvadmin, {"-m", "G", "-L", "{local}", "-P", kLocalPass});
    mSigned[eSiteFile::SiteKey] = ReadFileBytes(Path(eSiteFile::SiteKey));
    mSigned[eSiteFile::LocalKey] = ReadFileBytes(Path(eSiteFile::LocalKey));

    // The paths come from Path, so the configuration names the same files that Lay writes and
    // Expand puts into arguments.
    const std::string configText = "POLFILE=" + Path(eSiteFile::Policy) + "\nDBFILE=" + Path(eSiteFile::Database)
                                   + "\nREPORTFILE=" + Path(eSiteFile::Report) + "\nSITEKEYFILE="
                                   + Path(eSiteFile::SiteKey) + "\nLOCALKEYFILE=" + Path(eSiteFile::LocalKey) + "\n";
    const std::string configPlain = mRoot->WriteFile("cfg.txt", configText);
    const std::string policyPlain =
        mRoot->WriteFile("pol.txt", "C:" + TreeDir() + " -> $(IgnoreNone) -&access;\n");
    // The policy a policy update brings in: the tree without its directory.
    mRoot->WriteFile("newpol.txt", "C:" + TreeDir() + " -> $(IgnoreNone) -&access;\n!C:" + TreeDir() + "/d;\n");
    run(eProgram::Kvadmin, {"-m", "F", "-e", "-c", "{cfg}", configPlain});
    take(eSiteFile::Config, mUnsigned);
    run(eProgram::Kvadmin, {"-m", "F", "-S", "{site}", "-Q", kSitePass, "-c", "{cfg}", configPlain});
    mSigned[eSiteFile::Config] = ReadFileBytes(Path(eSiteFile::Config));

    run(eProgram::Kvadmin, {"-m", "P", "-e", "-c", "{cfg}", policyPlain});
    take(eSiteFile::Policy, mUnsigned);
    run(eProgram::Kvadmin, {"-m", "P", "-c", "{cfg}", "-Q", kSitePass, policyPlain});
    mSigned[eSiteFile::Policy] = ReadFileBytes(Path(eSiteFile::Policy));

    // The database has to be made before the tree is changed below, or the checks would find
    // nothing to report.
    run(eProgram::Korvane, {"-m", "i", "-c", "{cfg}", "-e"});
    take(eSiteFile::Database, mUnsigned);
    run(eProgram::Korvane, {"-m", "i", "-c", "{cfg}", "-P", kLocalPass});
    mSigned[eSiteFile::Database] = ReadFileBytes(Path(eSiteFile::Database));

    // The tree changed since the database was made: one file's contents, one
    // removed and one added.
    WriteBytes(TreeDir() + "/f1", "changed\n");
    fs::remove(TreeDir() + "/f2");
    WriteBytes(TreeDir() + "/added", "added\n");
    // The run helper above cannot serve here, since it takes any code but 0 as a failure, and
    // these checks must end with 7.
    const auto check = [&](const std::vector<std::string>& args) {
        cEntryResult r = Run(eProgram::Korvane, args);
        if (r.exitCode != 7) // added, removed and changed
            throw std::runtime_error("korvane --check ended otherwise than the site needs:\n" + r.Describe());
    };
    check({"-m", "c", "-c", "{cfg}"});
    take(eSiteFile::Report, mUnsigned);
    check({"-m", "c", "-c", "{cfg}", "-E", "-P", kLocalPass});
    mSigned[eSiteFile::Report] = ReadFileBytes(Path(eSiteFile::Report));
    // Long enough for a signed body of two blocks at least.
    if (mSigned[eSiteFile::Database].size() < 8000)
        throw std::runtime_error("the database is shorter than two signed blocks");
}

// Everything is removed and all six files are written again, so damage, backups and lock files
// from an earlier run cannot affect the next one.
void cDamageSite::Lay(eSiteFile file, const std::string& bytes)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(mSiteDir))
        fs::remove_all(entry.path());
    mLaid.clear();
    for (eSiteFile each : kAllFiles) {
        // The record holds the damaged bytes too, so a backup of the damaged file counts as whole
        // when it matches the damage exactly.
        mLaid[FileName(each)] = each == file ? bytes : mSigned.at(each);
        WriteBytes(Path(each), mLaid[FileName(each)]);
    }
}

// A laid file is passed over by name alone, even when a run has changed its contents. Backups are
// compared by content: "db.kvd.bak" is passed over only if it equals the bytes laid as "db.kvd".
std::vector<std::string> cDamageSite::LeftOver() const
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(mSiteDir)) {
        const std::string name = entry.path().filename().string();
        if (mLaid.count(name))
            continue;
        // A backup the program made of a file it replaced, whole.
        const std::string suffix = ".bak";
        if (name.size() > suffix.size() && name.ends_with(suffix)) {
            auto laid = mLaid.find(name.substr(0, name.size() - suffix.size()));
            if (laid != mLaid.end() && ReadFileBytes(entry.path().string()) == laid->second)
                continue;
        }
        // The empty lock file of a file a run replaces, kept for the next run.
        const std::string lock = ".lock";
        if (name.ends_with(lock) && mLaid.count(name.substr(0, name.size() - lock.size()))
            && fs::file_size(entry.path()) == 0)
            continue;
        names.push_back(name);
    }
    // Directory order is unspecified; sorting gives callers a stable list to print.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> cDamageSite::Expand(const std::vector<std::string>& args) const
{
    const std::map<std::string, std::string> places = {
        {"{cfg}", Path(eSiteFile::Config)},      {"{pol}", Path(eSiteFile::Policy)},
        {"{db}", Path(eSiteFile::Database)},     {"{report}", Path(eSiteFile::Report)},
        {"{site}", Path(eSiteFile::SiteKey)},    {"{local}", Path(eSiteFile::LocalKey)},
        {"{dir}", mSiteDir},                     {"{poltext}", mRoot->Join("pol.txt")},
        {"{newpoltext}", mRoot->Join("newpol.txt")},
    };
    std::vector<std::string> expanded;
    for (const std::string& arg : args) {
        // Only an argument that is a placeholder as a whole is replaced. One that merely contains
        // "{cfg}" goes through as it is, and so does an unknown name in braces.
        auto found = places.find(arg);
        expanded.push_back(found == places.end() ? arg : found->second);
    }
    return expanded;
}

cEntryResult cDamageSite::Run(eProgram program, const std::vector<std::string>& args)
{
    return RunEntryHere(EntryOf(program), ProgramName(program), Expand(args));
}

// The fake backend lives in this process and does not reach the child, so the clock and the delays
// are real here.
cProgramResult cDamageSite::RunProcess(eProgram program, const std::vector<std::string>& args) const
{
    cProgramOptions options;
    options.args = Expand(args);
    options.env = SandboxEnvironment(mRoot->Path());
    options.env.push_back("LC_ALL=C");
    return RunProgram(ProgramPath(program), options);
}

namespace {

// strace's options: the calls traced into the file, and every sleep
// returning at once.
std::vector<std::string> TraceArgs(const std::string& traceFile, const std::string& calls)
{
    // With "rename" the filter reads "trace=rename,clock_nanosleep,nanosleep"; with no calls the
    // comma is dropped. An injected retval makes strace skip the sleep and report success. Writing
    // to a file with -o keeps the trace out of the program's error text, and together with -f it
    // puts a process id before each line, which CountCalls relies on.
    return {"-f", "-qq", "-o", traceFile, "-e", "trace=" + calls + (calls.empty() ? "" : ",") + "clock_nanosleep,nanosleep",
            "-e", "inject=clock_nanosleep,nanosleep:retval=0"};
}

// The environment of a traced program: the sandbox, the C locale, and no
// leak check (LeakSanitizer cannot work under ptrace).
std::vector<std::string> TracedEnvironment(const std::string& dir)
{
    std::vector<std::string> env = SandboxEnvironment(dir);
    env.push_back("LC_ALL=C");
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The setting goes last because a later sanitizer option overrides an earlier one: "a=1"
    // becomes "a=1:detect_leaks=0".
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    return env;
}

// strace's path, found on PATH; empty when it is not there.
const std::string& StracePath()
{
    static const std::string path = [] {
        const char* env = std::getenv("PATH");
        std::string dirs = env ? env : "/usr/bin:/bin";
        size_t start = 0;
        while (start <= dirs.size()) {
            // The last entry has no colon after it, so the end falls back to the length. For
            // "/usr/bin:/bin" the entries are 0 to 8 and 9 to 13; start then becomes 14 and the
            // loop ends.
            const size_t end = std::min(dirs.find(':', start), dirs.size());
            const std::string candidate = dirs.substr(start, end - start) + "/strace";
            // An empty entry is skipped, as it would otherwise be tried as "/strace" in the root
            // directory.
            if (end > start && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
            start = end + 1;
        }
        return std::string();
    }();
    return path;
}

} // namespace

bool HaveStrace()
{
    static const bool have = [] {
        cProgramOptions options;
        options.args = {"-f", "-qq", "-o", "/dev/null", "--", "/bin/true"};
        if (StracePath().empty())
            return false;
        // Finding the file is not enough, since a system may forbid ptrace; tracing a trivial
        // program shows whether it works. The answer is kept for the rest of the run.
        const cProgramResult r = RunProgram(StracePath(), options);
        return r.exitCode == 0;
    }();
    return have;
}

cProgramResult cDamageSite::RunTraced(eProgram program, const std::vector<std::string>& args, const std::string& call,
                                      int nth) const
{
    cProgramOptions options;
    options.args = TraceArgs("/dev/null", call);
    // With no call named there is no kill, and nth is not used. Otherwise nth counts from 1:
    // "rename" and 2 give "inject=rename:signal=KILL:when=2".
    if (!call.empty()) {
        options.args.push_back("-e");
        options.args.push_back("inject=" + call + ":signal=KILL:when=" + std::to_string(nth));
    }
    // Ends strace's own options, so that the program's "-m" or "-c" is not read as one of them.
    options.args.push_back("--");
    options.args.push_back(ProgramPath(program));
    for (const std::string& arg : Expand(args))
        options.args.push_back(arg);
    options.env = TracedEnvironment(mRoot->Path());
    return RunProgram(StracePath(), options);
}

std::map<std::string, int> cDamageSite::CountCalls(eProgram program, const std::vector<std::string>& args,
                                                   const std::vector<std::string>& calls) const
{
    std::string list;
    for (const std::string& call : calls)
        list += (list.empty() ? "" : ",") + call;
    // The trace lies beside the site's directory, not in it, so LeftOver does not see it.
    const std::string traceFile = mRoot->Join("trace.txt");
    cProgramOptions options;
    options.args = TraceArgs(traceFile, list);
    options.args.push_back("--");
    options.args.push_back(ProgramPath(program));
    for (const std::string& arg : Expand(args))
        options.args.push_back(arg);
    options.env = TracedEnvironment(mRoot->Path());
    const cProgramResult r = RunProgram(StracePath(), options);
    // Only runs that end with 0 can be counted; a check that finds changes ends with 7 and would
    // throw here.
    if (r.exitCode != 0)
        throw std::runtime_error("the traced run failed:\n" + r.Describe());
    std::map<std::string, int> counts;
    std::ifstream trace(traceFile);
    for (std::string line; std::getline(trace, line);) {
        // "<pid> <call>(..." or "<pid> <call>(... <unfinished ...>"
        const size_t space = line.find(' ');
        // In "812 rename(..." the space is at 3 and the parenthesis at 10, which leaves "rename".
        // Lines without a parenthesis, such as exit notices, are passed over.
        const size_t paren = line.find('(');
        if (space == std::string::npos || paren == std::string::npos || paren < space)
            continue;
        // Short process ids are padded, so more than one space may stand before the name.
        size_t start = line.find_first_not_of(' ', space);
        const std::string name = line.substr(start, paren - start);
        // The sleeps are traced too and are dropped here unless asked for. The "resumed" half of
        // an interrupted call does not match a name, so such a call counts once. A call that was
        // not made has no entry in the result.
        if (std::find(calls.begin(), calls.end(), name) != calls.end())
            ++counts[name];
    }
    fs::remove(traceFile);
    return counts;
}

// The record made by Lay is left alone, so LeftOver still compares backups with the bytes last
// laid, not with these.
void cDamageSite::Put(eSiteFile file, const std::string& bytes) const { WriteBytes(Path(file), bytes); }

std::string cDamageSite::Bytes(eSiteFile file) const { return ReadFileBytes(Path(file)); }

// The window must be above 0, or the loops would not advance. Empty input gives no flips and no
// cuts, only the two lengthened forms.
std::vector<cDamage> DamageOf(const std::string& bytes, size_t window)
{
    std::vector<cDamage> damage;
    const unsigned char masks[] = {0x01, 0x80, 0xFF};
    size_t n = 0;
    for (size_t start = 0; start < bytes.size(); start += window, ++n) {
        // With a window of 32 the first places are 0, 39 and 78; the sixth wraps to 160 + 35 % 32
        // = 163. The minimum keeps the place inside a short last window.
        const size_t at = std::min(bytes.size() - 1, start + (n * 7) % window);
        // The masks take turns: lowest bit, highest bit, all bits. None is 0, so a flip always
        // changes the byte.
        const unsigned char mask = masks[n % 3];
        std::string flipped = bytes;
        flipped[at] = static_cast<char>(flipped[at] ^ mask);
        damage.push_back({"byte " + std::to_string(at) + " xor " + std::to_string(mask), std::move(flipped)});
    }
    std::vector<size_t> cuts;
    for (size_t length = 0; length < std::min<size_t>(64, bytes.size()); ++length)
        cuts.push_back(length);
    for (size_t start = 64; start < bytes.size(); start += window)
        cuts.push_back(start);
    // The second condition stops the subtraction below from wrapping round when the file is
    // shorter than 16 bytes.
    for (size_t back = 1; back <= 16 && back <= bytes.size(); ++back)
        cuts.push_back(bytes.size() - back);
    std::sort(cuts.begin(), cuts.end());
    // The three sets overlap in short files. For 70 bytes and a window of 32 they give 0 to 63,
    // 64, and 54 to 69, which leaves 70 different lengths. Each is shorter than the file, so no
    // cut equals the whole.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (size_t length : cuts)
        damage.push_back({"cut at " + std::to_string(length), bytes.substr(0, length)});
    damage.push_back({"one byte added", bytes + "x"});
    damage.push_back({"a block of zeros added", bytes + std::string(4096, '\0')});
    return damage;
}

} // namespace kvtest
