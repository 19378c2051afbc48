// A data file that does not fit on its disk: the run fails, says so once,
// and the old file stays. A real small file system (tmpfs), mounted where
// the machine lets the test mount.
#include "tests/korvane/korvanetest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/mount.h>

using namespace kvtest;

namespace {

// A tmpfs of the size mounted on a directory of its own while it lives.
class cSmallDisk {
public:
    explicit cSmallDisk(const std::string& options)
        : mMounted(::mount("tmpfs", mDir.Path().c_str(), "tmpfs", 0, options.c_str()) == 0)
    {
    }
    ~cSmallDisk()
    {
        if (mMounted)
            ::umount2(mDir.Path().c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mMounted; }
    std::string Join(const std::string& name) const { return mDir.Join(name); }

private:
    cTempDir mDir;
    bool mMounted;
};

} // namespace

TEST(FullDisk, ADatabaseThatDoesNotFitIsReportedOnceAndTheOldOneKept)
{
    cSmallDisk disk("size=64k");
    if (!disk.Mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here (needs root): " << std::strerror(errno);
    cSite site;
    cTempDir tree;
    MakeTree(tree);
    for (int i = 0; i < 200; ++i)
        tree.WriteFile("file" + std::to_string(i), std::string(static_cast<size_t>(i), 'x'));
    site.WritePolicy("@@section NTFS\nC:" + tree.Path() + " -> $(IgnoreNone) (rulename = tree);\n");
    const std::string db = disk.Join("db.kvd");
    cProgramResult r = site.Run({"--init", "-e", "-d", db});
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    const std::string before = ReadFileBytes(db);
    // Nearly all of what is left taken: the new database does not fit.
    std::ofstream(disk.Join("fill"), std::ios::binary) << std::string(64 * 1024 - 2 * before.size(), 'f');
    tree.WriteFile("one more", std::string(4000, 'y'));
    r = site.Run({"--init", "-e", "-d", db});
    EXPECT_EQ(r.exitCode, 8) << r.Describe();
    // What failed, the file and why, each once.
    const std::string failed = "### Error: File could not be written.\n### Filename: " + db
                               + "\n### There is not enough space on the disk.";
    EXPECT_NE(r.err.find(failed), std::string::npos) << r.Describe();
    EXPECT_EQ(r.err.find("Filename:"), r.err.rfind("Filename:")) << r.Describe();
    EXPECT_EQ(ReadFileBytes(db), before);
    // Nothing of the new file is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(disk.Join(""))) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "fill" || name == "db.kvd" || name == "db.kvd.lock") << name;
    }
}
