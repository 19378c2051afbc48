// Shared set-up of the administration tool's tests: the tool run as the real
// program or in this process, a directory holding the keys, a signed
// configuration and the data files the modes work on, and the texts the
// tests expect, written from the tool's description.
#pragma once

#include "tests/app/apptest.h"
#include "tests/support/app/entryrun.h"
#include "tests/support/runprogram.h"

#include <string>
#include <vector>

class cFakeSystemBackend;

namespace kvtest {

// How one run of the tool ended.
using cKvadminResult = cEntryResult;

// Runs the tool's wide main in this process with the arguments (argv[1] on),
// both standard streams captured and standard input left alone. The
// caller's fake system backend, when it installs one, makes the delays
// before each unsealing instant and counts them.
cKvadminResult RunKvadminHere(const std::vector<std::string>& args);
// The same with the standard streams left as they are; the exit code.
int CallKvadmin(const std::vector<std::string>& args);

// A directory of the test's own for the tool's runs:
//   site.key, local.key (passphrases "site pass", "local pass") and
//   other.key ("other pass"), 256-bit keys;
//   kv.cfg, signed with the site key, naming pol.kvp, db.kvd, report.kvr,
//   site.key and local.key in the directory, plus the extra lines given.
struct cAdminDir {
    cTempDir dir;
    std::string site, local, other, config;
    std::string policy, database, report;
    explicit cAdminDir(const std::string& extraConfig = "");

    std::string Join(const std::string& name) const { return dir.Join(name); }
    // The tool as a real process started in the directory with the sandbox
    // environment and the C.UTF-8 locale.
    cProgramResult Run(const std::vector<std::string>& args, cProgramOptions options = {}) const;

    // Data files written by the library as the other programs write them.
    void WriteDatabase(const std::string& path, bool sign) const;
    void WriteReport(const std::string& path, bool sign) const;
    void WritePolicy(const std::string& path, const std::string& text, bool sign,
                     const std::string& key = "site") const;
    void WriteConfig(const std::string& path, const std::string& text, bool sign,
                     const std::string& key = "site") const;
    // The standard configuration text (without the extra lines).
    std::string ConfigText() const;

private:
    cSampleTree mTree;
};

// The header fields of a data file: its encoding (-1 when it has none).
int EncodingOf(const std::string& path);

// The layer's display of an absolute path made by the tool from a name
// relative to dir: "C:" and the path with backslashes.
std::string DriveForm(const std::string& path);

// The error reporter's block for a registered text and message lines.
std::string ErrorBlock(const std::string& registered, const std::vector<std::string>& lines, bool warning = false,
                       bool closingLine = true);

// The version banner (without a line end) and the tool's banner line.
std::string VersionBanner();
std::string ToolBanner();
// The two banners as the tool prints them before its usage or hint.
std::string Banners();

} // namespace kvtest

namespace kvtest {

// Copies the built program into a directory of its own (so that files it
// keeps beside itself stay in the test's directory); returns its path.
std::string CopyOfProgram(const std::string& directory);

} // namespace kvtest
