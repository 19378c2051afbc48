/*
 * Supplies the genre's strings and error texts and makes the genre known to the rest of the
 * program. Constructing the package builds the factory and genre record and registers them; the
 * strings go in through LoadStrings, and the serialisable types through RegisterNTFSTypes, a
 * separate call. The genre switcher and the genre record get plain pointers, while ownership stays
 * with the package.
 */
#include "ntfs/ntfspackage.h"
#include "core/errortable.h"
#include "core/serializerimpl.h"
#include "fco/fcopackage.h"
#include "fco/genreswitcher.h"
#include "ntfs/ntfsfactory.h"
#include "ntfs/ntfsobject.h"
#include "ntfs/ntfspropdisplayer.h"

namespace {

// The ids must match the enum in the header. Object Type (29) has a display name but no policy
// name, so a property's display id is its policy id plus 29: archive is 1 and Archive Flag 30,
// strm_crc32 is 28 and Stream CRC32 57. The masks do not follow the order of the variable names:
// ReadOnly is 61 with its mask at 67, IgnoreAll is 63 with its mask at 65. Each mask lists all 28
// policy names, after a plus or a minus, so a new property needs a place in all four.
const cStringTable::cRow kNTFSStrings[] = {
    {0, u"NTFS"},
    {1, u"archive"}, {2, u"readonly"}, {3, u"offline"}, {4, u"temp"}, {5, u"hidden"}, {6, u"system"},
    {7, u"directory"}, {8, u"access"}, {9, u"write"}, {10, u"create"}, {11, u"size"}, {12, u"msdosname"},
    {13, u"compressed"}, {14, u"owner"}, {15, u"group"}, {16, u"dacl"}, {17, u"sacl"}, {18, u"sdsize"},
    {19, u"sdc"}, {20, u"sha"}, {21, u"haval"}, {22, u"md5"}, {23, u"crc32"}, {24, u"strm_count"},
    {25, u"strm_sha"}, {26, u"strm_haval"}, {27, u"strm_md5"}, {28, u"strm_crc32"},
    {29, u"Object Type"}, {30, u"Archive Flag"}, {31, u"Read Only Flag"}, {32, u"Offline Flag"},
    {33, u"Temporary Flag"}, {34, u"Hidden Flag"}, {35, u"System Flag"}, {36, u"Directory Flag"},
    {37, u"Access Time"}, {38, u"Write Time"}, {39, u"Create Time"}, {40, u"Size"}, {41, u"MS-DOS Name"},
    {42, u"Compressed Flag"}, {43, u"Owner"}, {44, u"Group"}, {45, u"DACL"}, {46, u"SACL"}, {47, u"SD Size"},
    {48, u"SD Control"}, {49, u"SHA"}, {50, u"HAVAL"}, {51, u"MD5"}, {52, u"CRC32"}, {53, u"Num of Alt Streams"},
    {54, u"Stream SHA"}, {55, u"Stream HAVAL"}, {56, u"Stream MD5"}, {57, u"Stream CRC32"},
    {58, u"File"}, {59, u"Directory"}, {60, u"Invalid"},
    {61, u"ReadOnly"}, {62, u"Dynamic"}, {63, u"IgnoreAll"}, {64, u"IgnoreNone"},
    {65, u"- &archive &readonly &offline &temp &hidden &system &directory &access &write &create &size &msdosname "
         u"&compressed &owner &group &dacl &sacl &sdc &sdsize &sha &haval &md5 &crc32 &strm_count &strm_sha "
         u"&strm_haval &strm_md5 &strm_crc32"},
    {66, u"+ &archive &readonly &offline &temp &hidden &system &directory &access &write &create &size &msdosname "
         u"&compressed &owner &group &dacl &sacl &sdc &sdsize &sha &haval &md5 &crc32 &strm_count &strm_sha "
         u"&strm_haval &strm_md5 &strm_crc32"},
    {67, u"+ &archive &readonly &offline &hidden &system &directory &write &create &size &owner &group &dacl &sacl "
         u"&sdc &sdsize &crc32 &md5 &strm_count &strm_crc32 &strm_md5 - &temp &msdosname &compressed &access &sha "
         u"&haval &strm_sha &strm_haval"},
    {68, u"+ &archive &readonly &offline &temp &hidden &system &directory &create &owner &group &dacl &sacl &sdc "
         u"&sdsize - &size &msdosname &compressed &access &write &sha &haval &md5 &crc32 &strm_count &strm_sha "
         u"&strm_haval &strm_md5 &strm_crc32"},
    {69, u"A name takes drive form here: "},
    {70, u"A name takes drive form here, and no drive of KORVANE_DRIVES holds "},
};

const cErrorRow kNTFSErrors[] = {
    KV_ERROR_ROW(eNTFSPropCalc, u"NTFS property calculation error."),
    KV_ERROR_ROW(eNTFSPropCalcSecnamePriv,
                 u"SeSecurityNamePrivilege could not be set.\nKorvane will be unable to access SACLs."),
    KV_ERROR_ROW(eNTFSPropCalcBackupPriv,
                 u"SeBackupPrivilege could not be set.\nKorvane will be unable to count or hash alternate streams."),
};

} // namespace

cNTFSPackage::cNTFSPackage()
{
    mFactory = std::make_unique<cNTFSFactory>();
    // The record takes the factory's address, so the factory is made first. Members are destroyed
    // in reverse order of declaration, so the record also goes before the factory.
    mGenre = std::make_unique<cGenreInfo>(cGenreSwitcher::GENRE_NTFS, u"NTFS", u"Windows NT File System",
                                          mFactory.get());
    // Called for its effect alone: the object model's package exists before the genre is
    // registered.
    cFCOPackage::GetInstance();
    cGenreSwitcher::GetInstance().AddGenre(mGenre.get(), true);
    RegisterErrorRows(kNTFSErrors);
}

// Defaulted here because the header only forward-declares the factory and the genre record, and
// unique_ptr needs complete types to delete them.
cNTFSPackage::~cNTFSPackage() = default;

void cNTFSPackage::LoadStrings() { InsertRows(kNTFSStrings); }

void RegisterNTFSTypes() { RegisterTypesOnce(tPlainTypes<cNTFSPropDisplayer>(), tSharedTypes<cNTFSObject>()); }
