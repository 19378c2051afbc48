// What the crypto library's sources share about the library underneath:
// its exceptions turned into the system's errors, and a random-number
// generator over the operating system's. Included only inside crypto/.
#pragma once

#include "platform/tchar.h"

#include <cryptopp/cryptlib.h>

#include <exception>

// The library's text of an exception, widened.
TSTRING CryptoLibText(const std::exception& e);

// Raises eInternal with the library's text: a library failure that no input
// of the caller can cause.
[[noreturn]] void RaiseCryptoLibError(const CryptoPP::Exception& e);

// The library's generator interface over RandomizeBytes.
class cOSRandom : public CryptoPP::RandomNumberGenerator {
public:
    void GenerateBlock(CryptoPP::byte* output, size_t size) override;
    std::string AlgorithmName() const override { return "OS"; }
};
