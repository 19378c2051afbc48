// A real NTFS volume for tests: an image made with mkntfs in a temporary
// directory and mounted with ntfs-3g through FUSE. Tests that need one skip
// (KV_REQUIRE_NTFS) where root, /dev/fuse or the tools are missing. The
// volume is always unmounted when the object goes, before its directory is
// removed.
#pragma once

#include "tests/support/testsupport.h"

#include <string>

namespace kvtest {

class cNtfsVolume {
public:
    // Mounts a new volume of the given size with the ntfs-3g options.
    explicit cNtfsVolume(const std::string& options = "streams_interface=xattr", int megabytes = 16);
    ~cNtfsVolume();
    cNtfsVolume(const cNtfsVolume&) = delete;
    cNtfsVolume& operator=(const cNtfsVolume&) = delete;

    bool Ready() const { return mMounted; }
    // Why the volume is not there (for the skip message).
    const std::string& Why() const { return mWhy; }
    // The mount point.
    const std::string& Root() const { return mRoot; }
    std::string Join(const std::string& name) const { return mRoot + "/" + name; }
    // Unmounts, waits for ntfs-3g to let go of the image, and mounts it again
    // with other options; false when that fails.
    bool Remount(const std::string& options);

private:
    bool Mount(const std::string& options);
    void Unmount();

    cTempDir mDir;
    std::string mImage;
    std::string mRoot;
    bool mMounted = false;
    std::string mWhy;
};

// Runs a shell command; true when it exits with 0.
bool Shell(const std::string& command);

} // namespace kvtest

#define KV_REQUIRE_NTFS(var, ...)                                                                \
    kvtest::cNtfsVolume var{__VA_ARGS__};                                                        \
    if (!var.Ready())                                                                            \
    GTEST_SKIP() << var.Why()
