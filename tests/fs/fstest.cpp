#include "tests/fs/fstest.h"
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

} // namespace kvtest
