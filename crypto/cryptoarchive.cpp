#include "crypto/cryptoarchive.h"
#include "crypto/bytequeue.h"
#include "crypto/crypto.h"
#include "crypto/cryptolib.h"

#include "core/coreerrors.h"

#include <cryptopp/filters.h>
#include <cryptopp/secblock.h>
#include <cryptopp/zdeflate.h>
#include <cryptopp/zinflate.h>

#include <algorithm>
#include <cstring>

using CryptoPP::byte;
using CryptoPP::lword;

namespace {

const TCHAR* const kSourceFile = u"cryptoarchive.cpp";

constexpr int kDeflateLevel = 6;
constexpr int kQueueChunkSize = 1024;
// Small blocks move through the chain in batches of about this many bytes;
// a block at least this large moves alone, so every signed block is checked
// exactly when its bytes are needed.
constexpr size_t kBatchBytes = 4096;

size_t BlocksPerBatch(size_t blockSize) { return std::max<size_t>(1, kBatchBytes / blockSize); }

// The end of the writing chain: cuts the deflated stream into plain blocks,
// runs each through the cipher and writes the cipher blocks to the archive.
// At the end of the message the last plain block is filled with random bytes.
class cCryptoSink : public CryptoPP::Sink {
public:
    cCryptoSink(cArchive* archive, iCipher* cipher)
        : mArchive(archive), mCipher(cipher), mPlainSize(static_cast<size_t>(cipher->GetPlainBlockSize())),
          mCipherSize(static_cast<size_t>(cipher->GetCipherBlockSize())), mBatch(BlocksPerBatch(mCipherSize))
    {
    }

    // A full block waits until more bytes come or the message ends, so that
    // the last block is known when it is enciphered.
    size_t Put2(const byte* data, size_t length, int messageEnd, bool) override
    {
        while (length > 0) {
            if (mPlain.empty())
                Allocate();
            if (mFill == mPlainSize)
                EncipherBlock(false);
            size_t n = std::min(length, mPlainSize - mFill);
            std::memcpy(mPlain.data() + mFill, data, n);
            mFill += n;
            data += n;
            length -= n;
        }
        if (messageEnd) {
            if (mFill > 0) {
                RandomizeBytes(mPlain.data() + mFill, static_cast<int>(mPlainSize - mFill));
                EncipherBlock(true);
            }
            WriteOut();
            mPlain.CleanNew(0);
            mOut.CleanNew(0);
        }
        return 0;
    }

    bool IsolatedFlush(bool, bool) override { return false; }

private:
    void Allocate()
    {
        mPlain.CleanNew(mPlainSize);
        mOut.CleanNew(mCipherSize * mBatch);
        mFill = 0;
        mOutFill = 0;
    }

    void EncipherBlock(bool last)
    {
        mCipher->ProcessBodyBlock(mPlain.data(), mOut.data() + mOutFill, mIndex++, last);
        mOutFill += mCipherSize;
        mFill = 0;
        if (mOutFill == mOut.size())
            WriteOut();
    }

    void WriteOut()
    {
        if (mOutFill > 0)
            mArchive->WriteBytes(mOut.data(), static_cast<int>(mOutFill));
        mOutFill = 0;
    }

    cArchive* mArchive;
    iCipher* mCipher;
    const size_t mPlainSize;
    const size_t mCipherSize;
    const size_t mBatch;
    CryptoPP::SecByteBlock mPlain{0};
    CryptoPP::SecByteBlock mOut{0};
    size_t mFill = 0;
    size_t mOutFill = 0;
    uint64_t mIndex = 0;
};

// The start of the reading chain: reads cipher blocks from the archive, runs
// each through the cipher at its place in the body (verifying a signed
// block) and pumps the plain bytes into the attached inflater, which it
// flushes after every pump so that the inflated bytes reach the queue
// without waiting for the window to fill. It reads one block ahead, so that
// it knows which block is the last.
//
// For a cipher that binds blocks to their place, the body must end with its
// last block: a body that ends before it (cut, or a block dropped), bytes
// after it, and a compressed stream that ends in another block raise
// eArchiveCrypto.
class cCryptoSource : public CryptoPP::Source {
public:
    cCryptoSource(cArchive* archive, iCipher* cipher)
        : mArchive(archive), mCipher(cipher),
          mPlainSize(static_cast<size_t>(cipher->GetPlainBlockSize())),
          mCipherSize(static_cast<size_t>(cipher->GetCipherBlockSize())),
          mIn(mCipherSize * (BlocksPerBatch(mCipherSize) + 1)), mPlain(mPlainSize), mPos(mPlainSize),
          mBound(cipher->BindsPosition())
    {
    }

    // Called when the compressed stream has ended: for a cipher that binds
    // blocks, the stream's end must lie in the last block, and nothing may
    // follow that block.
    void CheckStreamEnd()
    {
        if (!mBound)
            return;
        if (!mSawLast || mInLength - mInPos > 0)
            throw eArchiveCrypto();
        uint8_t more;
        if (mArchive->Read(&more, 1) > 0)
            throw eArchiveCrypto();
    }

    // Passes up to byteCount plain bytes on; byteCount becomes the number
    // passed, fewer only at the end of the body.
    size_t Pump2(lword& byteCount, bool) override
    {
        lword passed = 0;
        while (passed < byteCount) {
            if (mPos == mPlainSize && !NextBlock()) {
                mExhausted = true;
                break;
            }
            size_t n = static_cast<size_t>(std::min<lword>(byteCount - passed, mPlainSize - mPos));
            AttachedTransformation()->Put2(mPlain.data() + mPos, n, 0, true);
            mPos += n;
            passed += n;
        }
        if (passed > 0)
            AttachedTransformation()->Flush(false);
        byteCount = passed;
        return 0;
    }

    size_t PumpMessages2(unsigned int& messageCount, bool) override
    {
        messageCount = 0;
        return 0;
    }

    bool SourceExhausted() const override { return mExhausted; }

private:
    // Deciphers the next whole cipher block; false when none is left (a
    // partial block at the end is dropped, unless the cipher binds blocks).
    bool NextBlock()
    {
        if (mSawLast)
            return false;
        if (!mInputEnded && mInLength - mInPos < 2 * mCipherSize) {
            std::memmove(mIn.data(), mIn.data() + mInPos, mInLength - mInPos);
            mInLength -= mInPos;
            mInPos = 0;
            while (!mInputEnded && mInLength < mIn.size()) {
                int got = mArchive->Read(mIn.data() + mInLength, static_cast<int>(mIn.size() - mInLength));
                if (got <= 0)
                    mInputEnded = true;
                else
                    mInLength += static_cast<size_t>(got);
            }
        }
        size_t left = mInLength - mInPos;
        if (left < mCipherSize) {
            if (mBound)
                throw eArchiveCrypto(); // the body ends before its last block
            return false;
        }
        bool last = mInputEnded && left - mCipherSize < mCipherSize;
        if (last && mBound && left != mCipherSize)
            throw eArchiveCrypto(); // bytes after the last block
        mCipher->ProcessBodyBlock(mIn.data() + mInPos, mPlain.data(), mIndex, last);
        ++mIndex;
        mSawLast = last;
        mInPos += mCipherSize;
        mPos = 0;
        return true;
    }

    cArchive* mArchive;
    iCipher* mCipher;
    const size_t mPlainSize;
    const size_t mCipherSize;
    CryptoPP::SecByteBlock mIn;
    size_t mInLength = 0;
    size_t mInPos = 0;
    bool mInputEnded = false;
    CryptoPP::SecByteBlock mPlain;
    size_t mPos; // == mPlainSize when the plain block is used up
    bool mExhausted = false;
    const bool mBound;
    uint64_t mIndex = 0;
    bool mSawLast = false;
};

} // namespace

struct cCryptoArchive::tWriteChain {
    std::unique_ptr<CryptoPP::Deflator> deflater; // owns the sink
};

struct cCryptoArchive::tReadChain {
    std::unique_ptr<cCryptoSource> source; // owns the inflater, which owns the queue
    CryptoPP::Inflator* inflater = nullptr;
    cByteQueue* queue = nullptr;
    lword pumpSize = 0;
    bool inputEnded = false;
    bool pumpedAny = false;
    bool endChecked = false;
};

cCryptoArchive::cCryptoArchive() = default;

cCryptoArchive::~cCryptoArchive() { Drop(); }

void cCryptoArchive::Drop()
{
    mWrite.reset();
    mRead.reset();
}

void cCryptoArchive::Start(cArchive* underlying, iCipher* cipher)
{
    if (!underlying || !cipher)
        throw eInternal(kSourceFile, __LINE__);
    Drop();
    mUnderlying = underlying;
    mCipher = cipher;
    mState = STATE_STARTED;
}

int cCryptoArchive::Write(const void* data, int count)
{
    if (mState == STATE_STARTED) {
        auto chain = std::make_unique<tWriteChain>();
        try {
            auto sink = std::make_unique<cCryptoSink>(mUnderlying, mCipher);
            chain->deflater = std::make_unique<CryptoPP::Deflator>(nullptr, kDeflateLevel);
            chain->deflater->Detach(sink.release());
        } catch (const CryptoPP::Exception& e) {
            RaiseCryptoLibError(e);
        }
        mWrite = std::move(chain);
        mState = STATE_WRITING;
    } else if (mState != STATE_WRITING) {
        throw eArchiveInvalidOp();
    }
    if (count <= 0)
        return 0;
    try {
        mWrite->deflater->Put(static_cast<const byte*>(data), static_cast<size_t>(count));
    } catch (const CryptoPP::Exception& e) {
        RaiseCryptoLibError(e);
    }
    return count;
}

void cCryptoArchive::FillQueue(size_t count)
{
    tReadChain& chain = *mRead;
    // After a failure the body cannot be trusted further: reading ends there.
    try {
        while (chain.queue->Size() < count && !chain.queue->MessageEnded() && !chain.inputEnded) {
            lword pumped = chain.source->Pump(chain.pumpSize);
            chain.pumpedAny = chain.pumpedAny || pumped > 0;
            if (pumped < chain.pumpSize) {
                chain.inputEnded = true;
                // An empty body holds no stream at all: its reader sees a
                // short read, not a truncated stream.
                if (chain.pumpedAny)
                    chain.inflater->MessageEnd();
            }
            if (chain.queue->MessageEnded() && !chain.endChecked) {
                chain.endChecked = true;
                chain.source->CheckStreamEnd();
            }
        }
    } catch (const CryptoPP::Exception& e) {
        Drop();
        mState = STATE_FINISHED;
        throw eArchiveFormat(CryptoLibText(e));
    } catch (...) {
        Drop();
        mState = STATE_FINISHED;
        throw;
    }
}

int cCryptoArchive::Read(void* dest, int count)
{
    if (mState == STATE_STARTED) {
        // Each part is made whole before its owner takes it.
        auto chain = std::make_unique<tReadChain>();
        try {
            auto queue = std::make_unique<cByteQueue>(kQueueChunkSize);
            auto inflater = std::make_unique<CryptoPP::Inflator>();
            chain->source = std::make_unique<cCryptoSource>(mUnderlying, mCipher);
            chain->queue = queue.get();
            inflater->Detach(queue.release());
            chain->inflater = inflater.get();
            chain->source->Detach(inflater.release());
        } catch (const CryptoPP::Exception& e) {
            RaiseCryptoLibError(e);
        }
        size_t plain = static_cast<size_t>(mCipher->GetPlainBlockSize());
        chain->pumpSize = plain * BlocksPerBatch(static_cast<size_t>(mCipher->GetCipherBlockSize()));
        mRead = std::move(chain);
        mState = STATE_READING;
    } else if (mState != STATE_READING) {
        throw eArchiveInvalidOp();
    }
    if (count <= 0)
        return 0;
    FillQueue(static_cast<size_t>(count));
    return static_cast<int>(mRead->queue->Take(dest, static_cast<size_t>(count)));
}

bool cCryptoArchive::AtEnd()
{
    if (mState != STATE_READING)
        return true;
    if (mRead->queue->Size() == 0)
        FillQueue(1);
    // A failure on the way has ended the reading.
    return mState != STATE_READING || mRead->queue->Size() == 0;
}

void cCryptoArchive::Finish()
{
    if (mState == STATE_WRITING) {
        // The chains go in every case; a failed last block is still raised.
        struct tEnd {
            cCryptoArchive* archive;
            ~tEnd()
            {
                archive->Drop();
                archive->mState = STATE_FINISHED;
            }
        } end{this};
        try {
            mWrite->deflater->MessageEnd();
        } catch (const CryptoPP::Exception& e) {
            RaiseCryptoLibError(e);
        }
        return;
    }
    if (mState == STATE_STARTED || mState == STATE_READING) {
        Drop();
        mState = STATE_FINISHED;
    }
}

// ---------------------------------------------------------------------------

cNullCryptoArchive::cNullCryptoArchive() : mCipher(new cNullCipher) {}
cNullCryptoArchive::~cNullCryptoArchive() = default;

void cNullCryptoArchive::Start(cArchive* underlying) { mArchive.Start(underlying, mCipher.get()); }
void cNullCryptoArchive::Finish() { mArchive.Finish(); }
bool cNullCryptoArchive::AtEnd() { return mArchive.AtEnd(); }
int cNullCryptoArchive::Read(void* dest, int count) { return mArchive.Read(dest, count); }
int cNullCryptoArchive::Write(const void* data, int count) { return mArchive.Write(data, count); }

// ---------------------------------------------------------------------------

// The inner archive, whose chains use the cipher, is the member destroyed
// first.
cElGamalSigArchive::cElGamalSigArchive() = default;
cElGamalSigArchive::~cElGamalSigArchive() = default;

void cElGamalSigArchive::SetWrite(cArchive* underlying, const cElGamalSigPrivateKey* key)
{
    if (!key)
        throw eInternal(kSourceFile, __LINE__);
    auto cipher = std::make_unique<cElGamalSig>(*key);
    cipher->SetSigningKey(*key);
    Begin(underlying, std::move(cipher), MODE_WRITING);
}

void cElGamalSigArchive::SetRead(cArchive* underlying, const cElGamalSigPublicKey* key)
{
    if (!key)
        throw eInternal(kSourceFile, __LINE__);
    auto cipher = std::make_unique<cElGamalSig>(*key);
    cipher->SetVerifyingKey(*key);
    Begin(underlying, std::move(cipher), MODE_READING);
}

void cElGamalSigArchive::Begin(cArchive* underlying, std::unique_ptr<cElGamalSig> cipher, int mode)
{
    // The inner archive lets go of the old cipher before it is replaced.
    mArchive.Start(underlying, cipher.get());
    mCipher = std::move(cipher);
    mMode = mode;
}

void cElGamalSigArchive::FinishWrite()
{
    if (mMode != MODE_WRITING)
        throw eArchiveInvalidOp();
    mMode = MODE_FINISHED;
    // A signed body always ends with its last block, also when nothing was
    // written: the empty compressed stream is signed as the only block.
    mArchive.Write(nullptr, 0);
    mArchive.Finish();
}

bool cElGamalSigArchive::AtEnd() { return mMode == MODE_READING ? mArchive.AtEnd() : true; }

int cElGamalSigArchive::Read(void* dest, int count)
{
    if (mMode != MODE_READING)
        throw eArchiveInvalidOp();
    return mArchive.Read(dest, count);
}

int cElGamalSigArchive::Write(const void* data, int count)
{
    if (mMode != MODE_WRITING)
        throw eArchiveInvalidOp();
    return mArchive.Write(data, count);
}
