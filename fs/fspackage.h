// The file-system genre's package: its string table, its factory and its
// genre record (id 0x20001, "FS", "Unix File System").
//
// The genre is registered with the switcher when the package is first asked
// for, without the default flag. It is not native to Windows NT
// (cGenreSwitcher::IsGenreAppropriate answers false), so the programs pass
// over policy sections that name it; its classes work all the same.
#pragma once

#include "core/stringtable.h"
#include "fco/genreswitcher.h"
#include "platform/tchar.h"

#include <memory>

class cFSFactory;

// Ids of the FS string table.
enum : int {
    // Object types, by type value (0 to 7).
    STR_FS_INVALID = 0,
    STR_FS_REGULAR_FILE = 1,
    STR_FS_DIRECTORY = 2,
    STR_FS_BLOCK_DEVICE = 3,
    STR_FS_CHAR_DEVICE = 4,
    STR_FS_SYMLINK = 5,
    STR_FS_FIFO = 6,
    STR_FS_SOCKET = 7,
    // Display names of the properties.
    STR_FS_PROP_DEV = 8,
    STR_FS_PROP_RDEV = 9,
    STR_FS_PROP_INODE = 10,
    STR_FS_PROP_MODE = 11,
    STR_FS_PROP_NLINK = 12,
    STR_FS_PROP_UID = 13,
    STR_FS_PROP_GID = 14,
    STR_FS_PROP_SIZE = 15,
    STR_FS_PROP_ATIME = 16,
    STR_FS_PROP_MTIME = 17,
    STR_FS_PROP_CTIME = 18,
    STR_FS_PROP_BLOCK_SIZE = 19,
    STR_FS_PROP_BLOCKS = 20,
    STR_FS_PROP_CRC32 = 21,
    STR_FS_PROP_MD5 = 22,
    STR_FS_PROP_OBJECT_TYPE = 23,
    STR_FS_PROP_GROWING_FILE = 24,
    STR_FS_PROP_SHA = 25,
    STR_FS_PROP_HAVAL = 26,
    STR_FS_PROP_ACL = 27,
    // Long property names of the policy language, 28 to 46.
    STR_FS_LONG_NAME_FIRST = 28,
    STR_FS_LONG_NAME_LAST = 46,
    // The predefined policy variables: names 47 to 52, values 53 to 58.
    STR_FS_VAR_READONLY = 47,
    STR_FS_VAR_DYNAMIC = 48,
    STR_FS_VAR_GROWING = 49,
    STR_FS_VAR_IGNOREALL = 50,
    STR_FS_VAR_IGNORENONE = 51,
    STR_FS_VAR_DEVICE = 52,
    STR_FS_VAL_READONLY = 53,
    STR_FS_VAL_DYNAMIC = 54,
    STR_FS_VAL_GROWING = 55,
    STR_FS_VAL_IGNOREALL = 56,
    STR_FS_VAL_IGNORENONE = 57,
    STR_FS_VAL_DEVICE = 58,
    // The iterator's note on an object of another file system (one %s).
    STR_FS_DIFFERENT_FILESYSTEM = 59,
};

class cFSPackage : public tPackage<cFSPackage> {
    friend class tPackage<cFSPackage>;

public:
    ~cFSPackage();
    void LoadStrings();

    cFSFactory& GetFactory() { return *mFactory; }
    const cGenreInfo& GetGenreInfo() const { return *mGenre; }

private:
    // Creates the object model's package first; then the genre record and
    // the factory, registers the genre and the error texts.
    cFSPackage();

    // Destroyed in reverse order: the factory, then the genre record.
    std::unique_ptr<cGenreInfo> mGenre;
    std::unique_ptr<cFSFactory> mFactory;
};

// Registers the genre's serialisable types with the serializer: the object
// (FSObject), shared; the property set (cFSPropSet) and the displayer
// (FSPropDisplayer), plain. Later calls do nothing.
void RegisterFSTypes();

// A copy of the FS string (empty for an id without one).
TSTRING FSString(int id);
