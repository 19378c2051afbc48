// A seekable byte stream seen as fixed 4096-byte blocks, a few of them held in
// memory as pages.
//
// Block n is the 4096 bytes at offset n x 4096; the file holds length / 4096
// blocks (a shorter tail is ignored). A caller asks for a block, reads or
// changes the page's bytes in place and sets the page's dirty flag when it
// changed them; the block file writes dirty pages back when they are evicted,
// on Flush and on Close, and at no other time.
//
// Pages are chosen least recently used by an access counter: every GetBlock
// stamps the page it answers; the victim is the page with the smallest stamp,
// the first in page order among equal stamps (so empty pages go first).
#pragma once

#include "platform/tchar.h"

#include <cstdint>
#include <vector>

class cBidirArchive;

class cBlockFile {
public:
    static constexpr int BLOCK_SIZE = 4096;

    // One cached block. The guard bytes are written when the page list is
    // built and never looked at again.
    struct cPage {
        static constexpr uint8_t GUARD = 0xAB;
        static constexpr int GUARD_SIZE = 8;

        uint8_t frontGuard[GUARD_SIZE];
        uint8_t data[BLOCK_SIZE];
        uint8_t rearGuard[GUARD_SIZE];
        bool dirty;
        int32_t block;  // the block held, -1 for none
        uint32_t stamp; // the access counter at the page's last use

        cPage();
        void SetDirty() { dirty = true; }
    };

    cBlockFile() = default;
    // Closes the file (writing dirty pages back; a failure there is lost).
    ~cBlockFile();
    cBlockFile(const cBlockFile&) = delete;
    cBlockFile& operator=(const cBlockFile&) = delete;

    // Takes ownership of the archive (also when Open fails), seeks it to 0 and
    // builds pageCount empty pages. An empty archive gets one zero block, so a
    // new file always has block 0. A file already open is closed first.
    void Open(cBidirArchive* archive, int pageCount);
    // A cFileArchive on the name, opened for reading and writing (the file
    // emptied or created when truncate is set; else it must exist), then Open.
    void OpenFile(const TCHAR* name, int pageCount, bool truncate);
    // Flush, then the archive is destroyed. Nothing happens when closed. The
    // archive goes even when the flush fails; the failure passes on.
    void Close();
    // Writes every dirty page back, in page order. A page whose write fails
    // stays dirty and the error passes on.
    void Flush();

    // The page of block n (0 <= n < GetNumBlocks(), else eInternal), read in
    // when not cached. Valid until the next GetBlock or CreateBlock. Archive
    // errors pass on; a block that reads short raises eArchiveEOF.
    cPage* GetBlock(int n);
    // Appends a zero block to the file at once and answers its page.
    cPage* CreateBlock();

    int GetNumBlocks() const { return mBlockCount; }
    int GetNumPages() const { return mPageCount; }
    bool IsOpen() const { return mArchive != nullptr; }
    // Whether the archive was empty when it was opened.
    bool WasEmpty() const { return mWasEmpty; }
    uint32_t GetAccessCounter() const { return mAccessCounter; }
    // The pages in page order (for inspection).
    const std::vector<cPage>& GetPages() const { return mPages; }

private:
    void WritePage(cPage& page);

    int32_t mPageCount = -1;
    int32_t mBlockCount = -1;
    uint32_t mAccessCounter = 0;
    cBidirArchive* mArchive = nullptr; // owned while open
    std::vector<cPage> mPages;
    bool mWasEmpty = false;
};
