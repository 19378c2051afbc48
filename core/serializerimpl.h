// The serializer over an archive, its table of shared objects, and the
// process-wide registries of creatable types.
#pragma once

#include "core/serializer.h"

#include <cstdint>
#include <map>

class cArchive;

// The shared objects of one stream: ID to object and object to ID. An object
// is the cRefCountObj part of an iSerRefCountObj. The table holds a reference
// on every object in it and gives them up when it is cleared, so an ID
// always stands for a live object and no address is reused within a stream.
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
    // already in the table raises eInternal.
    int32_t Add(cRefCountObj* object, int32_t id = 0);

private:
    std::map<int32_t, tRefHolder<cRefCountObj>> mIdToObject;
    std::map<const cRefCountObj*, int32_t> mObjectToId;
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
