/*
 * Makes an image file, formats it as NTFS and mounts it through ntfs-3g, running the tools as
 * shell commands. Each setup step that fails leaves its reason in mWhy and the volume unmounted.
 * Unmounting also waits for the ntfs-3g process to end, because a remount uses the same image
 * again.
 */
#include "tests/support/ntfsvolume.h"

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace kvtest {

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

namespace {

// Whether a process still has the image on its command line (ntfs-3g goes on
// for a moment after the unmount returns).
bool ImageInUse(const std::string& image)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool used = false;
    while (struct dirent* e = ::readdir(proc)) {
        // Process directories in /proc have numeric names; the other entries are passed over.
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        // Read with the system's calls: a process may end while it is read.
        std::string cmd;
        int fd = ::open((std::string("/proc/") + e->d_name + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
            cmd.append(buf, static_cast<size_t>(n));
        ::close(fd);
        // Arguments in cmdline are separated by NUL bytes, which std::string keeps, so the search
        // covers all of them. Both names must appear, since another program may have the image on
        // its command line.
        if (cmd.find(image) != std::string::npos && cmd.find("ntfs-3g") != std::string::npos) {
            used = true;
            break;
        }
    }
    ::closedir(proc);
    return used;
}

} // namespace

cNtfsVolume::cNtfsVolume(const std::string& options, int megabytes)
{
    if (!IsRoot() || ::access("/dev/fuse", R_OK | W_OK) != 0) {
        mWhy = "needs root and /dev/fuse to mount an NTFS volume with ntfs-3g";
        return;
    }
    mImage = mDir.Join("volume.img");
    mRoot = mDir.Join("mnt");
    std::filesystem::create_directory(mRoot);
    // The image is a regular file, not a block device, so mkntfs needs -F to accept it.
    if (!Shell("truncate -s " + std::to_string(megabytes) + "M '" + mImage + "'")
        || !Shell("mkntfs -F -q -f '" + mImage + "'")) {
        mWhy = "mkntfs is missing (scripts/install-deps installs ntfs-3g)";
        return;
    }
    if (!Mount(options))
        mWhy = "ntfs-3g could not mount the volume";
}

cNtfsVolume::~cNtfsVolume() { Unmount(); }

bool cNtfsVolume::Mount(const std::string& options)
{
    mMounted = Shell("ntfs-3g -o " + options + " '" + mImage + "' '" + mRoot + "'");
    return mMounted;
}

void cNtfsVolume::Unmount()
{
    if (!mMounted)
        return;
    // A plain unmount fails while something still uses the volume; MNT_DETACH then takes it out of
    // the directory tree at once.
    if (::umount2(mRoot.c_str(), 0) != 0)
        ::umount2(mRoot.c_str(), MNT_DETACH);
    mMounted = false;
    // Waits at most 100 times 50 ms, about 5 seconds, then goes on regardless.
    for (int i = 0; i < 100 && ImageInUse(mImage); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

bool cNtfsVolume::Remount(const std::string& options)
{
    Unmount();
    return Mount(options);
}

} // namespace kvtest
