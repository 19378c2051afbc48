// What a Linux tree keeps beyond NTFS terms, as korvane checks it: a file
// capability, the immutable and append-only flags, and trusted.* and
// security.* attributes each make a check report the file as changed.
#include "tests/korvane/korvanetest.h"

#include "fco/genreswitcher.h"
#include "ntfs/ntfspropset.h"
#include "tests/support/ntfsvolume.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <unistd.h>

using namespace kvtest;
using P = cNTFSPropSet;

namespace {

struct cChange {
    const char* what;
    const char* tool;   // the program the change needs
    const char* before; // made before the database, or null
    const char* change; // made between init and check
};

// The commands stop short of a file name, because Apply adds the test file as the last argument.
// Only the "changed" row fills `before`, so that the database already holds value 1 when value 2
// is set.
const cChange kChanges[] = {
    {"a file capability", "setcap", nullptr, "setcap cap_setuid+ep"},
    {"immutable", "chattr", nullptr, "chattr +i"},
    {"append-only", "chattr", nullptr, "chattr +a"},
    {"a trusted attribute added", "setfattr", nullptr, "setfattr -n trusted.x -v 1"},
    {"a trusted attribute changed", "setfattr", "setfattr -n trusted.x -v 1", "setfattr -n trusted.x -v 2"},
    {"a security attribute added", "setfattr", nullptr, "setfattr -n security.x -v 1"},
};

void PrintTo(const cChange& c, std::ostream* os) { *os << c.what; }

class LinuxAttributes : public testing::TestWithParam<cChange> {
protected:
    LinuxAttributes()
    {
        std::ofstream(mFile) << "program\n";
        // Access time is left out of the rule: reading the file can move it, and the check
        // straight after --init must find nothing changed.
        mSite.WritePolicy("@@section NTFS\nC:" + mTree.Path() + " -> $(IgnoreNone) -&access (rulename = tree);\n");
    }
    // The flags go before the directory does, or it could not be removed.
    ~LinuxAttributes() override { Shell("chattr -i -a '" + mFile + "'"); }

    // The path goes in single quotes, giving for example chattr +i '<tree>/program'. False means
    // that the command failed.
    bool Apply(const char* command) const { return Shell(std::string(command) + " '" + mFile + "'"); }

    // mFile is built from mTree, and members are initialized in declaration order, so mTree has to
    // stay first.
    cTempDir mTree;
    const std::string mFile = mTree.Join("program");
    cSite mSite;
};

// googletest takes only letters, digits and underscores in these names, so "append-only" becomes
// "appendonly". Two rows whose letters and digits are equal would clash.
std::string CaseName(const testing::TestParamInfo<cChange>& info)
{
    std::string name;
    for (const char* c = info.param.what; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name;
}

} // namespace

TEST_P(LinuxAttributes, ChangeIsReportedAsAChangeOfTheFile)
{
    const cChange& c = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "the change needs root";
    if (!Shell(std::string("command -v ") + c.tool))
        GTEST_SKIP() << c.tool << " is missing (scripts/install-deps)";
    if (c.before)
        ASSERT_TRUE(Apply(c.before)) << c.before;
    cProgramResult r = mSite.Run({"--init", "-e"});
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    // A clean check first proves that the 4 expected below comes from the change and not from the
    // setup.
    r = mSite.Run({"--check", "-n"});
    ASSERT_EQ(r.exitCode, 0) << r.Describe();

    if (!Apply(c.change))
        GTEST_SKIP() << "'" << c.change << "' failed: the file system of " << mTree.Path() << " cannot keep it";
    r = mSite.Run({"--check", "-n"});
    EXPECT_EQ(r.exitCode, 4) << r.Describe();
    cFCOReportHeader header;
    cFCOReport report;
    mSite.ReadReport(header, report);
    const cReportSummary summary = Summarize(report, cGenreSwitcher::GENRE_NTFS);
    // The set must equal this one file, so a report that also named the directory would fail.
    EXPECT_EQ(summary.changed, std::set<std::string>{cSite::DriveForm(mFile)});
    EXPECT_EQ(summary.errors, 0);
    ASSERT_EQ(summary.changedProps.count(cSite::DriveForm(mFile)), 1u);
    const std::set<int>& props = summary.changedProps.at(cSite::DriveForm(mFile));
    // The attribute has to alter all four stream hashes, while PROP_SHA stays out of the changed
    // set because the file's contents were not touched.
    for (int stream : {P::PROP_STREAM_SHA, P::PROP_STREAM_MD5, P::PROP_STREAM_CRC32, P::PROP_STREAM_HAVAL})
        EXPECT_TRUE(props.count(stream)) << stream;
    EXPECT_FALSE(props.count(P::PROP_SHA)) << "the data is as it was";
}

INSTANTIATE_TEST_SUITE_P(Changes, LinuxAttributes, testing::ValuesIn(kChanges), CaseName);
