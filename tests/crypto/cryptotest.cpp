/*
 * Backs the crypto tests with cached key pairs, blobs that can be taken apart and rebuilt, hex
 * conversion and repeatable noise. SplitBlob and JoinBlob share one layout: two big-endian bytes
 * of bits, a little-endian tag, then integers that each follow a four-byte big-endian length. The
 * cached pairs are the only state that changes between calls.
 */
#include "tests/crypto/cryptotest.h"
#include "platform/lebytes.h"

#include <map>
#include <random>

namespace kvtest {

const tKeyPair& TestKeys(int bits)
{
    // The map owns both keys, and std::map does not move its nodes on insertion, so a returned
    // reference stays valid when pairs of other sizes are added.
    static std::map<int, tKeyPair> pairs;
    auto it = pairs.find(bits);
    if (it == pairs.end()) {
        cElGamalSigPrivateKey* privateKey = nullptr;
        cElGamalSigPublicKey* publicKey = nullptr;
        cElGamalSig(bits).GenerateKeyPair(privateKey, publicKey);
        tKeyPair pair;
        pair.privateKey.reset(privateKey);
        pair.publicKey.reset(publicKey);
        it = pairs.emplace(bits, std::move(pair)).first;
    }
    return it->second;
}

tBytes PublicBlob(const cElGamalSigPublicKey& key)
{
    tBytes blob(static_cast<size_t>(key.GetBlobSize()));
    key.WriteBlob(blob.data());
    return blob;
}

tBytes PrivateBlob(const cElGamalSigPrivateKey& key)
{
    tBytes blob(static_cast<size_t>(key.GetBlobSize()));
    key.WriteBlob(blob.data());
    return blob;
}

tBlobParts SplitBlob(const tBytes& blob)
{
    tBlobParts parts;
    parts.bits = (blob.at(0) << 8) | blob.at(1);
    // Get32 receives a bare pointer, so this lookup is what throws std::out_of_range when the
    // tag's last byte is missing.
    blob.at(5);
    parts.tag = le::Get32(&blob[2]);
    size_t pos = 6;
    while (pos < blob.size()) {
        uint32_t count = (uint32_t(blob.at(pos)) << 24) | (blob.at(pos + 1) << 16) | (blob.at(pos + 2) << 8) |
                         blob.at(pos + 3);
        pos += 4;
        parts.integers.emplace_back(blob.data() + pos, count, CryptoPP::Integer::UNSIGNED);
        pos += count;
    }
    return parts;
}

tBytes JoinBlob(const tBlobParts& parts)
{
    tBytes blob{uint8_t(parts.bits >> 8), uint8_t(parts.bits), 0, 0, 0, 0};
    le::Put32(&blob[2], parts.tag);
    for (const CryptoPP::Integer& i : parts.integers) {
        // Crypto++ gives zero a size of one byte and counts no leading zero bytes, so a blob with
        // padded integers comes back shorter after a split and join.
        size_t n = i.MinEncodedSize(CryptoPP::Integer::UNSIGNED);
        blob.insert(blob.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
        size_t at = blob.size();
        blob.resize(at + n);
        i.Encode(blob.data() + at, n, CryptoPP::Integer::UNSIGNED);
    }
    return blob;
}

tBytes FromHex(const std::string& hex)
{
    tBytes out;
    // An odd last digit is ignored: "ab3" gives the single byte 0xab.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

tBytes NoiseBytes(size_t size, uint32_t seed)
{
    std::mt19937 gen(seed);
    tBytes out(size);
    for (uint8_t& b : out)
        b = static_cast<uint8_t>(gen());
    return out;
}

} // namespace kvtest
