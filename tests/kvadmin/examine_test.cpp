// The examine mode, run as the real program: each kind of file with its type,
// version and encoding, the configured keys that verify a signed file, and
// what it says of files that are no data files, missing or directories.
#include "tests/kvadmin/kvadmintest.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace kvtest;

namespace {

// Builds the block expected for one file at normal verbosity, ending in a blank line. The keys
// matter only for "Asymmetric Encryption"; for any other encoding they are ignored.
std::string Examined(const std::string& path, const std::string& type, const std::string& encoding,
                     const std::vector<std::string>& keys = {})
{
    std::string out = "File: \"" + path + "\"\nFile Type: Korvane " + type + " (Ver 2.2.0.0)\nEncoding: " + encoding +
                      "\n";
    // The heading is expected even when no key fits. An encrypted file with an empty list gives
    // the heading followed directly by the blank line.
    if (encoding == "Asymmetric Encryption") {
        out += "The following keys decrypt this file: \n";
        for (const std::string& key : keys)
            out += "\t" + key + "\n";
    }
    return out + "\n";
}

} // namespace

TEST(KvadminExamine, EachKindOfFile)
{
    cAdminDir dir;
    // The flag selects signing: the files written with true are expected as "Asymmetric
    // Encryption", the report written with false as "Compressed". The policy is written with
    // "other", and no configured key is expected for it, which covers the empty key list.
    dir.WriteDatabase(dir.database, true);
    dir.WriteReport(dir.report, false);
    dir.WritePolicy(dir.policy, "C:/x -> $(ReadOnly);\n", true, "other");
    const std::string text = dir.dir.WriteFile("notes.txt", "plain text\n");
    const std::string subdir = dir.Join("sub");
    std::filesystem::create_directory(subdir);

    // The report is named twice, the second time after the text file and the directory. Its second
    // block shows that neither complaint ends the run and that a repeated name is examined again.
    const cProgramResult r = dir.Run({"--examine", "-c", dir.config, dir.config, dir.database, dir.report,
                                      dir.policy, dir.site, text, subdir, dir.report});
    EXPECT_EQ(r.exitCode, 1) << r.Describe(); // the text file is no data file
    // The blocks follow the order of the command line. The text file and the directory leave no
    // trace here; they appear only on standard error.
    EXPECT_EQ(r.out, Examined(dir.config, "Config File", "Asymmetric Encryption", {"Site Keyfile: " + dir.site}) +
                         Examined(dir.database, "Database", "Asymmetric Encryption",
                                  {"Local Keyfile: " + dir.local}) +
                         Examined(dir.report, "Report", "Compressed") +
                         Examined(dir.policy, "Policy File", "Asymmetric Encryption") +
                         Examined(dir.site, "Key File", "None") + Examined(dir.report, "Report", "Compressed"));
    EXPECT_EQ(r.err, ErrorBlock("File is not a Korvane data file.", {text}, true) + "\n" +
                         ErrorBlock("Skipping Directory.", {subdir}, true) + "\n");
}

TEST(KvadminExamine, SilentShowsNamesAndKeysOnly)
{
    cAdminDir dir;
    dir.WriteDatabase(dir.database, true);
    dir.WriteReport(dir.report, false);
    const cProgramResult r = dir.Run({"-m", "e", "-s", "-c", dir.config, dir.database, dir.report});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    // With -s the type, the encoding and the heading before the keys disappear. The database keeps
    // its indented key line, and the unsigned report is reduced to its name and a blank line.
    EXPECT_EQ(r.out, "File: \"" + dir.database + "\"\n\tLocal Keyfile: " + dir.local + "\n\nFile: \"" + dir.report +
                         "\"\n\n");
    EXPECT_EQ(r.err, "");
}

TEST(KvadminExamine, MissingFilesAndKeys)
{
    cAdminDir dir;
    const std::string missing = dir.Join("missing.kvd");
    cProgramResult r = dir.Run({"-m", "e", "-c", dir.config, missing});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.out, "");
    // A missing file gets no "File:" line on standard output, only this block and a blank line
    // after it.
    EXPECT_EQ(r.err, ErrorBlock("File not found.", {missing}, true) + "\n");

    // The configuration is valid, so the empty file list is the only error left.
    r = dir.Run({"-m", "e", "-c", dir.config});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.err, ErrorBlock("Command line error.", {"No files specified."}));

    // A key file that does not load is reported, leaves the exit code 1 and
    // takes no part; the files are still examined.
    dir.WriteDatabase(dir.database, true);
    r = dir.Run({"-m", "e", "-c", dir.config, "-L", dir.Join("nokey.key"), dir.database});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    // The database would verify with the local key from the configuration, as EachKindOfFile
    // shows, but no key is listed. A key given with -L replaces the configured one, and there is
    // no falling back to it when the given one fails to load.
    EXPECT_EQ(r.out, Examined(dir.database, "Database", "Asymmetric Encryption"));
    EXPECT_EQ(r.err, ErrorBlock("Keyfile Read/Write error.", {dir.Join("nokey.key")}, true));
}

TEST(KvadminExamine, KeyPathsArePrintedAsTheyAre)
{
    cAdminDir dir;
    // The name is full of printf conversions. If the path were used as a format string, "%%" would
    // shrink to "%" and "%s" would read an argument that was never passed.
    const std::string oddKey = dir.Join("key %s %d %%.key");
    std::filesystem::copy_file(dir.local, oddKey);
    dir.WriteDatabase(dir.database, true);
    // The copied key has the same contents as the configured one, so it verifies the database, and
    // the path printed must be the one given with -L.
    const cProgramResult r = dir.Run({"-m", "e", "-c", dir.config, "-L", oddKey, dir.database});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, Examined(dir.database, "Database", "Asymmetric Encryption", {"Local Keyfile: " + oddKey}));
}
