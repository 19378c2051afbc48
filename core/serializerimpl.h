// The serializer over an archive, its table of shared objects, and the
// process-wide registries of creatable types.
#pragma once

#include "core/serializer.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class cArchive;

// The shared objects of one stream: ID to object and object to ID. An object
// is the cRefCountObj part of an iSerRefCountObj. The table holds a reference
// on every object in it and gives them up when it is cleared, so an ID
// always stands for a live object and no address is reused within a stream.
//
// A stream numbers its objects 1, 2, 3, ... in order, so the IDs 1 to N sit
// in a vector and only others (any int32 a damaged stream may give) in a
// map. Objects are found by a scan while the table is small (most streams
// hold one object) and by an open-addressed index of addresses once it grows.
class cSerRefCountTable {
public:
    cSerRefCountTable() = default;
    virtual ~cSerRefCountTable();
    cSerRefCountTable(const cSerRefCountTable&) = delete;
    cSerRefCountTable& operator=(const cSerRefCountTable&) = delete;

    // Empties the table, releasing its references.
    void Clear();
    // The object's ID, 0 when absent.
    int32_t LookupId(const cRefCountObj* object) const;
    // The ID's object, null when absent.
    cRefCountObj* LookupObject(int32_t id) const;
    // Adds the object under id (0: the largest ID in the table plus 1, 1 when
    // empty) and takes a reference on it; returns the ID. An object or ID
    // already in the table, a null object, or an ID 0 past the largest
    // int32 raises eInternal.
    int32_t Add(cRefCountObj* object, int32_t id = 0);

private:
    struct cSlot {
        const cRefCountObj* object = nullptr;
        int32_t id = 0;
    };
    // The position of the object's slot in an index (a power of two in
    // size, never full): its own, or the empty one where it would go.
    static size_t SlotOf(const std::vector<cSlot>& index, const cRefCountObj* object);
    size_t Count() const { return mDense.size() + mSparse.size(); }
    // Builds the index afresh, about a quarter full (it grows at half).
    void Reindex();

    std::vector<tRefHolder<cRefCountObj>> mDense;                 // IDs 1 to size
    std::unordered_map<int32_t, tRefHolder<cRefCountObj>> mSparse; // every other ID
    std::vector<cSlot> mIndex;         // empty while the table is small
    int32_t mLargestId = 0;            // valid while the table is not empty
};

class cSerializerImpl : public iSerializer {
public:
    enum : int { S_READ = 0, S_WRITE = 1 };

    using tCreateFunction = iTypedSerializable* (*)();
    using tCreateRefCountFunction = iSerRefCountObj* (*)();

    // A serializer on the archive (not owned; it outlives the serializer).
    // fileName names the stream in errors.
    cSerializerImpl(cArchive* archive, int mode, const TSTRING& fileName = TSTRING());
    ~cSerializerImpl() override;
    cSerializerImpl(const cSerializerImpl&) = delete;
    cSerializerImpl& operator=(const cSerializerImpl&) = delete;

    void Begin() override;
    void End() override;

    // A type in neither registry raises eSerializerUnknownType (the class
    // name, the file name).
    void WriteObjectWithType(const iTypedSerializable* object) override;
    // An unregistered type raises eSerializerUnknownType (the type ID in
    // decimal, the file name); a back-reference to an object of another type,
    // a reference ID given twice or records nested too deep raise
    // eSerializerInputStreamFmt. An object whose Read raises is given up.
    iTypedSerializable* ReadAndCreateObject() override;
    void WriteObjectInPlace(const iTypedSerializable* object) override;
    // A size field other than -1 raises eSerializerInputStremTypeArray.
    void ReadObjectInPlace(iTypedSerializable* object) override;

    void ReadInt16(int16_t& value) override;
    void ReadInt32(int32_t& value) override;
    void ReadInt64(int64_t& value) override;
    void ReadString(TSTRING& value) override;
    void ReadStringUncached(TSTRING& value) override;
    int ReadBytes(void* dest, int count) override;
    void WriteInt16(int16_t value) override;
    void WriteInt32(int32_t value) override;
    void WriteInt64(int64_t value) override;
    void WriteString(const TSTRING& value) override;
    void WriteBytes(const void* src, int count) override;

    TSTRING GetFileName() const override { return mFileName; }
    bool IsInUse() const { return mInUse; }
    int GetMode() const { return mMode; }

    // The registries. A type ID already registered raises eInternal
    // "Duplicate entry in type table: " and the class name.
    static void RegisterType(const cTypeDesc& type, tCreateFunction create);
    static void RegisterRefCountType(const cTypeDesc& type, tCreateRefCountFunction create);
    // The CRC-32 of the type name converted to narrow text; raises
    // eCharacterEncoding when the name does not convert.
    static uint32_t ComputeTypeId(const cTypeDesc& type);

    // The deepest nesting of records a stream may hold.
    static constexpr int MAX_NESTING = 256;

private:
    class cNesting;

    cArchive* mArchive;
    int mMode;
    bool mInUse = false;
    int mDepth = 0;
    cSerRefCountTable mRefCountTable;
    TSTRING mFileName;
};

// A library's serialisable types: the plain ones and the shared ones, each
// created by its default constructor.
template <class... T>
struct tPlainTypes {};
template <class... T>
struct tSharedTypes {};

// Registers the types the first time it is called for these lists; later
// calls do nothing. Each library's Register<Lib>Types calls it with the
// library's own types.
template <class... Plain, class... Shared>
void RegisterTypesOnce(tPlainTypes<Plain...>, tSharedTypes<Shared...> = {})
{
    static const bool registered = [] {
        (cSerializerImpl::RegisterType(Plain::GetClassTypeDesc(), &CreateTypedSerializable<Plain>), ...);
        (cSerializerImpl::RegisterRefCountType(Shared::GetClassTypeDesc(), &CreateSerRefCountObj<Shared>), ...);
        return true;
    }();
    (void)registered;
}
