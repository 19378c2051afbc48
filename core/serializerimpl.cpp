/*
 * Writes typed objects to an archive and creates them again from it. Two registries map a type ID
 * to a create function, one for plain and one for shared objects; a type must be registered before
 * its records are written with type or created from a stream. For shared objects,
 * cSerRefCountTable pairs each object with its ID for one stream: the first write stores the body,
 * later ones only the ID, and reading turns a known ID back into the same object. Nested objects
 * use the same serializer, because Read and Write receive it as their argument.
 */
#include "core/serializerimpl.h"
#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/crc32.h"
#include "core/ntmbs.h"

#include <algorithm>
#include <bit>
#include <map>
#include <memory>
#include <string>

namespace {

// One map exists for each create function type, so plain and shared types are registered apart. As
// a local static it is built on first use, and a registration during start-up finds it ready
// whatever the order of the source files.
template <class F>
std::map<uint32_t, F>& Registry()
{
    static std::map<uint32_t, F> registry;
    return registry;
}

TSTRING Decimal(uint32_t value)
{
    std::string text = std::to_string(value);
    return TSTRING(text.begin(), text.end());
}

// The registered create function for the type, or null.
template <class F>
F Lookup(uint32_t typeId)
{
    const auto& registry = Registry<F>();
    auto it = registry.find(typeId);
    return it == registry.end() ? nullptr : it->second;
}

template <class F>
void Register(const cTypeDesc& type, F create, const TCHAR* duplicateSuffix)
{
    uint32_t id = cSerializerImpl::ComputeTypeId(type);
    // emplace keeps the first entry, so a second type with the same ID, through an equal name or a
    // CRC-32 collision, is refused and changes nothing. The check covers this registry alone.
    if (!Registry<F>().emplace(id, create).second)
        throw eInternal(eInternal::tMessage{u"Duplicate entry in type table: " + TSTRING(type.GetTypeName()) +
                                            duplicateSuffix});
}

} // namespace

// --- cTypeDesc and the free helpers -----------------------------------------

uint32_t cTypeDesc::GetTypeId() const
{
    // A flag marks the ID as computed because 0 is a possible CRC-32. It is set last, so a name
    // that fails to convert raises again on the next call.
    if (!mHaveTypeId) {
        // The name's narrow bytes, as far as a 256-byte name field holds them.
        std::string narrow = WideToNarrow(mTypeName);
        mTypeId = Crc32Of(narrow.data(), std::min<size_t>(narrow.size(), 256));
        mHaveTypeId = true;
    }
    return mTypeId;
}

void DiscardSerializable(iTypedSerializable* object)
{
    if (object == nullptr)
        return;
    if (auto* shared = dynamic_cast<iSerRefCountObj*>(object))
        shared->Release();
    else
        delete object;
}

void iSerializer::ReadExactly(void* dest, int count)
{
    if (ReadBytes(dest, count) != count)
        throw eArchiveEOF();
}

eSerializerInputStreamFmt WrongObjectTypeError(iSerializer* serializer, const iTypedSerializable* found)
{
    TSTRING message = u"Unexpected object type";
    if (found != nullptr)
        message += TSTRING(u": ") + found->GetTypeDesc().GetTypeName();
    return eSerializerInputStreamFmt(message, serializer->GetFileName(), eSerializer::TY_FILE);
}

int64_t CopyToSerializer(iSerializer* dest, cArchive* source, int64_t count)
{
    uint8_t buffer[8192];
    return CopyInPieces(
        count, buffer, sizeof buffer, [source](void* to, int n) { return source->ReadBytes(to, n); },
        [dest](const void* from, int n) { dest->WriteBytes(from, n); });
}

int64_t CopyFromSerializer(cArchive* dest, iSerializer* source, int64_t count)
{
    uint8_t buffer[8192];
    return CopyInPieces(
        count, buffer, sizeof buffer, [source](void* to, int n) { return source->ReadBytes(to, n); },
        [dest](const void* from, int n) { dest->WriteBytes(from, n); });
}

// --- cSerRefCountTable -------------------------------------------------------

namespace {

// Up to this many objects a scan finds an object faster than an index.
constexpr size_t kScanLimit = 8;

} // namespace

// Gives the slot that holds the object, or the free slot where it belongs. The size must be a
// power of two for the mask to work: with 64 slots, a probe after slot 63 goes on at slot 0. The
// search ends because Add keeps at least half of the slots free.
size_t cSerRefCountTable::SlotOf(const std::vector<cSlot>& index, const cRefCountObj* object)
{
    const size_t mask = index.size() - 1;
    // Fibonacci hashing of the address; the low bits are alignment.
    size_t at = static_cast<size_t>((reinterpret_cast<uintptr_t>(object) >> 4) * 0x9E3779B97F4A7C15ull >> 32) & mask;
    while (index[at].object != nullptr && index[at].object != object)
        at = (at + 1) & mask;
    return at;
}

cSerRefCountTable::~cSerRefCountTable() { Clear(); }

void cSerRefCountTable::Clear()
{
    // The references go only once the table is empty, so that an object
    // whose destruction reaches the table finds it consistent.
    std::vector<tRefHolder<cRefCountObj>> dense;
    std::unordered_map<int32_t, tRefHolder<cRefCountObj>> sparse;
    dense.swap(mDense);
    sparse.swap(mSparse);
    mIndex.clear();
    mLargestId = 0;
}

int32_t cSerRefCountTable::LookupId(const cRefCountObj* object) const
{
    if (object == nullptr)
        return 0;
    if (!mIndex.empty())
        return mIndex[SlotOf(mIndex, object)].id;
    // Without an index there are few objects, so both stores are scanned; mDense[i] holds ID i +
    // 1.
    for (size_t i = 0; i < mDense.size(); ++i)
        if (mDense[i].Get() == object)
            return static_cast<int32_t>(i + 1);
    for (const auto& [id, held] : mSparse)
        if (held.Get() == object)
            return id;
    return 0;
}

cRefCountObj* cSerRefCountTable::LookupObject(int32_t id) const
{
    if (id >= 1 && static_cast<size_t>(id) <= mDense.size())
        return mDense[static_cast<size_t>(id) - 1].Get();
    if (mSparse.empty())
        return nullptr;
    auto it = mSparse.find(id);
    return it == mSparse.end() ? nullptr : it->second.Get();
}

void cSerRefCountTable::Reindex()
{
    // Room for three times the objects, rounded up to a power of two: 9 objects give 27 and so the
    // minimum of 64, 33 give 99 and so 128.
    std::vector<cSlot> index(std::bit_ceil(std::max<size_t>(64, 3 * Count())));
    for (size_t i = 0; i < mDense.size(); ++i)
        index[SlotOf(index, mDense[i].Get())] = {mDense[i].Get(), static_cast<int32_t>(i + 1)};
    for (const auto& [id, held] : mSparse)
        index[SlotOf(index, held.Get())] = {held.Get(), id};
    mIndex.swap(index);
}

// Enters the object and takes a reference to it, which lasts until Clear. An id of 0 asks for the
// next one: 1 in an empty table, otherwise the largest so far plus 1. The refusals come before the
// first change, so a failed check leaves the table as it was.
int32_t cSerRefCountTable::Add(cRefCountObj* object, int32_t id)
{
    if (object == nullptr)
        throw eInternal(eInternal::tMessage{u"cSerRefCountTable::Add() passed null object."});
    // The object's slot in the index, found once for the check and the entry.
    const size_t slot = mIndex.empty() ? 0 : SlotOf(mIndex, object);
    if (mIndex.empty() ? LookupId(object) != 0 : mIndex[slot].object != nullptr)
        throw eInternal(eInternal::tMessage{u"cSerRefCountTable::Add() passed object already in table."});
    if (id == 0) {
        if (Count() != 0 && mLargestId == INT32_MAX)
            throw eInternal(eInternal::tMessage{u"cSerRefCountTable::Add() ran out of IDs."});
        id = Count() == 0 ? 1 : mLargestId + 1;
    } else if (LookupObject(id) != nullptr) {
        throw eInternal(eInternal::tMessage{u"cSerRefCountTable::Add() passed ID already in table."});
    }

    // IDs without a gap go to mDense, others wait in mSparse. Reading needs this because an outer
    // object is added after its body, and so after the shared objects inside it: when ID 2 arrives
    // before ID 1 it waits, and adding 1 then moves 2 over.
    if (id >= 1 && static_cast<size_t>(id) == mDense.size() + 1) {
        mDense.push_back(ShareRef(object));
        // IDs that came early move over once the ones before them are in.
        while (!mSparse.empty()) {
            auto next = mSparse.find(static_cast<int32_t>(mDense.size() + 1));
            if (next == mSparse.end())
                break;
            mDense.push_back(std::move(next->second));
            mSparse.erase(next);
        }
    } else {
        mSparse.emplace(id, ShareRef(object));
    }
    // The first entry sets the largest ID even when its ID is negative and so below the starting
    // 0.
    if (Count() == 1 || id > mLargestId)
        mLargestId = id;

    if (Count() > kScanLimit) {
        // The slot found at the start is still right, as the index has not changed since. With an
        // empty index it is a mere placeholder, but then the size is 0 and Reindex runs instead.
        if (2 * Count() > mIndex.size())
            Reindex();
        else
            mIndex[slot] = {object, id};
    }
    return id;
}

// --- cSerializerImpl ---------------------------------------------------------

// Counts one level of record nesting for as long as it lives; a stream
// nested deeper than MAX_NESTING is refused before the stack is at risk.
class cSerializerImpl::cNesting {
public:
    explicit cNesting(cSerializerImpl& serializer) : mSerializer(serializer)
    {
        // The check comes before the increment because a constructor that throws gets no
        // destructor call; the depth stays balanced.
        if (mSerializer.mDepth >= MAX_NESTING)
            throw eSerializerInputStreamFmt(u"Objects nested too deep", mSerializer.mFileName,
                                            eSerializer::TY_FILE);
        ++mSerializer.mDepth;
    }
    ~cNesting() { --mSerializer.mDepth; }
    cNesting(const cNesting&) = delete;
    cNesting& operator=(const cNesting&) = delete;

private:
    cSerializerImpl& mSerializer;
};

cSerializerImpl::cSerializerImpl(cArchive* archive, int mode, const TSTRING& fileName)
    : mArchive(archive), mMode(mode), mFileName(fileName)
{
}

cSerializerImpl::~cSerializerImpl() = default;

void cSerializerImpl::Begin()
{
    mRefCountTable.Clear();
    mInUse = true;
}

void cSerializerImpl::End()
{
    mRefCountTable.Clear();
    mInUse = false;
}

void cSerializerImpl::WriteObjectWithType(const iTypedSerializable* object)
{
    const cTypeDesc& type = object->GetTypeDesc();
    uint32_t typeId = ComputeTypeId(type);
    // The lookup comes before the first write, so an unregistered type raises with nothing added
    // to the archive.
    bool shared = Lookup<tCreateRefCountFunction>(typeId) != nullptr;
    if (!shared && Lookup<tCreateFunction>(typeId) == nullptr)
        throw eSerializerUnknownType(type.GetTypeName(), mFileName, eSerializer::TY_FILE);

    mArchive->WriteInt32(static_cast<int32_t>(typeId));
    mArchive->WriteInt32(object->GetSerialVersion());
    mArchive->WriteInt32(-1);

    if (!shared) {
        mArchive->WriteInt32(0);
        object->Write(this);
        return;
    }
    auto* sharedObject = const_cast<iSerRefCountObj*>(dynamic_cast<const iSerRefCountObj*>(object));
    if (sharedObject == nullptr)
        throw eInternal(eInternal::tMessage{TSTRING(u"Shared type is not reference counted: ") + type.GetTypeName()});
    cRefCountObj* identity = sharedObject;
    int32_t id = mRefCountTable.LookupId(identity);
    if (id != 0) {
        mArchive->WriteInt32(id);
        return;
    }
    // The ID is taken before the body is written, so shared objects first met inside it get higher
    // ones. The table's reference also keeps the object alive until the table is cleared;
    // otherwise a new object at the same address could be mistaken for it.
    id = mRefCountTable.Add(identity);
    mArchive->WriteInt32(id);
    object->Write(this);
}

iTypedSerializable* cSerializerImpl::ReadAndCreateObject()
{
    cNesting nesting(*this);
    int32_t framing[4];
    mArchive->ReadInt32s(framing, 4);
    const auto [typeId, version, size, refId] = framing;
    uint32_t type = static_cast<uint32_t>(typeId);

    if (refId == 0) {
        tCreateFunction create = Lookup<tCreateFunction>(type);
        if (create == nullptr)
            throw eSerializerUnknownType(Decimal(type), mFileName, eSerializer::TY_FILE);
        // The holder deletes the object when Read raises; on success the caller takes over.
        std::unique_ptr<iTypedSerializable> object(create());
        object->Read(this, version);
        return object.release();
    }

    if (cRefCountObj* known = mRefCountTable.LookupObject(refId)) {
        // A back-reference must name the type of the object it refers to.
        auto* shared = dynamic_cast<iSerRefCountObj*>(known);
        if (shared == nullptr || ComputeTypeId(shared->GetTypeDesc()) != type)
            throw WrongObjectTypeError(this, shared);
        // The table keeps its own reference; this one is for the caller to release.
        shared->AddReference();
        return shared;
    }

    tCreateRefCountFunction create = Lookup<tCreateRefCountFunction>(type);
    if (create == nullptr)
        throw eSerializerUnknownType(Decimal(type), mFileName, eSerializer::TY_FILE);
    // If the body fails, the holder releases the creation reference and the object goes. On
    // success Add takes a second reference for the table and Detach hands the first to the caller.
    tRefHolder<iSerRefCountObj> object = AdoptRef(create());
    object->Read(this, version);
    // The body may not define its own ID again.
    if (mRefCountTable.LookupObject(refId) != nullptr)
        throw eSerializerInputStreamFmt(u"Object defined twice", mFileName, eSerializer::TY_FILE);
    mRefCountTable.Add(object.Get(), refId);
    return object.Detach();
}

void cSerializerImpl::WriteObjectInPlace(const iTypedSerializable* object)
{
    mArchive->WriteInt32(0);
    mArchive->WriteInt32(object->GetSerialVersion());
    mArchive->WriteInt32(-1);
    object->Write(this);
}

void cSerializerImpl::ReadObjectInPlace(iTypedSerializable* object)
{
    cNesting nesting(*this);
    int32_t framing[3];
    mArchive->ReadInt32s(framing, 3);
    const auto [type, version, size] = framing;
    // A size other than -1, the value both write functions store, is refused before the object is
    // touched.
    if (size != -1)
        throw eSerializerInputStremTypeArray(TSTRING(), mFileName, eSerializer::TY_FILE);
    object->Read(this, version);
}

// The integers, strings and bytes go straight to the archive, whose errors pass through unchanged.
void cSerializerImpl::ReadInt16(int16_t& value) { mArchive->ReadInt16(value); }
void cSerializerImpl::ReadInt32(int32_t& value) { mArchive->ReadInt32(value); }
void cSerializerImpl::ReadInt64(int64_t& value) { mArchive->ReadInt64(value); }
void cSerializerImpl::ReadString(TSTRING& value) { mArchive->ReadString(value); }
void cSerializerImpl::ReadStringUncached(TSTRING& value) { mArchive->ReadStringUncached(value); }
int cSerializerImpl::ReadBytes(void* dest, int count) { return mArchive->ReadBytes(dest, count); }
void cSerializerImpl::WriteInt16(int16_t value) { mArchive->WriteInt16(value); }
void cSerializerImpl::WriteInt32(int32_t value) { mArchive->WriteInt32(value); }
void cSerializerImpl::WriteInt64(int64_t value) { mArchive->WriteInt64(value); }
void cSerializerImpl::WriteString(const TSTRING& value) { mArchive->WriteString(value); }
void cSerializerImpl::WriteBytes(const void* src, int count) { mArchive->WriteBytes(src, count); }

void cSerializerImpl::RegisterType(const cTypeDesc& type, tCreateFunction create)
{
    Register<tCreateFunction>(type, create, u"\n");
}

void cSerializerImpl::RegisterRefCountType(const cTypeDesc& type, tCreateRefCountFunction create)
{
    Register<tCreateRefCountFunction>(type, create, u"");
}

uint32_t cSerializerImpl::ComputeTypeId(const cTypeDesc& type) { return type.GetTypeId(); }
