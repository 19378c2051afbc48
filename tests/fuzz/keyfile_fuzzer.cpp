// libFuzzer target of the key files: the bytes read as a key file, and when
// they read, its private key unsealed with the seeds' passphrase ("fuzz")
// and with a wrong one.
#include "tests/fuzz/fuzzsupport.h"

#include "core/archive.h"
#include "core/error.h"
#include "crypto/keyfile.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvfuzz::StartFuzzApp();
    try {
        cMemoryArchive archive;
        archive.WriteBytes(data, static_cast<int>(size));
        archive.Seek(0, cBidirArchive::BEGINNING);
        cKeyFile key;
        key.LoadFromArchive(archive, u"input");
        for (const char* words : {"fuzz", "wrong"}) {
            std::vector<uint8_t> bytes;
            for (const char* ch = words; *ch; ++ch) {
                bytes.push_back(0);
                bytes.push_back(static_cast<uint8_t>(*ch));
            }
            if (key.AcquirePrivateKey(bytes.data(), static_cast<int>(bytes.size())))
                key.ReleasePrivateKey();
        }
    } catch (const eError&) {
    }
    return 0;
}
