// The database file in memory: one header that says where, when and from
// what the database was made, and per genre the genre's header, the rules
// its database was built from and the hierarchical database of the
// recorded objects. While the program works on it, each genre's database
// lives in a locked temporary file of its own ("kvtempXXXXXX" in the
// temporary directory, created exclusively with mode 0600 and unlinked at
// once); writing copies the byte image of each temporary file into the
// stream, reading copies each image back out into a new temporary file.
//
// Stored record (serial version 1):
//   the cFCODbHeader, in place
//   int32 number of genres, then per genre:
//     int32 genre id; the cFCODbGenreHeader, in place; the rule list
//     (cFCOSpecList), in place; int32 image length; that many bytes of the
//     genre's database file.
// Reading refuses a stored version above 1 (eSerializerVersionMismatch
// "Database Read"), a genre the genre switcher does not know
// (eSerializerInputStreamFmt "Encountered unknown genre.  Can not read
// database on this platform." naming the file) and a negative length
// (eSerializerInputStreamFmt), and raises eArchiveEOF for an image shorter
// than its length. Writing an image longer than 0x7FFFFFFF bytes raises
// eFCODbFileTooBig. Errors of the nested records pass on unchanged.
#pragma once

#include "app/headerinfo.h"

#include "core/serializable.h"
#include "fco/fcospeclist.h"

#include <cstdint>
#include <memory>
#include <vector>

class cBidirArchive;
class cDbFileGenreIter;
class cFileHeaderID;
class cHierDatabase;

class cFCODatabaseFile : public iTypedSerializable {
    KV_DECLARE_TYPEDSERIALIZABLE(cFCODatabaseFile)
public:
    cFCODatabaseFile();
    // Deletes every genre entry: its rules, its header and its database,
    // whose temporary file goes with it.
    ~cFCODatabaseFile() override;
    cFCODatabaseFile(const cFCODatabaseFile&) = delete;
    cFCODatabaseFile& operator=(const cFCODatabaseFile&) = delete;

    cFCODbHeader& GetHeader() { return mHeader; }
    const cFCODbHeader& GetHeader() const { return mHeader; }

    // Appends an entry for the genre unless one exists (then nothing
    // happens and the iterator does not move): its header gets a new
    // displayer from the genre's factory and its database a new locked
    // temporary file (5 cached pages). The iterator, when given, is placed
    // on the new entry. An unregistered genre raises eInternal; a temporary
    // file that cannot be made raises eArchiveOpen.
    void AddGenre(int32_t genre, cDbFileGenreIter* iter = nullptr);

    // The name given to read errors.
    void SetFileName(const TSTRING& name) { mFileName = name; }
    const TSTRING& GetFileName() const { return mFileName; }

    // The data-file type ID "cFCODatabaseFile".
    static const cFileHeaderID& GetFileHeaderID();

    // Appends the stored genres to those present (see above).
    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;

private:
    friend class cDbFileGenreIter;
    struct tEntry;

    cFCODbHeader mHeader;
    std::vector<std::unique_ptr<tEntry>> mEntries;
    TSTRING mFileName;
};

// A position among a database file's genre entries. Adding an entry
// invalidates it.
class cDbFileGenreIter {
public:
    explicit cDbFileGenreIter(cFCODatabaseFile& dbFile);

    void SeekBegin() { mIndex = 0; }
    void Next() { ++mIndex; }
    bool Done() const { return mIndex >= mFile->mEntries.size(); }
    // From the first entry, stops on the first of the genre and answers
    // true; false (done) when there is none.
    bool SeekToGenre(int32_t genre);
    // Deletes the current entry with everything it owns; the iterator then
    // stands on the entry that followed.
    void Remove();

    // The current entry's parts (the iterator must not be done).
    int32_t GetGenre() const;
    cHierDatabase& GetDb() const;
    cFCOSpecList& GetSpecList() const;
    cFCODbGenreHeader& GetGenreHeader() const;

private:
    friend class cFCODatabaseFile;
    cFCODatabaseFile::tEntry& Current() const;

    cFCODatabaseFile* mFile;
    size_t mIndex = 0;
};
