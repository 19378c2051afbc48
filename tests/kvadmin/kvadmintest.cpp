/*
 * Prepares what the tool's tests run on and compare with: a directory of keys, configuration and
 * data files, ways to start the tool, and the exact texts it prints. The cAdminDir constructor
 * settles the paths, and ConfigText turns them into the configuration that names them. The Write
 * methods save files through cKVUtil in the test process, so a test can set up a state without
 * running the tool. Run starts the tool as a separate process, while RunKvadminHere and
 * CallKvadmin enter KvadminMain in this one.
 */
#include "tests/kvadmin/kvadmintest.h"

#include "kvadmin/kvadmin.h"

#include "app/fcodatabasefile.h"
#include "app/fcoreport.h"
#include "app/filemanip.h"
#include "app/kvutil.h"
#include "crypto/keyfile.h"

#include <filesystem>

namespace kvtest {

std::string VersionBanner()
{
    return "Korvane(R) 2.2.1.106 for Windows NT 4.0\n\n"
           "Copyright (C) 1998-2000 The Korvane developers.  All rights reserved.";
}
std::string ToolBanner() { return "kvadmin: Korvane administrative tool.\n"; }
// ToolBanner already ends its line, so the newline added after it leaves an empty line between the
// two banners.
std::string Banners() { return ToolBanner() + "\n" + VersionBanner() + "\n"; }

int CallKvadmin(const std::vector<std::string>& args) { return CallEntry(KvadminMain, "kvadmin", args); }

cKvadminResult RunKvadminHere(const std::vector<std::string>& args) { return RunEntryHere(KvadminMain, "kvadmin", args); }

cAdminDir::cAdminDir(const std::string& extraConfig)
{
    StartApp();
    const auto copyKey = [&](const std::string& name) {
        const std::string target = dir.Join(name + ".key");
        std::filesystem::copy_file(TestKey(name).path, target);
        return target;
    };
    site = copyKey("site");
    local = copyKey("local");
    other = copyKey("other");
    config = dir.Join("kv.cfg");
    policy = dir.Join("pol.kvp");
    database = dir.Join("db.kvd");
    report = dir.Join("report.kvr");
    // Comes last because ConfigText reads the five paths set above; the extra lines are part of
    // the signed text.
    WriteConfig(config, ConfigText() + extraConfig, true);
}

std::string cAdminDir::ConfigText() const
{
    return "POLFILE=" + policy + "\nDBFILE=" + database + "\nREPORTFILE=" + report + "\nSITEKEYFILE=" + site
         + "\nLOCALKEYFILE=" + local + "\n";
}

cProgramResult cAdminDir::Run(const std::vector<std::string>& args, cProgramOptions options) const
{
    // Replaces any arguments the caller left in options.
    options.args = args;
    std::vector<std::string> env = SandboxEnvironment(dir.Path());
    env.push_back("LC_ALL=C.UTF-8");
    // The caller's own variables end up after the sandbox's and the locale.
    options.env.insert(options.env.begin(), env.begin(), env.end());
    if (options.workingDirectory.empty())
        options.workingDirectory = dir.Path();
    return RunProgram(KV_PROGRAM_KVADMIN, options);
}

void cAdminDir::WriteDatabase(const std::string& path, bool sign) const
{
    cCapture quiet(eStream::Out);
    // Database and report are signed with the local key, policy and configuration with the site
    // key unless another is named; unsigned files get a null key.
    cKVUtil::SaveDatabase(W(path), *SampleDatabase(mTree), sign, sign ? TestKey("local").PrivateKey() : nullptr);
}

void cAdminDir::WriteReport(const std::string& path, bool sign) const
{
    cCapture quiet(eStream::Out);
    cFCOReport report;
    cFCOReportHeader header;
    SampleReport(mTree, report, header);
    cKVUtil::SaveReport(W(path), header, report, sign, sign ? TestKey("local").PrivateKey() : nullptr);
}

void cAdminDir::WritePolicy(const std::string& path, const std::string& text, bool sign,
                            const std::string& key) const
{
    cCapture quiet(eStream::Out);
    cKVUtil::SavePolicyText(W(path), text, sign, sign ? TestKey(key).PrivateKey() : nullptr);
}

void cAdminDir::WriteConfig(const std::string& path, const std::string& text, bool sign,
                            const std::string& key) const
{
    cCapture quiet(eStream::Out);
    cKVUtil::WriteConfigText(W(path), W(text), sign, sign ? TestKey(key).PrivateKey() : nullptr);
}

int EncodingOf(const std::string& path)
{
    // Any eError becomes -1, so the result does not tell one cause from another.
    try {
        cFileManip file(W(path));
        return file.GetEncoding();
    } catch (const eError&) {
        return -1;
    }
}

std::string DriveForm(const std::string& path)
{
    // Expects an absolute path without a drive: "/tmp/a" becomes "C:\tmp\a".
    std::string out = "C:" + path;
    for (char& c : out)
        if (c == '/')
            c = '\\';
    return out;
}

std::string ErrorBlock(const std::string& registered, const std::vector<std::string>& lines, bool warning,
                       bool closingLine)
{
    // With the defaults, "X" and one line "y" give "### Error: X", "### y" and "### Exiting...".
    // Long lines are not wrapped here.
    std::string block = (warning ? "### Warning: " : "### Error: ") + registered + "\n";
    for (const std::string& line : lines)
        block += "### " + line + "\n";
    if (closingLine)
        block += warning ? "### Continuing...\n" : "### Exiting...\n";
    return block;
}

} // namespace kvtest

namespace kvtest {

std::string CopyOfProgram(const std::string& directory)
{
    std::filesystem::create_directories(directory);
    const std::string program = directory + "/kvadmin";
    // copy_file throws when the target exists, so each directory takes one copy.
    std::filesystem::copy_file(KV_PROGRAM_KVADMIN, program);
    return program;
}

} // namespace kvtest
