#include "tests/fs/fstest.h"
#include "core/serializerimpl.h"
#include "fco/fcopackage.h"
#include "fco/genreswitcher.h"
#include "fs/fsfactory.h"
#include "fs/fspackage.h"
#include "fs/fspropdisplayer.h"
#include "platform/nativetext.h"

namespace kvtest {

void UseFSGenre()
{
    cFSPackage::GetInstance();
    RegisterFCOTypes();
    RegisterFSTypes();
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
