// digest_file DIGESTS FILE: prints the selected digests of a file, computed
// in one pass, one "name hex" line each. DIGESTS is a comma-separated list
// of crc32, md5, sha1 and haval, or "all". digest_speed.sh times it against
// the system's digest tools.
#include "core/digestpass.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Turns the list in the first argument into a set of digest contexts, streams the file through one
// cDigestPass in 64 KiB blocks, then finalizes and prints each selected digest. A context pointer
// left null in the pass marks a digest as not wanted, and the printing code tests those same
// pointers. Init must come before the first Update, and each Final call after the last one. Wrong
// usage returns 2, and a file that cannot be opened or read returns 1 with no digest printed.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: digest_file crc32,md5,sha1,haval|all FILE\n");
        return 2;
    }
    // Commas on both sides let a name match only as a whole item: "md5,sha1" becomes ",md5,sha1,",
    // which contains ",sha1,". The word "all" counts only when it is the entire argument.
    const std::string which = std::string(",") + argv[1] + ",";
    auto wanted = [&](const char* name) {
        return which == ",all," || which.find(std::string(",") + name + ",") != std::string::npos;
    };
    Crc32Context crc32;
    Md5Context md5;
    Sha1Context sha1;
    HavalContext haval;
    cDigestPass pass;
    pass.crc32 = wanted("crc32") ? &crc32 : nullptr;
    pass.md5 = wanted("md5") ? &md5 : nullptr;
    pass.sha1 = wanted("sha1") ? &sha1 : nullptr;
    pass.haval = wanted("haval") ? &haval : nullptr;

    std::FILE* f = std::fopen(argv[2], "rb");
    if (!f) {
        std::fprintf(stderr, "digest_file: cannot open %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    std::vector<unsigned char> buffer(1u << 16);
    pass.Init();
    size_t n;
    // A count of zero means either end of file or an error. An empty file skips the loop and still
    // gets its digests, from Init alone.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) != 0)
        pass.Update(buffer.data(), n);
    // The error flag has to be read before fclose, after which the stream may no longer be used.
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) {
        std::fprintf(stderr, "digest_file: cannot read %s\n", argv[2]);
        return 1;
    }

    auto printBytes = [](const char* name, const uint8_t* bytes, size_t count) {
        std::printf("%s ", name);
        for (size_t i = 0; i < count; ++i)
            std::printf("%02x", bytes[i]);
        std::printf("\n");
    };
    if (pass.crc32) {
        Crc32Final(&crc32);
        std::printf("crc32 %08x\n", crc32.crc);
    }
    if (pass.md5) {
        Md5Final(&md5);
        printBytes("md5", md5.digest, sizeof md5.digest);
    }
    if (pass.sha1) {
        Sha1Final(&sha1);
        // The state is five 32-bit words, printed as numbers with eight digits each, which gives
        // 40 hex digits whatever the machine's byte order.
        std::printf("sha1 %08x%08x%08x%08x%08x\n", sha1.state[0], sha1.state[1], sha1.state[2], sha1.state[3],
                    sha1.state[4]);
    }
    if (pass.haval) {
        uint8_t out[16];
        HavalFinal(&haval, out);
        printBytes("haval", out, sizeof out);
    }
    return 0;
}
