// Inside the layer: registry hive files.
//
// A hive file is a 4096-byte base block followed by bins ("hbin", multiples
// of 4096 bytes) of cells; a cell is a signed 32-bit size (negative while in
// use, the size field included, a multiple of 8) and its data. All integers
// are little-endian. Offsets stored in cells count from the first bin (file
// offset 0x1000); the node and value handles of hivex, and the offsets this
// header deals in, are absolute file offsets of the cells (their size field).
//   key cell "nk": flags (0x20: the name is Latin-1, else UTF-16), last write
//     (FILETIME) at 4, subkey and value counts and lists, the security cell
//     at 0x2C, the class cell at 0x30, the longest subkey name, subkey class
//     and value name in bytes (0x34, 0x38, 0x3C; of 0x34 only the low 16
//     bits) and the longest value data at 0x40, the name's and the class's
//     byte lengths at 0x48 and 0x4A, the name at 0x4C;
//   value cell "vk": name length, data length (bit 31: the data sits in the
//     offset field), data offset, type, flags (1: the name is Latin-1), name;
//   security cell "sk": the previous and next security cell (all of them
//     form one ring), a reference count, the descriptor's length and the
//     self-relative descriptor.
// hivex walks the subkey indexes (lf, lh, li, ri) and value lists and reads
// value data (big data "db" cells included); everything else this layer reads
// itself, checking every offset and length against the file first.
#pragma once

#include "platform/uniquefd.h"
#include "platform/win32base.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

using tHiveCell = size_t; // absolute file offset of a cell

// The fields of a key cell.
struct cHiveKeyCell {
    WORD flags = 0;
    FILETIME lastWrite{0, 0};
    tHiveCell securityCell = 0; // 0: none
    tHiveCell classCell = 0;    // 0: none
    WORD classBytes = 0;
    DWORD maxSubkeyNameBytes = 0;
    DWORD maxClassBytes = 0;
    DWORD maxValueNameBytes = 0;
    DWORD maxValueData = 0;
};

// Where a hive's content came from: the file's identity when it was read.
struct cHiveFileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    bool operator==(const cHiveFileStamp&) const = default;
};

// The system's upper-case form of one unit, the rule by which key and value
// names compare (the same in every locale).
TCHAR RegistryUpcase(TCHAR unit);
bool RegistryNamesEqual(TSTRINGVIEW a, TSTRINGVIEW b);

// One hive's content as read at one moment: never changes once loaded.
// Every call answers ERROR_SUCCESS or the error (ERROR_REGISTRY_CORRUPT for
// anything damaged, ERROR_FILE_NOT_FOUND for a name not there). Safe to use
// from several threads.
class cHive {
public:
    ~cHive();
    cHive(const cHive&) = delete;
    cHive& operator=(const cHive&) = delete;

    // Reads and checks the file: ERROR_FILE_NOT_FOUND when it does not exist,
    // ERROR_ACCESS_DENIED when it cannot be read, ERROR_REGISTRY_CORRUPT when
    // it is not a sound hive.
    static std::shared_ptr<cHive> Load(const std::string& path, DWORD& error);
    // The hive whose bytes are given (just written to path, stamped).
    static std::shared_ptr<cHive> FromBytes(const std::vector<BYTE>& bytes, const std::string& path,
                                            const cHiveFileStamp& stamp, DWORD& error);

    const std::string& Path() const { return mPath; }
    const cHiveFileStamp& Stamp() const { return mStamp; }
    // The header's two sequence numbers differ: the hive was not closed
    // cleanly and its log files hold changes not in the file.
    bool Dirty() const { return mDirty; }
    // The base block carries this layer's mark: a hive it created.
    bool Ours() const { return mOurs; }

    tHiveCell Root() const { return mRoot; }
    DWORD Key(tHiveCell key, cHiveKeyCell& cell) const;
    DWORD KeyName(tHiveCell key, TSTRING& name) const;
    DWORD KeyClass(tHiveCell key, TSTRING& keyClass) const;
    // The key's descriptor, checked; points into the hive.
    DWORD KeySecurity(tHiveCell key, const BYTE*& descriptor, DWORD& length) const;

    // The key's subkeys and values, in the hive's order; the lists live as
    // long as the hive.
    DWORD Subkeys(tHiveCell key, const std::vector<tHiveCell>*& subkeys) const;
    DWORD Values(tHiveCell key, const std::vector<tHiveCell>*& values) const;
    DWORD FindSubkey(tHiveCell key, TSTRINGVIEW name, tHiveCell& subkey) const;
    DWORD FindValue(tHiveCell key, TSTRINGVIEW name, tHiveCell& value) const;

    DWORD ValueName(tHiveCell value, TSTRING& name) const;
    DWORD ValueType(tHiveCell value, DWORD& type, DWORD& length) const;
    DWORD ValueData(tHiveCell value, DWORD& type, std::vector<BYTE>& data) const;

    // For a change of this hive: a writable copy of its content through
    // hivex (the handle is a hive_h*), closed with hivex_close.
    void* OpenForChange(DWORD& error) const;

private:
    cHive() = default;
    // A hive of `size` bytes in memory that fill writes (false: it failed,
    // errno says why), then checked.
    static std::shared_ptr<cHive> Make(const std::string& path, const cHiveFileStamp& stamp, size_t size,
                                       const std::function<bool(BYTE*)>& fill, DWORD& error);
    DWORD Open(DWORD& error);
    // The data of the cell at the absolute offset (without its size field);
    // false when it does not lie wholly within the bins or is not in use.
    bool Cell(tHiveCell cell, const BYTE*& data, size_t& length) const;
    bool CellAt(DWORD stored, tHiveCell& cell) const;

    // A key's subkeys or values, read once, with their upper-case names
    // indexed at the first lookup.
    struct cList {
        bool read = false;
        DWORD error = ERROR_SUCCESS;
        std::vector<tHiveCell> cells;
        bool indexed = false;
        std::unordered_map<TSTRING, tHiveCell> index;
    };
    struct cKeyLists {
        cList subkeys;
        cList values;
    };
    // The list, read when it was not; called with mLock held.
    DWORD ReadList(tHiveCell key, bool values, cList*& list) const;
    DWORD List(tHiveCell key, bool values, const std::vector<tHiveCell>*& cells) const;
    DWORD Find(tHiveCell key, bool values, TSTRINGVIEW name, tHiveCell& cell) const;

    std::string mPath;
    cHiveFileStamp mStamp;
    cUniqueFd mMemFd; // the content, sealed in memory
    const BYTE* mImage = nullptr;
    size_t mSize = 0;
    size_t mBinsEnd = 0;   // end of the last bin
    tHiveCell mRoot = 0;
    bool mDirty = false;
    bool mOurs = false;
    void* mHivex = nullptr; // hive_h*, reading the same memory
    mutable std::mutex mLock;
    mutable std::unordered_map<tHiveCell, cKeyLists> mLists;
};

// What the layer sets in a committed hive that hivex does not write.
struct cHiveKeyPatch {
    tHiveCell key = 0;
    bool touch = false;          // set the last-write time
    bool setClass = false;
    TSTRING keyClass;
    std::vector<BYTE> descriptor; // empty: keep the key's security cell
    tHiveCell parent = 0;         // for a class: whose longest class grows
};

// Writes the hive's new content: the changed hivex handle is committed to a
// 0600 temporary file beside the hive, the patches are applied (times, class
// cells, security cells, shared where a descriptor is already in the hive),
// the file is synced and renamed over the hive, and the directory synced.
// The hive file is never left half written. The new content is loaded into
// result.
DWORD CommitHive(void* hivex, const std::string& path, const std::vector<cHiveKeyPatch>& patches,
                 std::shared_ptr<cHive>& result);

// Creates an empty hive file (a base block and one bin with the root key,
// named rootName, and its security cell holding descriptor) at path, with
// this layer's mark; fails with ERROR_FILE_EXISTS when the name is taken.
DWORD CreateEmptyHive(const std::string& path, TSTRINGVIEW rootName, const std::vector<BYTE>& descriptor);
