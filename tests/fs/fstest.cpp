#include "tests/fs/fstest.h"
#include "core/archive.h"
#include "core/serializerimpl.h"
#include "fco/genreswitcher.h"
#include "fs/fsfactory.h"
#include "fs/fspackage.h"
#include "fs/fspropdisplayer.h"
#include "platform/nativetext.h"

namespace kvtest {

void UseFSGenre()
{
    static const bool registered = [] {
        cFSPackage::GetInstance();
        cSerializerImpl::RegisterRefCountType(cFSObject::GetClassTypeDesc(), &CreateSerRefCountObj<cFSObject>);
        cSerializerImpl::RegisterType(cFSPropSet::GetClassTypeDesc(), &CreateTypedSerializable<cFSPropSet>);
        cSerializerImpl::RegisterType(cFSPropDisplayer::GetClassTypeDesc(),
                                      &CreateTypedSerializable<cFSPropDisplayer>);
        return true;
    }();
    (void)registered;
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_FS);
}

bool cCollectBucket::Has(uint32_t id) const
{
    for (const cPosted& p : posted)
        if (p.id == id)
            return true;
    return false;
}

void cCollectBucket::Handle(const eError& error)
{
    posted.push_back({error.GetErrorId(), error.GetFlags(), error.GetMessageText()});
}

cFCOName FSName(const std::string& path) { return cFCOName(NativeToWide(path), &cUnixNameInfo::GetInstance()); }

cObjectRef::~cObjectRef()
{
    if (object)
        object->Release();
}

std::string WriteTyped(const iTypedSerializable* object)
{
    cMemoryArchive archive;
    cSerializerImpl serializer(&archive, cSerializerImpl::S_WRITE);
    serializer.Begin();
    serializer.WriteObjectWithType(object);
    serializer.End();
    return std::string(reinterpret_cast<const char*>(archive.GetBuffer()), static_cast<size_t>(archive.GetLength()));
}

iTypedSerializable* ReadTyped(const std::string& bytes)
{
    cMemoryArchive archive;
    archive.WriteBytes(bytes.data(), static_cast<int>(bytes.size()));
    archive.Seek(0, cBidirArchive::BEGINNING);
    cSerializerImpl serializer(&archive, cSerializerImpl::S_READ);
    serializer.Begin();
    iTypedSerializable* object = serializer.ReadAndCreateObject();
    serializer.End();
    return object;
}

std::string WriteBody(const iTypedSerializable& object)
{
    cMemoryArchive archive;
    cSerializerImpl serializer(&archive, cSerializerImpl::S_WRITE);
    serializer.Begin();
    object.Write(&serializer);
    serializer.End();
    const uint8_t* data = archive.GetBuffer();
    return data ? std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(archive.GetLength()))
                : std::string();
}

} // namespace kvtest
