#include "platform/drivemap.h"
#include "platform/nativetext.h"
#include "platform/nodestructor.h"
#include "platform/uniquefd.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

struct cDrive {
    char letter; // upper case
    std::string root; // absolute, no trailing slash but for "/"
};

// The map is replaced whole, never changed in place: a caller keeps the
// version it took for as long as it needs it, without copying it.
using tDrives = std::shared_ptr<const std::vector<cDrive>>;

struct cDriveMap {
    std::mutex lock;
    bool loaded = false;
    tDrives drives;
};

cDriveMap& Map()
{
    static tNoDestructor<cDriveMap> map;
    return *map;
}

char UpperLetter(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return static_cast<char>(c - u'a' + 'A');
    if (c >= u'A' && c <= u'Z')
        return static_cast<char>(c);
    return 0;
}

std::vector<cDrive> ParseDrives(std::string_view spec)
{
    std::vector<cDrive> drives;
    while (!spec.empty()) {
        size_t end = spec.find(';');
        std::string_view entry = spec.substr(0, end);
        spec = end == std::string_view::npos ? std::string_view() : spec.substr(end + 1);
        if (entry.size() < 3 || entry[1] != '=' || entry[2] != '/')
            continue;
        char letter = UpperLetter(static_cast<unsigned char>(entry[0]));
        if (!letter)
            continue;
        std::string root(entry.substr(2));
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        bool known = false;
        for (cDrive& d : drives)
            if (d.letter == letter) {
                d.root = root;
                known = true;
            }
        if (!known)
            drives.push_back({letter, root});
    }
    if (drives.empty())
        drives.push_back({'C', "/"});
    return drives;
}

tDrives Drives()
{
    cDriveMap& m = Map();
    std::lock_guard<std::mutex> guard(m.lock);
    if (!m.loaded) {
        const char* env = std::getenv("KORVANE_DRIVES");
        m.drives = std::make_shared<const std::vector<cDrive>>(ParseDrives(env ? env : ""));
        m.loaded = true;
    }
    return m.drives;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool AppendBytes(TSTRINGVIEW text, std::string& out)
{
    if (!AppendWideAsFileName(text, out)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

// The directory a thread named last and its path: a walk names one
// directory's entries one after the other, and each then costs the
// conversion of its own last component only.
struct cLastDirectory {
    tDrives drives; // the map it was made with
    TSTRING name;   // the name up to its last separator
    std::string path;
};
thread_local cLastDirectory tLastDirectory;

} // namespace

bool HasDrivePrefix(TSTRINGVIEW name) { return name.size() >= 2 && name[1] == u':' && UpperLetter(name[0]); }

namespace {

// The directory a long path was last reached through, kept open for the
// next path below it (a walk names the entries of one directory in turn).
struct cReachedDirectory {
    std::string path;
    cUniqueFd fd;
};
thread_local cReachedDirectory tReached;

// A path as the calls can take it whatever its length: one of PATH_MAX bytes
// or more becomes its last component below a descriptor of its directory
// (/proc/self/fd/N/leaf), reached one component at a time (O_PATH, no link
// followed) from the longest part that is short enough, or from the
// directory reached last when it lies on the way. False with errno set when
// a directory on the way cannot be reached.
bool ReachLongPath(std::string& path)
{
    const size_t cut = path.find_last_of('/');
    if (path.size() < PATH_MAX || path[0] != '/' || cut == 0 || cut == std::string::npos)
        return true;
    const std::string dir = path.substr(0, cut);
    cReachedDirectory& reached = tReached;
    if (!(reached.fd && dir == reached.path)) {
        size_t done;
        cUniqueFd fd;
        if (reached.fd && dir.compare(0, reached.path.size(), reached.path) == 0 && dir[reached.path.size()] == '/') {
            done = reached.path.size();
            fd.Reset(::fcntl(reached.fd.Get(), F_DUPFD_CLOEXEC, 0));
        } else {
            done = dir.find_last_of('/', PATH_MAX - 1);
            fd.Reset(::open(done == 0 ? "/" : dir.substr(0, done).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        }
        while (fd && done < dir.size()) {
            size_t next = dir.find('/', done + 1);
            if (next == std::string::npos)
                next = dir.size();
            const std::string part = dir.substr(done + 1, next - done - 1);
            if (!part.empty())
                fd.Reset(::openat(fd.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            done = next;
        }
        if (!fd)
            return false;
        reached.path = dir;
        reached.fd = std::move(fd);
    }
    path = "/proc/self/fd/" + std::to_string(reached.fd.Get()) + path.substr(cut);
    return true;
}

// The longest name NT takes, in code units.
constexpr size_t kLongestName = 32767;

bool NameToPathOfAnyLength(TSTRINGVIEW name, std::string& path);

} // namespace

bool NameToPath(TSTRINGVIEW name, std::string& path)
{
    if (name.size() > kLongestName) {
        path.clear();
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    if (!NameToPathOfAnyLength(name, path))
        return false;
    if (!ReachLongPath(path)) {
        path.clear();
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

namespace {

bool NameToPathOfAnyLength(TSTRINGVIEW name, std::string& path)
{
    path.clear();
    if (name.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (!HasDrivePrefix(name)) {
        if (name.size() >= 2 && name[0] == u'\\' && IsSeparator(name[1])) {
            SetLastError(ERROR_BAD_NETPATH);
            return false;
        }
        return AppendBytes(name, path);
    }

    const tDrives drives = Drives();
    // A plain last component below the directory named last.
    const size_t cut = name.find_last_of(u"\\/");
    const TSTRINGVIEW leaf = cut == TSTRINGVIEW::npos || cut < 2 ? TSTRINGVIEW() : name.substr(cut + 1);
    const bool plainLeaf = !leaf.empty() && leaf != u"." && leaf != u"..";
    cLastDirectory& last = tLastDirectory;
    if (plainLeaf && last.drives == drives && name.substr(0, cut + 1) == TSTRINGVIEW(last.name)) {
        path = last.path;
        if (path.back() != '/')
            path += '/';
        if (!AppendBytes(leaf, path)) {
            path.clear();
            return false;
        }
        return true;
    }

    char letter = UpperLetter(name[0]);
    const cDrive* drive = nullptr;
    for (const cDrive& d : *drives)
        if (d.letter == letter)
            drive = &d;
    if (!drive) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }

    // Components below the drive's directory, with "." and ".." resolved.
    std::vector<TSTRINGVIEW> parts;
    TSTRINGVIEW rest = name.substr(2);
    bool trailing = !rest.empty() && IsSeparator(rest.back());
    size_t i = 0;
    while (i < rest.size()) {
        size_t j = i;
        while (j < rest.size() && !IsSeparator(rest[j]))
            ++j;
        TSTRINGVIEW part = rest.substr(i, j - i);
        if (part == u"..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        i = j + 1;
    }

    path = drive->root;
    for (size_t k = 0; k < parts.size(); ++k) {
        if (plainLeaf && k + 1 == parts.size()) {
            // The directory, for the next name below it.
            last.drives = drives;
            last.name.assign(name.substr(0, cut + 1));
            last.path = path;
        }
        if (path.empty() || path.back() != '/')
            path += '/';
        if (!AppendBytes(parts[k], path)) {
            path.clear();
            last.drives.reset();
            return false;
        }
    }
    if (trailing && !parts.empty())
        path += '/';
    return true;
}

} // namespace

bool NameToPath(LPCWSTR name, std::string& path)
{
    if (!name) {
        path.clear();
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return NameToPath(TSTRINGVIEW(name), path);
}

TSTRING PathToName(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return FileNameToWide(path);
    const cDrive* best = nullptr;
    const tDrives drives = Drives();
    for (const cDrive& d : *drives) {
        bool holds = d.root == "/" || (path.compare(0, d.root.size(), d.root) == 0
                                       && (path.size() == d.root.size() || path[d.root.size()] == '/'));
        if (holds && (!best || d.root.size() > best->root.size()))
            best = &d;
    }
    if (!best)
        return FileNameToWide(path);
    std::string rest = best->root == "/" ? path.substr(1) : path.substr(best->root.size());
    if (!rest.empty() && rest[0] == '/')
        rest.erase(0, 1);
    TSTRING name;
    name += static_cast<char16_t>(best->letter);
    name += u":\\";
    for (char16_t c : FileNameToWide(rest))
        name += c == u'/' ? u'\\' : c;
    return name;
}

TSTRING PosixName(TSTRINGVIEW name)
{
    std::string path;
    if (!HasDrivePrefix(name) || !NameToPath(name, path))
        return TSTRING(name);
    return FileNameToWide(path);
}

void SetDriveMap(const char* drives)
{
    cDriveMap& m = Map();
    std::lock_guard<std::mutex> guard(m.lock);
    if (drives) {
        m.drives = std::make_shared<const std::vector<cDrive>>(ParseDrives(drives));
        m.loaded = true;
    } else {
        m.loaded = false;
    }
}
