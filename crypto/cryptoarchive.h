// Crypto archives: the body of every data file after its header.
//
// Body format: the bytes written are deflated (raw DEFLATE, RFC 1951, level
// 6); the deflated stream, followed by random fill up to the end of the last
// plain block, is cut into plain blocks of the cipher's plain block size and
// each is stored as one cipher block. There is no block count and no end
// marker: the body ends after the last cipher block, and a stream whose
// length is a multiple of the plain block size has no fill block.
//   cNullCryptoArchive   null cipher, 8-byte blocks (data-file encoding 1)
//   cElGamalSigArchive   signed 4083-byte blocks     (data-file encoding 2)
//
// Reading delivers the inflated bytes block by block: every cipher block is
// checked before its bytes are delivered, so damage in a later block is
// raised when that block is reached, after the bytes of the blocks before it
// were delivered. Two threads read, check and inflate the blocks a little
// ahead of the reader; they end with the reading.
// Errors: eArchiveInvalidOp for a use out of order (empty message),
// eArchiveCrypto for a block whose signature does not verify, eArchiveFormat
// with the decompressor's text for a damaged compressed stream; errors of the
// underlying archive pass through.
#pragma once

#include "core/archive.h"

#include <memory>

class iCipher;
class cElGamalSig;
class cElGamalSigPrivateKey;
class cElGamalSigPublicKey;

// Runs an archive's bytes through compression and a cipher into an
// underlying archive, or back. Serves one direction per Start: the first Read
// or Write after Start fixes it; Finish ends it. The underlying archive and
// the cipher are borrowed and must outlive the use.
class cCryptoArchive : public cArchive {
public:
    cCryptoArchive();
    ~cCryptoArchive() override;
    cCryptoArchive(const cCryptoArchive&) = delete;
    cCryptoArchive& operator=(const cCryptoArchive&) = delete;

    // Drops what an earlier use left and waits for the first Read or Write.
    void Start(cArchive* underlying, iCipher* cipher);
    // Writing: compresses the bytes (small writes gather in a buffer first);
    // full cipher blocks go to the underlying archive as the compressor fills
    // them. Returns count.
    int Write(const void* data, int count) override;
    // Reading: returns count bytes, or fewer at the end of the body (a short
    // read is the end). A null dest skips the bytes.
    int Read(void* dest, int count) override;
    // True unless reading; while reading, true when no byte is waiting and
    // the body has ended.
    bool AtEnd() override;
    // Writing: flushes the compressor and writes the last cipher block. A
    // started archive that was never used writes nothing.
    void Finish();

    enum : int { STATE_NEW = 0, STATE_STARTED = 1, STATE_READING = 2, STATE_WRITING = 3, STATE_FINISHED = 4 };
    int GetState() const { return mState; }

private:
    struct tWriteChain;
    struct tReadChain;
    // Takes up to count read bytes, waiting for the reading threads.
    size_t TakeRead(void* dest, size_t count);
    void EndReading();
    void Drop();

    cArchive* mUnderlying = nullptr;
    iCipher* mCipher = nullptr;
    int mState = STATE_NEW;
    std::unique_ptr<tWriteChain> mWrite;
    std::unique_ptr<tReadChain> mRead;
};

// A compressed body without signature: the null cipher's 8-byte blocks.
class cNullCryptoArchive : public cArchive {
public:
    cNullCryptoArchive();
    ~cNullCryptoArchive() override;

    void Start(cArchive* underlying);
    void Finish();
    bool AtEnd() override;
    int Read(void* dest, int count) override;
    int Write(const void* data, int count) override;

private:
    std::unique_ptr<iCipher> mCipher;
    cCryptoArchive mArchive;
};

// A compressed body in signed blocks. The key is borrowed for the set-up
// only; the archive keeps its own copy in its cipher.
class cElGamalSigArchive : public cArchive {
public:
    cElGamalSigArchive();
    ~cElGamalSigArchive() override;

    // Signs what is written with the private key.
    void SetWrite(cArchive* underlying, const cElGamalSigPrivateKey* key);
    // Verifies what is read with the public key.
    void SetRead(cArchive* underlying, const cElGamalSigPublicKey* key);
    // Writes the last block. Not writing: eArchiveInvalidOp.
    void FinishWrite();

    // Read only after SetRead and Write only after SetWrite (and before
    // FinishWrite), else eArchiveInvalidOp.
    bool AtEnd() override;
    int Read(void* dest, int count) override;
    int Write(const void* data, int count) override;

    enum : int { MODE_NONE = 0, MODE_READING = 2, MODE_WRITING = 3, MODE_FINISHED = 4 };

private:
    void Begin(cArchive* underlying, std::unique_ptr<cElGamalSig> cipher, int mode);

    int mMode = MODE_NONE;
    std::unique_ptr<cElGamalSig> mCipher;
    cCryptoArchive mArchive;
};
