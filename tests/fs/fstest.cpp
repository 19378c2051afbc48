/*
 * Prepares a process for the file-system tests: the package is created and the types are
 * registered before the genre is selected, and native paths become Unix-style names.
 */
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

cFCOName FSName(const std::string& path) { return cFCOName(NativeToWide(path), &cUnixNameInfo::GetInstance()); }

} // namespace kvtest
