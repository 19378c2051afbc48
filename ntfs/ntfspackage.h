// The NTFS genre's package: its string table, factory, genre record (id
// 0x10001, "NTFS", "Windows NT File System", the default genre) and error
// texts. GetInstance creates it on first use and registers the genre.
#pragma once

#include "core/error.h"
#include "core/stringtable.h"

#include <memory>

class cGenreInfo;
class cNTFSFactory;

KV_DECLARE_ERROR(eNTFSPropCalc, eError)
KV_DECLARE_ERROR(eNTFSPropCalcSecnamePriv, eNTFSPropCalc)
KV_DECLARE_ERROR(eNTFSPropCalcBackupPriv, eNTFSPropCalc)

// Ids of the NTFS string table.
enum : int {
    STR_NTFS_GENRE = 0,          // "NTFS"
    STR_NTFS_POLICY_FIRST = 1,   // 1 to 28: the policy names of the properties
    STR_NTFS_POLICY_LAST = 28,
    STR_NTFS_DISPLAY_FIRST = 29, // 29 to 57: the display names
    STR_NTFS_DISPLAY_LAST = 57,
    STR_NTFS_TYPE_FILE = 58,     // "File"
    STR_NTFS_TYPE_DIR = 59,      // "Directory"
    STR_NTFS_TYPE_INVALID = 60,  // "Invalid"
    STR_NTFS_VAR_READONLY = 61,  // "ReadOnly"
    STR_NTFS_VAR_DYNAMIC = 62,   // "Dynamic"
    STR_NTFS_VAR_IGNOREALL = 63, // "IgnoreAll"
    STR_NTFS_VAR_IGNORENONE = 64, // "IgnoreNone"
    STR_NTFS_MASK_IGNOREALL = 65,
    STR_NTFS_MASK_IGNORENONE = 66,
    STR_NTFS_MASK_READONLY = 67,
    STR_NTFS_MASK_DYNAMIC = 68,
    STR_NTFS_DRIVE_FORM = 69,    // "A name takes drive form here: "
    STR_NTFS_NO_DRIVE_FORM = 70, // "A name takes drive form here, and no drive of KORVANE_DRIVES holds "
};

class cNTFSPackage : public tPackage<cNTFSPackage> {
    friend class tPackage<cNTFSPackage>;

public:
    void LoadStrings();
    cNTFSFactory& GetFactory() { return *mFactory; }
    ~cNTFSPackage();

private:
    // The factory and genre record, the object model's package, the genre's
    // registration as the default, then the error texts.
    cNTFSPackage();

    std::unique_ptr<cNTFSFactory> mFactory;
    std::unique_ptr<cGenreInfo> mGenre;
};

inline TSTRING NTFSString(int id) { return cNTFSPackage::GetInstance().GetString(id); }

// Registers the genre's serialisable types with the serializer: the object
// (NTFSObject), shared, and the displayer (NTFSPropDisplayer), plain. The
// access-control entry its lists hold is the object model's
// (RegisterFCOTypes). Later calls do nothing.
void RegisterNTFSTypes();
