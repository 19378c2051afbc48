// korvane over the other two kinds of tree a site watches: a real NTFS
// volume mapped to a drive letter, whose attributes, streams and security
// descriptors change between the init and the check, and registry hives
// whose keys and values change.
#include "tests/korvane/korvanetest.h"

#include "fco/genreswitcher.h"
#include "ntfs/ntfspropset.h"
#include "platform/win32security.h"
#include "reg/regpropset.h"
#include "tests/support/ntfsvolume.h"
#include "tests/support/sdsupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/xattr.h>

using namespace kvtest;

namespace {

void WriteFile(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary and is closed at the end of this statement, so the bytes are in
    // the file before the next program run starts.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

const std::string kCheckTail = "Performing integrity check...\n";

} // namespace

TEST(KorvaneOnNtfs, AttributesStreamsAndDescriptorsThatChange)
{
    // The macro also declares volume, which the rest of the test uses.
    KV_REQUIRE_NTFS(volume);
    cSite site;
    const std::string data = volume.Join("data");
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    for (const char* name : {"attr.txt", "stream.txt", "sd.txt", "keep.txt"})
        WriteFile(data + "/" + name, std::string("contents of ") + name + "\n");
    // A user attribute on this volume is a named stream. One exists before the init, so the later
    // addition is a change to a file that already had a stream.
    ASSERT_EQ(::lsetxattr((data + "/stream.txt").c_str(), "user.first", "one", 3, 0), 0);
    // Everything is watched except the access time, which reading a file to hash it can move.
    site.WritePolicy("@@section NTFS\nD:/data -> $(IgnoreNone) -&access;\n");
    // C stays mapped to the root so that the site's own files can still be reached, and D is the
    // volume. Each run needs the same mapping, since the policy names its objects by drive.
    const std::vector<std::string> drives{"KORVANE_DRIVES=C=/;D=" + volume.Root()};

    cProgramResult r = site.Run({"--init", "-e"}, drives);
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    // A clean check first proves that whatever the next check reports comes from the three changes
    // below.
    r = site.Run({"--check", "-n"}, drives);
    EXPECT_EQ(r.exitCode, 0) << r.Describe();

    // The hidden attribute, a second stream and a descriptor of our own.
    uint8_t attributes[4] = {};
    ASSERT_EQ(::lgetxattr((data + "/attr.txt").c_str(), "system.ntfs_attrib", attributes, 4), 4);
    // The hidden flag is 2 and lies in the lowest byte, which is the first one on a little-endian
    // machine. Setting it with an or keeps the other attributes: 0x20 becomes 0x22.
    attributes[0] |= FILE_ATTRIBUTE_HIDDEN;
    ASSERT_EQ(::lsetxattr((data + "/attr.txt").c_str(), "system.ntfs_attrib", attributes, 4, 0), 0);
    ASSERT_EQ(::lsetxattr((data + "/stream.txt").c_str(), "user.second", "two", 3, 0), 0);
    // The SIDs are the well-known ones of Administrators, Local System and Everyone, the last
    // being given full access.
    std::vector<BYTE> sd = TestDescriptor(TestSid(u"S-1-5-32-544"), TestSid(u"S-1-5-18"),
                                          TestAcl({TestSid(u"S-1-1-0")}, ACCESS_ALLOWED_ACE_TYPE, FILE_ALL_ACCESS, 0));
    ASSERT_TRUE(SetFileSecurityW(W(data + "/sd.txt").c_str(),
                                 OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                 sd.data()));

    r = site.Run({"--check", "-n"}, drives);
    // The exit code adds up 1 for added, 2 for removed and 4 for changed objects. Three changed
    // files still give 4.
    EXPECT_EQ(r.exitCode, 4) << r.Describe();
    EXPECT_EQ(r.out, "Parsing policy file: " + site.Policy() + "\n*** Processing Windows NT File System ***\n"
                         + kCheckTail + "Wrote report file: " + site.Report() + "\nIntegrity check complete.\n");
    EXPECT_EQ(r.err, "### Warning: Database is not encrypted.\n");

    cFCOReportHeader header;
    cFCOReport report;
    site.ReadReport(header, report);
    const cReportSummary summary = Summarize(report, cGenreSwitcher::GENRE_NTFS);
    EXPECT_TRUE(summary.added.empty());
    EXPECT_TRUE(summary.removed.empty());
    EXPECT_EQ(summary.changed,
              (std::set<std::string>{"D:\\data\\attr.txt", "D:\\data\\sd.txt", "D:\\data\\stream.txt"}));
    using P = cNTFSPropSet;
    // The set must match exactly: turning on the hidden attribute may not make any other property
    // differ.
    EXPECT_EQ(summary.changedProps.at("D:\\data\\attr.txt"), std::set<int>{P::PROP_HIDDEN});
    const std::set<int>& stream = summary.changedProps.at("D:\\data\\stream.txt");
    // Only the properties that must differ are asked for here and for the descriptor below; others
    // may be in the set too.
    EXPECT_TRUE(stream.count(P::PROP_STREAM_COUNT) && stream.count(P::PROP_STREAM_SHA));
    const std::set<int>& security = summary.changedProps.at("D:\\data\\sd.txt");
    EXPECT_TRUE(security.count(P::PROP_SD_SIZE) && security.count(P::PROP_GROUP) && security.count(P::PROP_DACL));
    EXPECT_EQ(summary.errors, 0);
}


TEST(KorvaneOnRegistry, ValueAndKeyThatChange)
{
    cSite site;
    const cSiteRegistry registry(site);
    registry.SetString(u"SOFTWARE\\KvTest", u"Version", u"1.0");
    registry.SetString(u"SOFTWARE\\KvTest\\Settings", u"Mode", u"quiet");
    // Each separator is four backslashes in this literal and two in the policy file, whose quoted
    // names write a single backslash as two.
    site.WritePolicy("@@section NTREG\n\"HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\KvTest\" -> $(IgnoreNone);\n");

    cProgramResult r = site.Run({"--init", "-e"});
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, "Parsing policy file: " + site.Policy() + "\nGenerating the database...\n"
                     "*** Processing Windows NT Registry ***\nWrote database file: " + site.Database()
                         + "\nThe database was successfully generated.\n");
    r = site.Run({"--check", "-n"});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();

    // A value's data changes; a key gets a value it did not have.
    registry.SetString(u"SOFTWARE\\KvTest", u"Version", u"2.0");
    registry.SetString(u"SOFTWARE\\KvTest\\Settings", u"Added", u"yes");
    r = site.Run({"--check", "-n"});
    // One added object (1) and changed ones (4) make 5.
    EXPECT_EQ(r.exitCode, 5) << r.Describe();
    EXPECT_EQ(r.out, "Parsing policy file: " + site.Policy() + "\n*** Processing Windows NT Registry ***\n"
                         + kCheckTail + "Wrote report file: " + site.Report() + "\nIntegrity check complete.\n");

    cFCOReportHeader header;
    cFCOReport report;
    site.ReadReport(header, report);
    const cReportSummary summary = Summarize(report, cGenreSwitcher::GENRE_NTREG);
    // A value is an object of its own, named by its key, a bar and the value's name.
    EXPECT_EQ(summary.added, std::set<std::string>{"HKEY_LOCAL_MACHINE\\SOFTWARE\\KvTest\\Settings|Added"});
    EXPECT_TRUE(summary.removed.empty());
    EXPECT_TRUE(summary.changed.count("HKEY_LOCAL_MACHINE\\SOFTWARE\\KvTest|Version"));
    // The key itself counts as changed because its number of values went up. Version, whose data
    // alone changed, shows up under its own name.
    EXPECT_TRUE(summary.changed.count("HKEY_LOCAL_MACHINE\\SOFTWARE\\KvTest\\Settings"));
    EXPECT_TRUE(summary.changedProps.at("HKEY_LOCAL_MACHINE\\SOFTWARE\\KvTest\\Settings")
                    .count(cRegPropSet::PROP_NUM_VALUES));
}
