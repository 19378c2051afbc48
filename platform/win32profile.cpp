/*
 * Looks up one number in an INI text file. Each lookup reads the whole file into memory, scans it
 * line by line for the section and then the key, and turns the leading digits of the value into a
 * UINT; a failure on the way yields the caller's default. Nothing is kept between calls except the
 * installed backend, so lookups share no parsed state and need no order.
 */
#include "platform/win32profile.h"
#include "platform/backendslot.h"
#include "platform/nativetext.h"
#include "platform/nodestructor.h"
#include "platform/uniquefd.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cwctype>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kDefaultProfileFile = "/etc/korvane/win.ini";
// A WIN.INI is a few lines; anything larger is no file of settings.
constexpr off_t kMaxProfileSize = 1 << 20;

// The bytes of the file, when it is a regular file that can be read.
bool ReadProfileFile(const std::string& path, std::string& text)
{
    // O_NONBLOCK keeps the open of a FIFO without a writer from hanging, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; the fstat check then turns both away.
    cUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd)
        return false;
    struct stat st;
    bool ok = ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxProfileSize;
    char buf[4096];
    while (ok) {
        ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // The size is checked again here because the file may grow after fstat. Only a clean end
        // (n == 0) counts as success; a read error or one byte beyond the limit drops the file as
        // a whole.
        if (n <= 0 || text.size() + static_cast<size_t>(n) > static_cast<size_t>(kMaxProfileSize)) {
            ok = n == 0;
            break;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    fd.Reset();
    return ok;
}

TSTRINGVIEW Trim(TSTRINGVIEW s)
{
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t' || s.back() == u'\r'))
        s.remove_suffix(1);
    return s;
}

char16_t Fold(char16_t c)
{
    if (c < 0x80)
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
    // Half of a surrogate pair has no upper case of its own, so it is compared as it stands.
    if (c >= 0xD800 && c <= 0xDFFF)
        return c;
    wint_t upper = std::towupper(static_cast<wint_t>(c));
    return upper <= 0xFFFF ? static_cast<char16_t>(upper) : c;
}

bool SameName(TSTRINGVIEW a, TSTRINGVIEW b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

// The value of the key in the section; false when the text has no such key.
bool FindProfileValue(std::string_view bytes, TSTRINGVIEW section, TSTRINGVIEW key, TSTRING& value)
{
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    bool inSection = false;
    while (!bytes.empty()) {
        size_t end = bytes.find('\n');
        std::string_view raw = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        TSTRING wide = NativeToWide(raw);
        TSTRINGVIEW line = Trim(wide);
        if (line.empty() || line.front() == u';')
            continue;
        if (line.front() == u'[') {
            if (inSection)
                return false; // only the first section of the name counts
            size_t close = line.find(u']');
            // Without a closing bracket the rest of the line is the name: "[fonts" opens the
            // section fonts.
            TSTRINGVIEW name = Trim(line.substr(1, close == TSTRINGVIEW::npos ? TSTRINGVIEW::npos : close - 1));
            inSection = SameName(name, section);
            continue;
        }
        if (!inSection)
            continue;
        size_t eq = line.find(u'=');
        if (eq == TSTRINGVIEW::npos || !SameName(Trim(line.substr(0, eq)), key))
            continue;
        // Only the first equals sign divides, so "a=b=c" gives the key a the value "b=c".
        value = TSTRING(Trim(line.substr(eq + 1)));
        return true;
    }
    return false;
}

UINT LeadingNumber(TSTRINGVIEW value)
{
    unsigned long long n = 0;
    for (char16_t c : value) {
        if (c < u'0' || c > u'9')
            break;
        n = n * 10 + static_cast<unsigned>(c - u'0');
        // Checked after each digit, so n is at most UINT_MAX before the next step and n * 10 + 9
        // fits in 64 bits; 4294967296 gives 4294967295.
        if (n > UINT_MAX)
            return UINT_MAX;
    }
    return static_cast<UINT>(n);
}

class cLinuxProfileBackend : public iProfileBackend {
public:
    UINT GetProfileIntW(LPCWSTR appName, LPCWSTR keyName, INT defaultValue) override
    {
        // A negative default wraps, so -1 is answered as 4294967295.
        const UINT fallback = static_cast<UINT>(defaultValue);
        if (!appName || !keyName)
            return fallback;
        std::string bytes;
        TSTRING value;
        if (!ReadProfileFile(ProfileFilePath(), bytes) || !FindProfileValue(bytes, appName, keyName, value))
            return fallback;
        return LeadingNumber(value);
    }
};

cBackendSlot<iProfileBackend, LinuxProfileBackend> gBackend;

} // namespace

std::string ProfileFilePath()
{
    const char* path = std::getenv("KORVANE_WININI");
    return path && *path ? path : kDefaultProfileFile;
}

iProfileBackend& LinuxProfileBackend()
{
    static tNoDestructor<cLinuxProfileBackend> backend;
    return *backend;
}

iProfileBackend& ProfileBackend() { return gBackend.Get(); }

iProfileBackend* SetProfileBackend(iProfileBackend* backend) { return gBackend.Set(backend); }
