// A data file seen from outside: its header alone (type ID, file version,
// encoding), read without touching the body or needing a key.
#pragma once

#include "core/fileheader.h"
#include "platform/tchar.h"

#include <cstdint>

class cFileManip {
public:
    // Nothing is read yet.
    explicit cFileManip(const TSTRING& fileName);
    ~cFileManip();
    cFileManip(const cFileManip&) = delete;
    cFileManip& operator=(const cFileManip&) = delete;

    // Reads the header once; a successful read is not repeated, a failed
    // one is tried again by the next accessor. Raises, each with the path as
    // its message: eFileManipFileNotFound when the path does not exist or is
    // a directory, eFileManipFileRead when it cannot be opened,
    // eFileManipHeaderNotFound when the header cannot be read.
    void LoadHeader();

    // The header's fields, reading the header first when it has not been
    // read (the errors of LoadHeader). The encoding is reported as stored:
    // 1 compressed, 2 compressed and signed, anything else unchanged.
    int GetEncoding();
    const cFileHeaderID& GetHeaderID();
    int32_t GetFileVersion();
    bool HeaderLoaded() const { return mLoaded; }
    const TSTRING& GetFileName() const { return mFileName; }

private:
    bool mLoaded = false;
    TSTRING mFileName;
    cFileHeader mHeader;
};
