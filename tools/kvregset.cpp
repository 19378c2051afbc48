// kvregset: sets a registry value in the hive files of the registry
// directory (KORVANE_REGISTRY), creating the key, and the hive file, when
// they are missing. The example run (scripts/demo) makes its hives with it.
//
//   kvregset KEY NAME sz TEXT        a string value (REG_SZ)
//   kvregset KEY NAME dword NUMBER   a 32-bit number (REG_DWORD)
//
// KEY begins with its root, HKEY_LOCAL_MACHINE, HKEY_USERS or
// HKEY_CURRENT_USER, then a backslash and the path below it. An empty NAME
// is the key's default value. Arguments are read in the user's locale. The
// exit code is 0 when the value was set, else 1 with the reason on standard
// error (2 for a wrong command line).
#include "platform/nativetext.h"
#include "platform/win32registry.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Usage()
{
    std::fputs("usage: kvregset KEY NAME sz TEXT\n       kvregset KEY NAME dword NUMBER\n", stderr);
    return 2;
}

// The predefined key that the path begins with, and the rest of the path.
HKEY SplitRoot(const std::string& path, std::string& rest)
{
    static const struct {
        const char* name;
        HKEY key;
    } kRoots[] = {
        {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {"HKEY_USERS", HKEY_USERS},
        {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    };
    for (const auto& root : kRoots) {
        const size_t length = std::strlen(root.name);
        if (path.compare(0, length, root.name) == 0 && path.size() > length + 1 && path[length] == '\\') {
            rest = path.substr(length + 1);
            return root.key;
        }
    }
    return nullptr;
}

int Fail(const std::string& what, LSTATUS status)
{
    std::fprintf(stderr, "kvregset: %s (error %ld)\n", what.c_str(), static_cast<long>(status));
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    std::setlocale(LC_ALL, "");
    if (argc != 5)
        return Usage();
    std::string subkey;
    const HKEY root = SplitRoot(argv[1], subkey);
    if (!root) {
        std::fprintf(stderr, "kvregset: %s: the key must begin with HKEY_LOCAL_MACHINE\\, HKEY_USERS\\ or "
                             "HKEY_CURRENT_USER\\\n", argv[1]);
        return 2;
    }
    const std::string type = argv[3];
    std::vector<BYTE> data;
    DWORD valueType = 0;
    if (type == "sz") {
        const TSTRING text = NativeToWide(argv[4]);
        const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
        data.assign(bytes, bytes + 2 * (text.size() + 1));
        valueType = REG_SZ;
    } else if (type == "dword") {
        char* end = nullptr;
        const unsigned long long number = std::strtoull(argv[4], &end, 0);
        if (!*argv[4] || *end || number > 0xFFFFFFFFull) {
            std::fprintf(stderr, "kvregset: %s: not a 32-bit number\n", argv[4]);
            return 2;
        }
        for (int shift = 0; shift < 32; shift += 8)
            data.push_back(static_cast<BYTE>(number >> shift));
        valueType = REG_DWORD;
    } else {
        return Usage();
    }

    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(root, NativeToWide(subkey).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                     nullptr);
    if (status != ERROR_SUCCESS)
        return Fail(std::string("cannot create the key ") + argv[1], status);
    status = RegSetValueExW(key, NativeToWide(argv[2]).c_str(), 0, valueType, data.data(),
                            static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return Fail(std::string("cannot set the value ") + argv[2], status);
    return 0;
}
