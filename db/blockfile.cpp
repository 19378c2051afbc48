/*
 * Keeps a fixed set of pages in memory as a cache over the numbered blocks of an archive. GetBlock
 * returns the page that holds a block, or reloads the page used longest ago; a returned pointer
 * therefore stays good only until a later GetBlock or CreateBlock reuses its page. Pages marked
 * dirty reach the archive when they are replaced, or through Flush and Close.
 */
#include "db/blockfile.h"
#include "core/archive.h"
#include "core/coreerrors.h"

#include <cstring>
#include <memory>

cBlockFile::cPage::cPage() : dirty(false), block(-1), stamp(0)
{
    std::memset(frontGuard, GUARD, sizeof frontGuard);
    std::memset(data, 0, sizeof data);
    std::memset(rearGuard, GUARD, sizeof rearGuard);
}

cBlockFile::~cBlockFile()
{
    try {
        Close();
    } catch (const eError&) {
        // A destructor cannot report; callers that care call Close.
    }
}

void cBlockFile::Open(cBidirArchive* archive, int pageCount)
{
    // Owned from the first line, so the archive is freed if anything below throws; mArchive takes
    // over only at the end.
    std::unique_ptr<cBidirArchive> owned(archive);
    Close();
    if (archive == nullptr || pageCount < 1)
        throw eInternal(u"blockfile", __LINE__);

    archive->Seek(0, cBidirArchive::BEGINNING);
    mPages.assign(static_cast<size_t>(pageCount), cPage());
    mWasEmpty = archive->GetLength() == 0;
    if (mWasEmpty) {
        static const uint8_t zeros[BLOCK_SIZE] = {};
        archive->WriteBytes(zeros, BLOCK_SIZE);
    }
    mPageCount = pageCount;
    // Whole blocks only: a length of 2.5 blocks counts as 2.
    mBlockCount = static_cast<int32_t>(archive->GetLength() / BLOCK_SIZE);
    mAccessCounter = 0;
    mArchive = owned.release();
}

void cBlockFile::OpenFile(const TCHAR* name, int pageCount, bool truncate)
{
    auto archive = std::make_unique<cFileArchive>();
    archive->OpenReadWrite(name ? name : u"", truncate ? uint32_t{cFileArchive::FA_OPEN_TRUNCATE} : 0u);
    Open(archive.release(), pageCount);
}

void cBlockFile::Close()
{
    if (mArchive == nullptr)
        return;
    std::unique_ptr<cBidirArchive> archive(mArchive);
    auto forget = [this] {
        mArchive = nullptr;
        mPages.clear();
        mPageCount = -1;
        mBlockCount = -1;
    };
    try {
        Flush();
        if (auto* file = dynamic_cast<cFileArchive*>(archive.get()))
            file->Close();
    } catch (...) {
        // Closed even when flushing fails; changes not yet written are lost with the pages.
        forget();
        throw;
    }
    forget();
}

void cBlockFile::Flush()
{
    for (cPage& page : mPages)
        if (page.block != -1 && page.dirty)
            WritePage(page);
}

void cBlockFile::WritePage(cPage& page)
{
    mArchive->Seek(static_cast<int64_t>(page.block) * BLOCK_SIZE, cBidirArchive::BEGINNING);
    mArchive->WriteBytes(page.data, BLOCK_SIZE);
    // Cleared only after the write, so a failed one can be tried again.
    page.dirty = false;
}

cBlockFile::cPage* cBlockFile::GetBlock(int n)
{
    if (mArchive == nullptr || n < 0 || n >= mBlockCount)
        throw eInternal(u"blockfile", __LINE__);

    // Once the counter wraps to 0, old stamps would look newer than new ones, so all restart at 0.
    if (++mAccessCounter == 0)
        for (cPage& page : mPages)
            page.stamp = 0;

    cPage* victim = &mPages[0];
    for (cPage& page : mPages) {
        if (page.block == n) {
            page.stamp = mAccessCounter;
            return &page;
        }
        // Stamps 5, 3 and 9 pick the second page; a page never used has stamp 0 and goes before
        // them.
        if (page.stamp < victim->stamp)
            victim = &page;
    }

    if (victim->block != -1 && victim->dirty)
        WritePage(*victim);

    // The page holds nothing until the read has succeeded.
    victim->block = -1;
    victim->dirty = false;
    mArchive->Seek(static_cast<int64_t>(n) * BLOCK_SIZE, cBidirArchive::BEGINNING);
    if (mArchive->ReadBytes(victim->data, BLOCK_SIZE) != BLOCK_SIZE)
        throw eArchiveEOF();
    victim->block = n;
    victim->stamp = mAccessCounter;
    return victim;
}

cBlockFile::cPage* cBlockFile::CreateBlock()
{
    if (mArchive == nullptr)
        throw eInternal(u"blockfile", __LINE__);
    static const uint8_t zeros[BLOCK_SIZE] = {};
    mArchive->Seek(static_cast<int64_t>(mBlockCount) * BLOCK_SIZE, cBidirArchive::BEGINNING);
    mArchive->WriteBytes(zeros, BLOCK_SIZE);
    // Raised only after the write succeeded, and before GetBlock, which refuses numbers from
    // mBlockCount up.
    ++mBlockCount;
    return GetBlock(mBlockCount - 1);
}
