// Helpers of the crypto tests: key pairs generated once per test program,
// blobs composed from integers, and byte strings as hex.
#pragma once

#include "crypto/crypto.h"

#include <cryptopp/integer.h>

#include "platform/tchar.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kvtest {

using tBytes = std::vector<uint8_t>;

struct tKeyPair {
    std::unique_ptr<cElGamalSigPrivateKey> privateKey;
    std::unique_ptr<cElGamalSigPublicKey> publicKey;
};

// A key pair of the size, generated on first use and kept for the program's
// run (one per size).
const tKeyPair& TestKeys(int bits);

tBytes PublicBlob(const cElGamalSigPublicKey& key);
tBytes PrivateBlob(const cElGamalSigPrivateKey& key);

// The integers of a blob and the blob made from them again.
struct tBlobParts {
    int bits = 0;
    uint32_t tag = 0;
    std::vector<CryptoPP::Integer> integers;
};
tBlobParts SplitBlob(const tBytes& blob);
tBytes JoinBlob(const tBlobParts& parts);

tBytes FromHex(const std::string& hex);
std::string ToHex(const uint8_t* data, size_t size);
inline std::string ToHex(const tBytes& b) { return ToHex(b.data(), b.size()); }

// Deterministic pseudo-random bytes.
tBytes NoiseBytes(size_t size, uint32_t seed);

// The message of the error of type tError that f raises.
template <class tError>
TSTRING MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const tError& e) {
        return e.GetMsg();
    }
    return u"(nothing raised)";
}

} // namespace kvtest
