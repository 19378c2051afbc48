// A small writer of registry hive files, cell by cell, laid out the way the
// system writes them: bins of 4096 bytes (larger for a larger cell), lh
// subkey indexes or an ri index over several of them, big data ("db") for
// long values, Latin-1 or UTF-16 names, one security cell per descriptor in
// one ring, class cells. Tests use it for layouts that hivex never writes and
// for damaged files (the offsets of the cells it wrote are kept).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kvtest {

struct cTestValue {
    std::u16string name{};
    uint32_t type = 0;
    std::vector<uint8_t> data{};
    bool utf16Name = false; // else stored as Latin-1
    bool bigData = false;   // split into 16344-byte segments behind a db cell
};

struct cTestKey {
    std::u16string name{};
    bool utf16Name = false;
    std::u16string keyClass{};
    int security = 0;        // index into cHiveWriter::descriptors
    uint64_t lastWrite = 0;  // FILETIME
    std::vector<cTestKey> subkeys{}; // in the order the index lists them
    std::vector<cTestValue> values{};
    size_t subkeysPerList = 0;       // > 0: an ri index over lh lists of this many
    int64_t maxSubkeyNameBytes = -1; // >= 0: stored instead of the true longest
};

class cHiveWriter {
public:
    std::vector<std::vector<uint8_t>> descriptors; // self-relative, at least one
    bool dirty = false;                             // sequence numbers differ
    uint32_t minorVersion = 5;
    std::u16string fileName = u"\\SystemRoot\\System32\\Config\\SOFTWARE";

    std::vector<uint8_t> Build(const cTestKey& root);

    // Absolute file offsets of the cells written by the last Build: keys by
    // their path below the root ("" for the root, "A\\B"), values by key path,
    // "|" and value name, security cells by descriptor index, a key's class
    // cell and subkey index by its path.
    std::map<std::u16string, size_t> keyCells;
    std::map<std::u16string, size_t> valueCells;
    std::map<std::u16string, size_t> classCells;
    std::map<std::u16string, size_t> indexCells;
    std::vector<size_t> securityCells;

private:
    size_t Allocate(size_t dataBytes);
    uint8_t* At(size_t cell) { return &mBytes[cell + 4]; }
    size_t WriteKey(const cTestKey& key, size_t parent, const std::u16string& path);
    size_t WriteValue(const cTestValue& value, const std::u16string& where);
    size_t WriteIndex(const std::vector<size_t>& cells, const std::vector<const cTestKey*>& keys);

    std::vector<uint8_t> mBytes;
    size_t mBinStart = 0;
    size_t mBinEnd = 0;
    std::vector<int> mSecurityUses;
};

// Little-endian stores, for tests that damage what the writer wrote.
void PutLe16(std::vector<uint8_t>& bytes, size_t at, uint16_t v);
void PutLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t v);
// Recomputes the base block's checksum after an edit of the header.
void FixHiveChecksum(std::vector<uint8_t>& bytes);

// Values of every type, 0 to 11 and one beyond, the default value (the
// empty name), names holding '+' and a backslash, and a long name with long
// data: what the tests' hives hold.
std::vector<cTestValue> ValuesOfEveryType();

// A string value's data as the registry stores it: UTF-16LE with the
// terminator.
std::vector<uint8_t> Utf16Bytes(const std::u16string& text);

} // namespace kvtest
