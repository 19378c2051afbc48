/*
 * Gives tests surroundings they can change: temporary directories, and the process's locale,
 * environment and time zone, altered in a constructor and put back in the destructor. cTempDir
 * throws when it cannot be set up, while cDeepDirectory and cScopedLocale record success in mOk
 * for the caller to check. Locale, environment and TZ belong to the whole process, so scopes of
 * one kind must nest: ended out of order, they put back a stale value.
 */
#include "tests/support/testsupport.h"
#include "platform/nativetext.h"

#include <clocale>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <locale>
#include <random>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace kvtest {

cTempDir::cTempDir()
{
    const char* base = std::getenv("TMPDIR");
    // mkdtemp fills in the X's in place, so it needs this writable buffer; an empty TMPDIR counts
    // as unset.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/kvtest.XXXXXX";
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    mPath = templ;
}

cTempDir::~cTempDir()
{
    std::error_code ec;
    // Make everything writable again so that tests may leave read-only files.
    for (auto it = std::filesystem::recursive_directory_iterator(mPath, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The walk enters a directory only at the next increment, so its rights are added in time.
        // is_directory follows links: without the symlink test a link's target outside the tree
        // would be changed.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(mPath, ec);
}

std::string cTempDir::WriteFile(const std::string& name, const std::string& bytes) const
{
    std::string path = Join(name);
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + path);
    return path;
}

cDeepDirectory::cDeepDirectory(const std::string& below, const std::string& part, int levels) :
    mPart(part), mPath(below)
{
    mLevels.emplace_back(::open(below.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0; i < levels && mLevels.back(); ++i) {
        if (::mkdirat(mLevels.back().Get(), part.c_str(), 0755) != 0)
            return;
        mLevels.emplace_back(::openat(mLevels.back().Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        mPath += "/" + part;
    }
    // With levels 3 this needs four descriptors, the starting directory's included.
    mOk = mLevels.back() && mLevels.size() == static_cast<size_t>(levels) + 1;
}

cDeepDirectory::~cDeepDirectory()
{
    // With one descriptor no level was made, and the files would be those of the directory given.
    if (mLevels.size() > 1 && mLevels.back()) {
        // closedir closes the descriptor it works on, so it gets a duplicate and mLevels keeps its
        // own for unlinkat.
        if (DIR* d = ::fdopendir(::fcntl(mLevels.back().Get(), F_DUPFD_CLOEXEC, 0))) {
            ::rewinddir(d);
            while (const struct dirent* e = ::readdir(d))
                ::unlinkat(mLevels.back().Get(), e->d_name, 0);
            ::closedir(d);
        }
    }
    // Deepest first, since a directory must be empty to be removed.
    for (size_t i = mLevels.size() - 1; i > 0; --i)
        ::unlinkat(mLevels[i - 1].Get(), mPart.c_str(), AT_REMOVEDIR);
}

bool cDeepDirectory::WriteFile(const std::string& name, const std::string& bytes) const
{
    const cUniqueFd fd(::openat(Fd(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    return fd && ::write(fd.Get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& ch : s)
        ch = static_cast<char>(gen());
    return s;
}

cScopedLocale::cScopedLocale(const char* name)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied, since a later setlocale may overwrite the string returned.
    mOldC = old ? old : "C";
    mOldCxx = std::locale();
    if (std::setlocale(LC_ALL, name)) {
        try {
            std::locale::global(std::locale(name));
            std::setlocale(LC_ALL, name);
            mOk = true;
        } catch (const std::runtime_error&) {
        }
    }
}

cScopedLocale::~cScopedLocale()
{
    // Setting a named C++ locale also sets the C one, so the C locale has to come last.
    std::locale::global(mOldCxx);
    std::setlocale(LC_ALL, mOldC.c_str());
}

bool HaveLocale(const char* name)
{
    std::string old = std::setlocale(LC_ALL, nullptr);
    bool ok = std::setlocale(LC_ALL, name) != nullptr;
    std::setlocale(LC_ALL, old.c_str());
    return ok;
}

cScopedEnv::cScopedEnv(const char* name, const char* value) : mName(name)
{
    if (const char* old = std::getenv(name)) {
        mOld = old;
        mHadOld = true;
    }
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

cScopedEnv::~cScopedEnv()
{
    if (mHadOld)
        setenv(mName.c_str(), mOld.c_str(), 1);
    else
        unsetenv(mName.c_str());
}

cScopedTimeZone::cScopedTimeZone(const char* zone) : mTz(std::make_unique<cScopedEnv>("TZ", zone)) { tzset(); }

cScopedTimeZone::~cScopedTimeZone()
{
    // TZ must be back before tzset reads it; the member's own destruction would come too late.
    mTz.reset();
    tzset();
}

bool HaveTimeZone(const char* zone)
{
    return std::filesystem::exists(std::string("/usr/share/zoneinfo/") + zone);
}

bool IsRoot() { return geteuid() == 0; }

std::string Narrow(const TSTRING& text) { return WideToNativeLossy(text); }

// The lines "### File could" and "### not open" give "File could not open": a space goes before
// each line but the first, and a final newline adds none.
std::string Unwrapped(const std::string& err)
{
    std::string out;
    size_t start = 0;
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        if (end == std::string::npos)
            end = err.size();
        std::string line = err.substr(start, end - start);
        if (line.rfind("### ", 0) == 0)
            line.erase(0, 4);
        if (start != 0)
            out += ' ';
        out += line;
        start = end + 1;
    }
    return out;
}

} // namespace kvtest
