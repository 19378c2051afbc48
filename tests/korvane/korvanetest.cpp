/*
 * Builds a private site for the main program's tests, runs the program against it and turns what
 * it wrote into values a test can compare. Constructing a cSite writes the configuration file,
 * which brings the key pairs into being; a test then writes a policy and starts the real program
 * through Run or drives one mode inside its own process. Reports and databases are read back with
 * the local public key, and Summarize flattens a report into sets of names. The current genre is
 * state shared by the whole process: the readers, Summarize and PlainPolicy each set it and leave
 * it set.
 */
#include "tests/korvane/korvanetest.h"

#include "app/configfile.h"
#include "app/kvutil.h"
#include "core/cmdlineparser.h"
#include "korvane/kvmode.h"
#include "platform/textout.h"
#include "core/ntmbs.h"
#include "korvane/policyselection.h"
#include "crypto/keyfile.h"
#include "fco/fco.h"
#include "fco/fcoset.h"
#include "fco/genreswitcher.h"
#include "fco/kvfactory.h"
#include "fco/fconametranslator.h"
#include "platform/drivemap.h"
#include "platform/win32registry.h"
#include "tests/support/app/appstart.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace kvtest {

const char* const kLocalPassphrase = "local words";
const char* const kSitePassphrase = "site words";

TSTRING W(const std::string& text) { return NarrowToWide(text); }
std::string N(const TSTRING& text) { return WideToNarrow(text); }

namespace {

// A passphrase as the key file takes it: UTF-16 units, big-endian.
std::vector<uint8_t> PassphraseBytes(const std::string& text)
{
    std::vector<uint8_t> bytes;
    // High byte first and no terminator: "l" (U+006C) becomes 00 6C, and the 11 characters of
    // "local words" become 22 bytes.
    for (char16_t unit : W(text)) {
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
        bytes.push_back(static_cast<uint8_t>(unit));
    }
    return bytes;
}

} // namespace

// Makes the pair on the first call for a name and returns the kept one afterwards. The reference
// stays valid while further names are added, because std::map does not move its elements.
const cKeyPair& KeyPair(const std::string& name)
{
    StartApp();
    static std::map<std::string, cKeyPair> pairs;
    auto found = pairs.find(name);
    if (found != pairs.end())
        return found->second;
    cKeyPair pair;
    pair.path = AppTempDir() + "/" + name + ".key";
    pair.file = std::make_unique<cKeyFile>();
    // Only "local" gets the local passphrase; any other name, "other" included, shares the site
    // one but still has keys of its own.
    const std::string words = name == "local" ? kLocalPassphrase : kSitePassphrase;
    std::vector<uint8_t> bytes = PassphraseBytes(words);
    pair.file->GenerateKeys(256, bytes.data(), static_cast<int>(bytes.size()));
    pair.file->WriteFile(W(pair.path).c_str());
    // Built afresh, so unsealing does not depend on what GenerateKeys left in the buffer.
    bytes = PassphraseBytes(words);
    pair.privateKey = pair.file->AcquirePrivateKey(bytes.data(), static_cast<int>(bytes.size()));
    return pairs.emplace(name, std::move(pair)).first->second;
}

// Writes no policy: a test whose run needs one calls WritePolicy first.
cSite::cSite(const std::string& extraConfig, bool signConfig)
{
    StartApp();
    WriteConfig(extraConfig, signConfig);
}

std::string cSite::DriveForm(const std::string& path) { return N(PathToName(path)); }

void cSite::WriteConfig(const std::string& extra, bool sign) const
{
    const std::string text = "POLFILE=" + Policy() + "\nDBFILE=" + Database() + "\nREPORTFILE=" + Report()
                             + "\nSITEKEYFILE=" + KeyPair("site").path + "\nLOCALKEYFILE=" + KeyPair("local").path
                             + "\n" + extra;
    cKVUtil::WriteConfigText(W(Config()), W(text), sign, KeyPair("site").privateKey);
}

void cSite::WritePolicy(const std::string& text, bool sign) const
{
    cKVUtil::SavePolicyText(W(Policy()), text, sign, KeyPair("site").privateKey);
}

cProgramResult cSite::Run(std::vector<std::string> args, const std::vector<std::string>& env) const
{
    // After the mode word ("-m" and its letter count as one), so object
    // names can come last.
    const size_t mode = args.empty() ? 0 : args[0] == "-m" && args.size() > 1 ? 2 : 1;
    // With {"-m", "c", "name"} the position is 2, giving -m c -c <config> name. A lone "-m" gives
    // 1 and an empty list 0, so the position never passes the end.
    args.insert(args.begin() + static_cast<std::ptrdiff_t>(mode), {"-c", Config()});
    cProgramOptions options;
    options.args = args;
    options.env = SandboxEnvironment(Dir());
    options.env.insert(options.env.end(), env.begin(), env.end());
    return RunProgram(KV_PROGRAM_KORVANE, options);
}

void cSite::ReadReport(cFCOReportHeader& header, cFCOReport& report) const
{
    // As the programs read them: with the default genre current.
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
    bool signedReport = false;
    cKVUtil::LoadReport(W(Report()), header, report, KeyPair("local").file->GetPublicKey(), signedReport);
}

void cSite::ReadDatabase(cFCODatabaseFile& db) const
{
    // Stays selected after the return; a caller that needs another genre selects it afterwards.
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
    bool signedDb = false;
    cKVUtil::LoadDatabase(W(Database()), db, KeyPair("local").file->GetPublicKey(), signedDb);
}

cModeRun RunModeInProcess(korvane::iKVMode& mode, const cSite& site, const std::vector<std::string>& args,
                          cErrorQueue* queue, bool execute)
{
    cConfigFile config;
    TSTRING text;
    cKVUtil::ReadConfigText(W(site.Config()), text);
    config.ParseText(text);
    std::vector<TSTRING> words{u"korvane"};
    for (const std::string& arg : args)
        words.push_back(W(arg));
    cCmdLineParser parser;
    // The mode registers its switches before Parse, which needs them to recognize the words.
    mode.InitCmdLineParser(parser);
    parser.Parse(words);
    mode.SetConfigFilePath(W(site.Config()));

    cModeRun run;
    // Capturing starts only after parsing, so an error thrown above leaves no stream redirected.
    CaptureText(eStream::Out, &run.out);
    CaptureText(eStream::Err, &run.err);
    try {
        run.initialized = mode.Init(config, parser);
        if (run.initialized && execute)
            run.exitCode = mode.Execute(queue);
    } catch (...) {
        // The streams hold pointers into run, which is destroyed as the exception leaves, so both
        // captures end before the rethrow.
        CaptureText(eStream::Out, nullptr);
        CaptureText(eStream::Err, nullptr);
        throw;
    }
    CaptureText(eStream::Out, nullptr);
    CaptureText(eStream::Err, nullptr);
    return run;
}

cSiteRegistry::cSiteRegistry(const cSite& site) : mEnv("KORVANE_REGISTRY", site.Join("registry").c_str()) {}

void cSiteRegistry::SetString(const std::u16string& key, const std::u16string& name, const std::u16string& text) const
{
    HKEY handle = nullptr;
    // A failed ASSERT returns from this function only; the calling test goes on unless it checks
    // for the failure.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    // The size is in bytes and counts the terminating null: "ab" gives 2 * (2 + 1) = 6.
    EXPECT_EQ(RegSetValueExW(handle, name.c_str(), 0, REG_SZ, bytes, static_cast<DWORD>(2 * (text.size() + 1))),
              ERROR_SUCCESS);
    RegCloseKey(handle);
}

void MakeTree(const cTempDir& tree)
{
    std::ofstream(tree.Join("keep.txt"), std::ios::binary) << "keep\n";
    std::ofstream(tree.Join("change.txt"), std::ios::binary) << "before\n";
    std::ofstream(tree.Join("gone.txt"), std::ios::binary) << "gone\n";
    // Must come before inner.txt is written, since ofstream does not create directories.
    ASSERT_EQ(mkdir(tree.Join("sub").c_str(), 0755), 0);
    std::ofstream(tree.Join("sub/inner.txt"), std::ios::binary) << "inner\n";
}

void ChangeTree(const cTempDir& tree)
{
    // Taken before anything is touched, because adding and removing entries updates the
    // directory's modification time.
    struct stat before;
    ASSERT_EQ(stat(tree.Path().c_str(), &before), 0);
    // Grows the file from 7 bytes to 18, so its size differs even if the timestamps are too coarse
    // to show the change.
    std::ofstream(tree.Join("change.txt"), std::ios::binary | std::ios::trunc) << "after, and longer\n";
    std::ofstream(tree.Join("new.txt"), std::ios::binary | std::ios::trunc) << "new\n";
    unlink(tree.Join("gone.txt").c_str());
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    // Has to stay the last step: a later file creation or removal here would move the time again.
    ASSERT_EQ(utimensat(AT_FDCWD, tree.Path().c_str(), times, 0), 0);
}

cReportSummary Summarize(const cFCOReport& report, int32_t genre)
{
    cReportSummary summary;
    cGenreSwitcher::GetInstance().SelectGenre(genre);
    const iFCONameTranslator* translator = iKVFactory::GetInstance()->GetNameTranslator();
    const auto name = [&](const iFCO* fco) { return N(translator->ToStringDisplay(fco->GetName(), false)); };
    cReportGenreIter genres(report);
    // A genre absent from the report gives an empty summary with zero errors.
    if (!genres.SeekToGenre(genre))
        return summary;
    for (cReportSpecIter rule(genres); !rule.Done(); rule.Next()) {
        for (const iFCOSet* set : {rule.GetAddedSet(), rule.GetRemovedSet()}) {
            // Names go into sets, so an object found under two rules appears once, whereas error
            // counts add up over the rules.
            std::set<std::string>& into = set == rule.GetAddedSet() ? summary.added : summary.removed;
            const iFCOIter* it = set->GetIter();
            for (it->SeekBegin(); !it->Done(); it->Next())
                into.insert(name(it->FCO()));
            it->DestroyIter();
        }
        for (cReportChangeIter change(rule); !change.Done(); change.Next()) {
            const std::string changed = name(change.GetNew());
            summary.changed.insert(changed);
            // The indexes set in the change vector are the property numbers: with 3 and 7 set, the
            // object's entry is {3, 7}. With none set, the object is in changed but has no entry
            // in changedProps.
            for (int i = 0; i < change.GetChangeVector()->GetSize(); ++i)
                if (change.GetChangeVector()->ContainsItem(i))
                    summary.changedProps[changed].insert(i);
        }
        summary.errors += rule.GetErrorQueue()->GetNumErrors();
    }
    return summary;
}

cFCOSpecList PlainPolicy(const cTempDir& dir, const std::string& text)
{
    const std::string path = dir.WriteFile("policy.txt", text);
    std::vector<cGenreSpecListPair> sections;
    cErrorBucketNull quiet;
    korvane::LoadPlainTextPolicy(sections, W(path), &quiet);
    if (sections.empty())
        throw std::runtime_error("no section in the policy");
    // The section's genre is left current, so the caller works with the returned rules under the
    // genre they belong to.
    cGenreSwitcher::GetInstance().SelectGenre(sections.front().GetGenre());
    return sections.front().GetSpecList();
}

} // namespace kvtest
