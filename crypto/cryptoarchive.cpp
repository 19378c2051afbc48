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
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

using CryptoPP::byte;

namespace {

const TCHAR* const kSourceFile = u"cryptoarchive.cpp";

constexpr int kDeflateLevel = 6;
constexpr int kQueueChunkSize = 1024;
// Small blocks move through the chain in batches of about this many bytes;
// a block at least this large moves alone, so every signed block is checked
// exactly when its bytes are needed.
constexpr size_t kBatchBytes = 4096;
// How many batches of plain blocks, and of inflated bytes, each reading
// thread may hand on ahead of the next.
constexpr size_t kPlainAhead = 64;
constexpr size_t kPiecesAhead = 32;
constexpr size_t kWriteBufferBytes = 16384;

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

// A bounded hand-over of pieces from one thread to the next, in order, ended
// by the end of the stream or by a failure in its place. The taking side may
// stop it, which releases the putting side. Pieces given back are kept for
// reuse by the putting side.
struct tPiece {
    CryptoPP::SecByteBlock bytes{0}; // wiped when freed, like the queue's chunks
    size_t size = 0;
    bool last = false; // holds the body's last cipher block
};

class cHandOver {
public:
    explicit cHandOver(size_t capacity) : mCapacity(capacity) {}

    // Waits for room; false when the taking side has stopped.
    bool Put(tPiece&& piece)
    {
        std::unique_lock<std::mutex> hold(mLock);
        mChanged.wait(hold, [this] { return mStopped || mPieces.size() < mCapacity; });
        if (mStopped)
            return false;
        mPieces.push_back(std::move(piece));
        mChanged.notify_all();
        return true;
    }

    // Ends the stream, with the failure that ended it if any.
    void End(std::exception_ptr failure)
    {
        std::lock_guard<std::mutex> hold(mLock);
        mEnded = true;
        mFailure = std::move(failure);
        mChanged.notify_all();
    }

    // Waits for the next piece; false at the end. A failure is raised in its
    // place, behind the pieces put before it.
    bool Take(tPiece& piece)
    {
        std::unique_lock<std::mutex> hold(mLock);
        mChanged.wait(hold, [this] { return !mPieces.empty() || mEnded || mStopped; });
        if (!mPieces.empty()) {
            piece = std::move(mPieces.front());
            mPieces.pop_front();
            mChanged.notify_all();
            return true;
        }
        if (mFailure)
            std::rethrow_exception(mFailure);
        return false;
    }

    void Stop()
    {
        std::lock_guard<std::mutex> hold(mLock);
        mStopped = true;
        mChanged.notify_all();
    }

    void GiveBack(tPiece&& piece)
    {
        if (piece.bytes.size() == 0)
            return;
        std::lock_guard<std::mutex> hold(mLock);
        if (mSpare.size() < mCapacity)
            mSpare.push_back(std::move(piece));
    }

    // A piece of at least size bytes, reused when one was given back.
    tPiece Spare(size_t size)
    {
        tPiece piece;
        {
            std::lock_guard<std::mutex> hold(mLock);
            if (!mSpare.empty()) {
                piece = std::move(mSpare.back());
                mSpare.pop_back();
            }
        }
        if (piece.bytes.size() < size)
            piece.bytes.CleanNew(size);
        piece.size = 0;
        piece.last = false;
        return piece;
    }

private:
    const size_t mCapacity;
    std::mutex mLock;
    std::condition_variable mChanged;
    std::deque<tPiece> mPieces;
    std::vector<tPiece> mSpare;
    bool mEnded = false;
    bool mStopped = false;
    std::exception_ptr mFailure;
};

// The failure a thread of the chain hands on: the library's own errors
// become format errors with its text, the others pass as they are.
std::exception_ptr ChainFailure()
{
    try {
        throw;
    } catch (const CryptoPP::Exception& e) {
        return std::make_exception_ptr(eArchiveFormat(CryptoLibText(e)));
    } catch (...) {
        return std::current_exception();
    }
}

// The start of the reading chain: reads cipher blocks from the archive and
// runs each through the cipher at its place in the body (verifying a signed
// block). It reads one block ahead, so that it knows which block is the last.
//
// For a cipher that binds blocks to their place, a body that ends before its
// last block (cut, or a block dropped) or with bytes after it raises
// eArchiveCrypto.
class cCryptoSource {
public:
    cCryptoSource(cArchive* archive, iCipher* cipher)
        : mArchive(archive), mCipher(cipher), mCipherSize(static_cast<size_t>(cipher->GetCipherBlockSize())),
          mIn(mCipherSize * (BlocksPerBatch(mCipherSize) + 1)), mBound(cipher->BindsPosition())
    {
    }

    // Deciphers the next whole cipher block into plain; false when none is
    // left (a partial block at the end is dropped, unless the cipher binds
    // blocks). last tells whether it was the body's last block.
    bool Next(uint8_t* plain, bool& last)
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
        last = mInputEnded && left - mCipherSize < mCipherSize;
        if (last && mBound && left != mCipherSize)
            throw eArchiveCrypto(); // bytes after the last block
        mCipher->ProcessBodyBlock(mIn.data() + mInPos, plain, mIndex, last);
        ++mIndex;
        mSawLast = last;
        mInPos += mCipherSize;
        return true;
    }

private:
    cArchive* mArchive;
    iCipher* mCipher;
    const size_t mCipherSize;
    CryptoPP::SecByteBlock mIn;
    size_t mInLength = 0;
    size_t mInPos = 0;
    bool mInputEnded = false;
    const bool mBound;
    uint64_t mIndex = 0;
    bool mSawLast = false;
};

} // namespace

// Small writes (a serializer's integers and short texts) gather in a buffer
// and reach the deflater together, which costs it one call instead of many.
struct cCryptoArchive::tWriteChain {
    std::unique_ptr<CryptoPP::Deflator> deflater; // owns the sink
    CryptoPP::SecByteBlock pending{kWriteBufferBytes};
    size_t pendingSize = 0;

    void Put(const byte* data, size_t count)
    {
        if (pendingSize + count > pending.size())
            FlushPending();
        if (count >= pending.size()) {
            deflater->Put(data, count);
            return;
        }
        std::memcpy(pending.data() + pendingSize, data, count);
        pendingSize += count;
    }

    void FlushPending()
    {
        if (pendingSize == 0)
            return;
        const size_t count = pendingSize;
        pendingSize = 0;
        deflater->Put(pending.data(), count);
    }
};

// Reading runs in three threads: one reads and deciphers (verifies) the
// cipher blocks, one inflates their plain bytes, and the reader takes the
// inflated bytes, each a little ahead of the next. Every failure travels in
// its place behind the bytes before it, so the reader meets it exactly where
// it would meet it reading the chain itself. Only the two workers touch the
// chain and the underlying archive until the reading ends; Stop releases and
// joins them.
struct cCryptoArchive::tReadChain {
    tReadChain(cArchive* archive, iCipher* cipher)
        : blocks(archive, cipher), bound(cipher->BindsPosition()),
          batchSize(static_cast<size_t>(cipher->GetPlainBlockSize())
                    * BlocksPerBatch(static_cast<size_t>(cipher->GetCipherBlockSize()))),
          plainSize(static_cast<size_t>(cipher->GetPlainBlockSize()))
    {
        auto owned = std::make_unique<cByteQueue>(kQueueChunkSize);
        queue = owned.get();
        inflater.Detach(owned.release());
    }

    ~tReadChain() { Stop(); }

    void Start()
    {
        decipherer = std::thread([this] { Decipher(); });
        inflating = std::thread([this] { Inflate(); });
    }

    void Stop()
    {
        pieces.Stop();
        plain.Stop();
        if (inflating.joinable())
            inflating.join();
        if (decipherer.joinable())
            decipherer.join();
    }

    // The first worker: the plain blocks, a batch at a time.
    void Decipher()
    {
        try {
            for (;;) {
                tPiece batch = plain.Spare(batchSize);
                bool ended = false;
                while (batch.size < batchSize && !batch.last && !ended) {
                    if (blocks.Next(batch.bytes.data() + batch.size, batch.last))
                        batch.size += plainSize;
                    else
                        ended = true;
                }
                ended = ended || batch.last;
                if (batch.size > 0 && !plain.Put(std::move(batch)))
                    return;
                if (ended)
                    break;
            }
            plain.End(nullptr);
        } catch (...) {
            plain.End(ChainFailure());
        }
    }

    // The second worker: the inflated bytes, flushed after every batch so
    // that they move on without waiting for the window to fill. For a cipher
    // that binds blocks, the compressed stream must end in the last block.
    void Inflate()
    {
        try {
            bool pumpedAny = false;
            tPiece batch;
            while (plain.Take(batch)) {
                pumpedAny = true;
                const bool last = batch.last;
                inflater.Put2(batch.bytes.data(), batch.size, 0, true);
                inflater.Flush(false);
                plain.GiveBack(std::move(batch));
                if (!HandOn())
                    return;
                if (queue->MessageEnded()) {
                    plain.Stop();
                    if (bound && !last)
                        throw eArchiveCrypto();
                    pieces.End(nullptr);
                    return;
                }
            }
            // An empty body holds no stream at all: its reader sees a short
            // read, not a truncated stream.
            if (pumpedAny)
                inflater.MessageEnd();
            if (HandOn())
                pieces.End(nullptr);
        } catch (...) {
            std::exception_ptr failure = ChainFailure();
            try {
                if (!HandOn())
                    return;
            } catch (...) {
            }
            pieces.End(failure);
        }
    }

    // Hands the inflated bytes waiting in the queue on; false when the
    // reader has stopped.
    bool HandOn()
    {
        if (queue->Size() == 0)
            return true;
        tPiece piece = pieces.Spare(queue->Size());
        piece.size = queue->Take(piece.bytes.data(), queue->Size());
        return pieces.Put(std::move(piece));
    }

    bool HasBytes() const { return currentPos < current.size; }

    // Makes current the next piece; false at the end of the body.
    bool NextPiece()
    {
        pieces.GiveBack(std::move(current));
        current = tPiece();
        currentPos = 0;
        return pieces.Take(current);
    }

    // Up to count bytes into dest (dropped when dest is null).
    size_t Take(void* dest, size_t count)
    {
        auto* out = static_cast<uint8_t*>(dest);
        size_t taken = 0;
        while (taken < count && (HasBytes() || NextPiece())) {
            size_t n = std::min(count - taken, current.size - currentPos);
            if (out)
                std::memcpy(out + taken, current.bytes.data() + currentPos, n);
            currentPos += n;
            taken += n;
        }
        return taken;
    }

    cCryptoSource blocks;
    const bool bound;
    const size_t batchSize;
    const size_t plainSize;
    CryptoPP::Inflator inflater;
    cByteQueue* queue = nullptr; // owned by the inflater
    cHandOver plain{kPlainAhead};
    cHandOver pieces{kPiecesAhead};
    tPiece current; // the reader's
    size_t currentPos = 0;
    std::thread decipherer;
    std::thread inflating;
};

cCryptoArchive::cCryptoArchive() = default;

cCryptoArchive::~cCryptoArchive() { Drop(); }

void cCryptoArchive::Drop()
{
    mWrite.reset();
    mRead.reset(); // releases and joins the reading threads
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
        mWrite->Put(static_cast<const byte*>(data), static_cast<size_t>(count));
    } catch (const CryptoPP::Exception& e) {
        RaiseCryptoLibError(e);
    }
    return count;
}

// After a failure the body cannot be trusted further: reading ends there.
void cCryptoArchive::EndReading()
{
    Drop();
    mState = STATE_FINISHED;
}

size_t cCryptoArchive::TakeRead(void* dest, size_t count)
{
    try {
        return mRead->Take(dest, count);
    } catch (...) {
        EndReading();
        throw;
    }
}

int cCryptoArchive::Read(void* dest, int count)
{
    if (mState == STATE_STARTED) {
        try {
            mRead = std::make_unique<tReadChain>(mUnderlying, mCipher);
        } catch (const CryptoPP::Exception& e) {
            RaiseCryptoLibError(e);
        }
        mRead->Start();
        mState = STATE_READING;
    } else if (mState != STATE_READING) {
        throw eArchiveInvalidOp();
    }
    if (count <= 0)
        return 0;
    return static_cast<int>(TakeRead(dest, static_cast<size_t>(count)));
}

bool cCryptoArchive::AtEnd()
{
    if (mState != STATE_READING)
        return true;
    if (mRead->HasBytes())
        return false;
    // Waits for the next piece; a failure on the way ends the reading.
    try {
        return !mRead->NextPiece();
    } catch (...) {
        EndReading();
        throw;
    }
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
            mWrite->FlushPending();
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
