/*
 * Builds a registry hive image in memory from a tree of test keys and values. Build lays out a
 * base block, then calls WriteKey on the root, which recurses through the subkeys and has
 * WriteValue and WriteIndex add the value and list records. Space comes from Allocate, which
 * appends to one growing byte vector, so records are held as offsets and not as pointers. The
 * security descriptors follow the keys, and the base block with its checksum is filled in last.
 * The cell maps filled on the way give the absolute position of each record's size field; its
 * payload starts 4 bytes later.
 */
#include "tests/support/hivewriter.h"
#include "platform/lebytes.h"

#include <algorithm>
#include <stdexcept>

namespace kvtest {

namespace {

constexpr size_t kBlock = 0x1000;
constexpr size_t kSegment = 16344;
constexpr uint32_t kNone = 0xFFFFFFFF;

// Offsets stored inside the hive count from the end of the base block, so a cell at 0x1020 in the
// vector is stored as 0x20. Passing anything below kBlock would wrap around.
uint32_t Rel(size_t cell) { return static_cast<uint32_t>(cell - kBlock); }

// Folds only a to z; other characters go into the hash unchanged.
uint16_t Upcase(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<uint16_t>(c - 32) : c; }

// The lh list's hash of a name.
uint32_t NameHash(const std::u16string& name)
{
    uint32_t h = 0;
    // For "ab" this gives 65 * 37 + 66 = 2471, the same as for "AB". Longer names wrap modulo
    // 2^32.
    for (char16_t c : name)
        h = h * 37 + Upcase(c);
    return h;
}

size_t NameBytes(const std::u16string& name, bool utf16) { return utf16 ? 2 * name.size() : name.size(); }

void PutName(uint8_t* p, const std::u16string& name, bool utf16)
{
    // Without utf16 only the low byte of each character is kept, so a name with characters above
    // 0xFF needs the utf16 form. No terminator is written; the length is stored in the record.
    for (size_t i = 0; i < name.size(); ++i) {
        if (utf16)
            le::Put16(p + 2 * i, name[i]);
        else
            p[i] = static_cast<uint8_t>(name[i]);
    }
}

} // namespace

// The at() call checks the field's last byte, so a field that runs past the end throws
// std::out_of_range before anything is written.
void PutLe16(std::vector<uint8_t>& bytes, size_t at, uint16_t v)
{
    le::Put16(&bytes.at(at + 1) - 1, v);
}

void PutLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    le::Put32(&bytes.at(at + 3) - 3, v);
}

// XORs the 127 little-endian words before 0x1FC and stores the result there. The vector must hold
// at least 0x200 bytes, and the function has to run again after any change to those words.
void FixHiveChecksum(std::vector<uint8_t>& bytes)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < 0x1FC; i += 4)
        sum ^= le::Get32(&bytes[i]);
    // The results 0xFFFFFFFF and 0 are not used as checksums: they become 0xFFFFFFFE and 1.
    if (sum == 0xFFFFFFFF)
        sum = 0xFFFFFFFE;
    if (sum == 0)
        sum = 1;
    PutLe32(bytes, 0x1FC, sum);
}

// The result includes a two-byte terminator: "hello" gives 12 bytes, an empty text 2.
std::vector<uint8_t> Utf16Bytes(const std::u16string& text)
{
    std::vector<uint8_t> bytes;
    bytes.resize(2 * text.size());
    for (size_t i = 0; i < text.size(); ++i)
        le::Put16(&bytes[2 * i], text[i]);
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

std::vector<cTestValue> ValuesOfEveryType()
{
    // The rows cover types 0 to 11 and one number outside that range, the empty name, and data on
    // both sides of the 4-byte limit below which WriteValue can store it inline.
    const struct {
        std::u16string name;
        uint32_t type;
        std::vector<uint8_t> data;
    } rows[] = {
        {u"", 1, Utf16Bytes(u"default")},
        {u"None", 0, {}},
        {u"Text", 1, Utf16Bytes(u"hello")},
        {u"Path", 2, Utf16Bytes(u"%SystemRoot%")},
        {u"Blob", 3, {0, 1, 2, 0xFF}},
        {u"Count", 4, {7, 0, 0, 0}},
        {u"Big endian", 5, {0, 0, 0, 7}},
        {u"Link", 6, Utf16Bytes(u"\\Registry\\Machine")},
        {u"List", 7, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
        {u"Resources", 8, std::vector<uint8_t>(40, 0x5A)},
        {u"Full resource", 9, std::vector<uint8_t>(9, 1)},
        {u"Requirements", 10, std::vector<uint8_t>(6, 2)},
        {u"Quad", 11, {1, 2, 3, 4, 5, 6, 7, 8}},
        {u"Odd type", 0x12345678, {1, 2, 3}},
        {u"A+B", 1, Utf16Bytes(u"plus")},
        {u"dir\\file", 1, Utf16Bytes(u"backslash")},
        {std::u16string(1000, u'v'), 3, std::vector<uint8_t>(5000, 0x33)},
    };
    std::vector<cTestValue> values;
    for (const auto& row : rows)
        values.push_back(cTestValue{.name = row.name, .type = row.type, .data = row.data});
    return values;
}

size_t cHiveWriter::Allocate(size_t dataBytes)
{
    // The span counts the 4-byte size field and is rounded up to 8: 12 data bytes take 16, 13 take
    // 24.
    size_t span = (dataBytes + 4 + 7) & ~size_t(7);
    if (mBinEnd - std::min(mBinEnd, mBinStart) < span || mBinStart == 0) {
        // Close the bin with a free cell and open one that fits.
        if (mBinStart && mBinEnd > mBinStart)
            PutLe32(mBytes, mBinStart, static_cast<uint32_t>(mBinEnd - mBinStart));
        size_t bin = mBytes.size();
        // A bin is a 0x20-byte header plus cells, in whole blocks. For 5000 data bytes the span is
        // 5008, so the bin takes 0x2000 bytes.
        size_t size = (0x20 + span + kBlock - 1) / kBlock * kBlock;
        // This may move the buffer, so a pointer into mBytes taken before an Allocate call must
        // not be used after it.
        mBytes.resize(bin + size, 0);
        mBytes[bin] = 'h', mBytes[bin + 1] = 'b', mBytes[bin + 2] = 'i', mBytes[bin + 3] = 'n';
        PutLe32(mBytes, bin + 4, Rel(bin));
        PutLe32(mBytes, bin + 8, static_cast<uint32_t>(size));
        mBinStart = bin + 0x20;
        mBinEnd = bin + size;
    }
    size_t cell = mBinStart;
    // A negative size marks a cell in use; the free remainder of a bin gets a positive one.
    PutLe32(mBytes, cell, static_cast<uint32_t>(-static_cast<int32_t>(span)));
    mBinStart += span;
    return cell;
}

size_t cHiveWriter::WriteValue(const cTestValue& value, const std::u16string& where)
{
    size_t dataOffset = kNone;
    uint32_t length = static_cast<uint32_t>(value.data.size());
    uint32_t stored = length;
    // The caller's flag, not the length, selects segmented storage. 40000 bytes become segments of
    // 16344, 16344 and 7312, reached through a list cell and a db record.
    if (value.bigData) {
        std::vector<size_t> segments;
        for (size_t at = 0; at < value.data.size(); at += kSegment) {
            size_t n = std::min(kSegment, value.data.size() - at);
            size_t cell = Allocate(n);
            std::copy(value.data.begin() + static_cast<ptrdiff_t>(at),
                      value.data.begin() + static_cast<ptrdiff_t>(at + n), At(cell));
            segments.push_back(cell);
        }
        size_t list = Allocate(4 * segments.size());
        for (size_t i = 0; i < segments.size(); ++i)
            PutLe32(mBytes, list + 4 + 4 * i, Rel(segments[i]));
        size_t db = Allocate(12);
        At(db)[0] = 'd', At(db)[1] = 'b';
        PutLe16(mBytes, db + 6, static_cast<uint16_t>(segments.size()));
        PutLe32(mBytes, db + 8, Rel(list));
        dataOffset = Rel(db);
    } else if (length <= 4) {
        // Up to 4 bytes sit in the offset field itself, and the top bit of the length says so. The
        // data {1, 2, 3} gives length 0x80000003 and offset field 0x00030201.
        stored = length | 0x80000000;
        uint32_t inlineData = 0;
        for (size_t i = 0; i < length; ++i)
            inlineData |= static_cast<uint32_t>(value.data[i]) << (8 * i);
        dataOffset = inlineData;
    } else {
        size_t cell = Allocate(length);
        std::copy(value.data.begin(), value.data.end(), At(cell));
        dataOffset = Rel(cell);
    }
    size_t nameBytes = NameBytes(value.name, value.utf16Name);
    size_t vk = Allocate(0x14 + nameBytes);
    uint8_t* p = At(vk);
    p[0] = 'v', p[1] = 'k';
    PutLe16(mBytes, vk + 4 + 2, static_cast<uint16_t>(nameBytes));
    PutLe32(mBytes, vk + 4 + 4, stored);
    PutLe32(mBytes, vk + 4 + 8, static_cast<uint32_t>(dataOffset));
    PutLe32(mBytes, vk + 4 + 0x0C, value.type);
    // The flag is 1 when the name is stored with one byte per character.
    PutLe16(mBytes, vk + 4 + 0x10, value.utf16Name ? 0 : 1);
    PutName(At(vk) + 0x14, value.name, value.utf16Name);
    valueCells[where + u"|" + value.name] = vk;
    return vk;
}

// Writes one lh list. Both vectors must run in parallel, since entry i pairs the offset of
// cells[i] with the hash of keys[i]. The given order is kept; nothing is sorted here.
size_t cHiveWriter::WriteIndex(const std::vector<size_t>& cells, const std::vector<const cTestKey*>& keys)
{
    size_t lh = Allocate(4 + 8 * cells.size());
    At(lh)[0] = 'l', At(lh)[1] = 'h';
    PutLe16(mBytes, lh + 6, static_cast<uint16_t>(cells.size()));
    for (size_t i = 0; i < cells.size(); ++i) {
        PutLe32(mBytes, lh + 8 + 8 * i, Rel(cells[i]));
        PutLe32(mBytes, lh + 12 + 8 * i, NameHash(keys[i]->name));
    }
    return lh;
}

size_t cHiveWriter::WriteKey(const cTestKey& key, size_t parent, const std::u16string& path)
{
    size_t nameBytes = NameBytes(key.name, key.utf16Name);
    // The key's cell is reserved before its children are written because they store its offset as
    // their parent. Its fields are filled at the end, when the counts and list offsets are known.
    size_t nk = Allocate(0x4C + nameBytes);
    keyCells[path] = nk;
    std::u16string prefix = path.empty() ? path : path + u"\\";

    std::vector<size_t> children;
    std::vector<const cTestKey*> childKeys;
    size_t maxName = 0, maxClass = 0, maxValueName = 0, maxData = 0;
    for (const cTestKey& sub : key.subkeys) {
        children.push_back(WriteKey(sub, nk, prefix + sub.name));
        childKeys.push_back(&sub);
        // Name lengths are counted as UTF-16, two bytes per character, even when the name is
        // stored with one.
        maxName = std::max(maxName, 2 * sub.name.size());
        maxClass = std::max(maxClass, 2 * sub.keyClass.size());
    }
    uint32_t index = kNone;
    if (!children.empty()) {
        // Five subkeys with a limit of 2 give lists of 2, 2 and 1 under an ri record. A limit of
        // 0, or one not exceeded, gives a single lh list.
        if (key.subkeysPerList && children.size() > key.subkeysPerList) {
            std::vector<size_t> lists;
            for (size_t at = 0; at < children.size(); at += key.subkeysPerList) {
                size_t n = std::min(key.subkeysPerList, children.size() - at);
                lists.push_back(WriteIndex(
                    std::vector<size_t>(children.begin() + static_cast<ptrdiff_t>(at),
                                        children.begin() + static_cast<ptrdiff_t>(at + n)),
                    std::vector<const cTestKey*>(childKeys.begin() + static_cast<ptrdiff_t>(at),
                                                 childKeys.begin() + static_cast<ptrdiff_t>(at + n))));
            }
            size_t ri = Allocate(4 + 4 * lists.size());
            At(ri)[0] = 'r', At(ri)[1] = 'i';
            PutLe16(mBytes, ri + 6, static_cast<uint16_t>(lists.size()));
            for (size_t i = 0; i < lists.size(); ++i)
                PutLe32(mBytes, ri + 8 + 4 * i, Rel(lists[i]));
            index = Rel(ri);
            indexCells[path] = ri;
        } else {
            size_t lh = WriteIndex(children, childKeys);
            index = Rel(lh);
            indexCells[path] = lh;
        }
    }
    std::vector<size_t> values;
    for (const cTestValue& v : key.values) {
        values.push_back(WriteValue(v, path));
        maxValueName = std::max(maxValueName, 2 * v.name.size());
        maxData = std::max(maxData, v.data.size());
    }
    uint32_t valueList = kNone;
    if (!values.empty()) {
        size_t list = Allocate(4 * values.size());
        for (size_t i = 0; i < values.size(); ++i)
            PutLe32(mBytes, list + 4 + 4 * i, Rel(values[i]));
        valueList = Rel(list);
    }
    uint32_t classCell = kNone;
    if (!key.keyClass.empty()) {
        size_t cell = Allocate(2 * key.keyClass.size());
        PutName(At(cell), key.keyClass, true);
        classCell = Rel(cell);
        classCells[path] = cell;
    }
    if (key.security < 0 || static_cast<size_t>(key.security) >= descriptors.size())
        throw std::invalid_argument("cHiveWriter: no such descriptor");
    // The count ends up in the sk record as its number of users.
    ++mSecurityUses[static_cast<size_t>(key.security)];

    size_t at = nk + 4;
    mBytes[at] = 'n', mBytes[at + 1] = 'k';
    uint16_t flags = key.utf16Name ? 0 : 0x20;
    if (path.empty())
        flags |= 0x0C;
    PutLe16(mBytes, at + 2, flags);
    PutLe32(mBytes, at + 4, static_cast<uint32_t>(key.lastWrite));
    PutLe32(mBytes, at + 8, static_cast<uint32_t>(key.lastWrite >> 32));
    // Only the root passes 0 as parent; no cell can lie there, as the base block takes up the
    // first 0x1000 bytes.
    PutLe32(mBytes, at + 0x10, parent ? Rel(parent) : kNone);
    PutLe32(mBytes, at + 0x14, static_cast<uint32_t>(children.size()));
    PutLe32(mBytes, at + 0x1C, index);
    PutLe32(mBytes, at + 0x20, kNone);
    PutLe32(mBytes, at + 0x24, static_cast<uint32_t>(values.size()));
    PutLe32(mBytes, at + 0x28, valueList);
    PutLe32(mBytes, at + 0x2C, static_cast<uint32_t>(key.security)); // fixed up once the cells exist
    PutLe32(mBytes, at + 0x30, classCell);
    // A test can store a maximum of its own, even a wrong one; a negative value means the computed
    // one.
    const int64_t longest = key.maxSubkeyNameBytes >= 0 ? key.maxSubkeyNameBytes : static_cast<int64_t>(maxName);
    PutLe32(mBytes, at + 0x34, static_cast<uint32_t>(longest));
    PutLe32(mBytes, at + 0x38, static_cast<uint32_t>(maxClass));
    PutLe32(mBytes, at + 0x3C, static_cast<uint32_t>(maxValueName));
    PutLe32(mBytes, at + 0x40, static_cast<uint32_t>(maxData));
    PutLe16(mBytes, at + 0x48, static_cast<uint16_t>(nameBytes));
    PutLe16(mBytes, at + 0x4A, static_cast<uint16_t>(2 * key.keyClass.size()));
    PutName(&mBytes[at + 0x4C], key.name, key.utf16Name);
    return nk;
}

std::vector<uint8_t> cHiveWriter::Build(const cTestKey& root)
{
    if (descriptors.empty())
        throw std::invalid_argument("cHiveWriter: no descriptor");
    // All state from an earlier run is reset, so the same writer can build again.
    mBytes.assign(kBlock, 0);
    mBinStart = mBinEnd = 0;
    keyCells.clear();
    valueCells.clear();
    classCells.clear();
    indexCells.clear();
    securityCells.clear();
    mSecurityUses.assign(descriptors.size(), 0);

    // Keys go first because WriteKey counts the uses that the sk records store.
    size_t rootCell = WriteKey(root, 0, u"");
    for (const std::vector<uint8_t>& sd : descriptors) {
        size_t sk = Allocate(0x14 + sd.size());
        securityCells.push_back(sk);
        std::copy(sd.begin(), sd.end(), At(sk) + 0x14);
    }
    for (size_t i = 0; i < securityCells.size(); ++i) {
        size_t sk = securityCells[i];
        size_t n = securityCells.size();
        At(sk)[0] = 's', At(sk)[1] = 'k';
        // The sk records form a ring through the previous and next offsets; a single one points to
        // itself both ways.
        PutLe32(mBytes, sk + 4 + 4, Rel(securityCells[(i + n - 1) % n]));
        PutLe32(mBytes, sk + 4 + 8, Rel(securityCells[(i + 1) % n]));
        PutLe32(mBytes, sk + 4 + 0x0C, static_cast<uint32_t>(mSecurityUses[i]));
        PutLe32(mBytes, sk + 4 + 0x10, static_cast<uint32_t>(descriptors[i].size()));
    }
    for (const auto& [path, nk] : keyCells) {
        uint32_t which = le::Get16(&mBytes[nk + 4 + 0x2C]);
        PutLe32(mBytes, nk + 4 + 0x2C, Rel(securityCells[which]));
    }
    // The last bin's unused tail still needs a free cell; Allocate closes a bin only when it opens
    // another.
    if (mBinEnd > mBinStart)
        PutLe32(mBytes, mBinStart, static_cast<uint32_t>(mBinEnd - mBinStart));

    mBytes[0] = 'r', mBytes[1] = 'e', mBytes[2] = 'g', mBytes[3] = 'f';
    // A dirty hive has two differing numbers here, 8 and 7; otherwise both are 7.
    PutLe32(mBytes, 0x04, dirty ? 8 : 7);
    PutLe32(mBytes, 0x08, 7);
    PutLe32(mBytes, 0x0C, static_cast<uint32_t>(root.lastWrite));
    PutLe32(mBytes, 0x10, static_cast<uint32_t>(root.lastWrite >> 32));
    PutLe32(mBytes, 0x14, 1);
    PutLe32(mBytes, 0x18, minorVersion);
    PutLe32(mBytes, 0x20, 1);
    PutLe32(mBytes, 0x24, Rel(rootCell));
    PutLe32(mBytes, 0x28, static_cast<uint32_t>(mBytes.size() - kBlock));
    PutLe32(mBytes, 0x2C, 1);
    // At most 31 characters are copied, which leaves a zero character after the name.
    for (size_t i = 0; i < fileName.size() && i < 31; ++i)
        PutLe16(mBytes, 0x30 + 2 * i, fileName[i]);
    FixHiveChecksum(mBytes);
    return mBytes;
}

} // namespace kvtest
