// The serialisation interfaces.
//
// An object that reaches a file implements iSerializable (its body: Read and
// Write through a serializer). An object that the serializer can also create
// from a stream is an iTypedSerializable: it answers its type descriptor,
// whose name identifies the type in every data file (the type ID is the
// CRC-32 of the narrow name), and the version it writes. A shared object is an
// iSerRefCountObj: the serializer writes it once per stream and refers to it
// by an ID afterwards, so shared objects come back shared.
//
// In a class body:          KV_DECLARE_TYPEDSERIALIZABLE(cMyType)
// In its source file:       KV_DEFINE_TYPEDSERIALIZABLE(cMyType, u"cMyType", 1)
// Registration (start-up):  cSerializerImpl::RegisterType(cMyType::GetClassTypeDesc(),
//                                                         &CreateTypedSerializable<cMyType>);
#pragma once

#include "core/refcountobj.h"
#include "platform/tchar.h"

#include <cstdint>

class iSerializer;

// The static descriptor of a serialisable type: its name, and the type ID
// computed from it on first use.
class cTypeDesc {
public:
    constexpr explicit cTypeDesc(const TCHAR* typeName) : mTypeName(typeName) {}
    cTypeDesc(const cTypeDesc&) = delete;
    cTypeDesc& operator=(const cTypeDesc&) = delete;

    const TCHAR* GetTypeName() const { return mTypeName; }
    // cSerializerImpl::ComputeTypeId of this descriptor, computed once.
    // Raises eCharacterEncoding when the name does not convert to narrow text.
    uint32_t GetTypeId() const;

private:
    const TCHAR* mTypeName;
    mutable uint32_t mTypeId = 0;
    mutable bool mHaveTypeId = false;
};

class iTyped {
public:
    virtual const cTypeDesc& GetTypeDesc() const = 0;

protected:
    virtual ~iTyped() = default;
};

class iSerializable {
public:
    // Reads the body written by Write; version is the stored version, and a
    // reader refuses one newer than it knows with eSerializerVersionMismatch.
    virtual void Read(iSerializer* serializer, int32_t version = 0) = 0;
    virtual void Write(iSerializer* serializer) const = 0;

protected:
    virtual ~iSerializable() = default;
};

class iTypedSerializable : public iTyped, public iSerializable {
public:
    // The version written with every record of the object.
    virtual int32_t GetSerialVersion() const = 0;
    ~iTypedSerializable() override = default;
};

// A reference-counted serialisable object. Its identity in a stream is the
// address of its cRefCountObj part; the creator holds the first reference.
class iSerRefCountObj : public cRefCountObj, public iTypedSerializable {
public:
    ~iSerRefCountObj() override = default;
};

// Gives up an object that the serializer created: a release for a shared
// object, a delete for a plain one. Null is ignored.
void DiscardSerializable(iTypedSerializable* object);

// Create functions for the type registries.
template <class T>
iTypedSerializable* CreateTypedSerializable()
{
    return new T;
}

template <class T>
iSerRefCountObj* CreateSerRefCountObj()
{
    return new T;
}

#define KV_DECLARE_TYPEDSERIALIZABLE(cls)                                                        \
public:                                                                                          \
    static const cTypeDesc& GetClassTypeDesc();                                                  \
    const cTypeDesc& GetTypeDesc() const override { return GetClassTypeDesc(); }                 \
    int32_t GetSerialVersion() const override;

#define KV_DEFINE_TYPEDSERIALIZABLE(cls, typeName, version)                                      \
    const cTypeDesc& cls::GetClassTypeDesc()                                                     \
    {                                                                                            \
        static const cTypeDesc desc(typeName);                                                   \
        return desc;                                                                             \
    }                                                                                            \
    int32_t cls::GetSerialVersion() const { return version; }
