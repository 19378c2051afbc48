/*
 * Sets up the file-system genre: its texts, its error messages, its factory and the genre record
 * that ties them to the switcher. The constructor does the registering, and LoadStrings supplies
 * the table that FSString reads by id. Other code in the genre gets its display names, policy
 * variables and messages through FSString, so the ids and rows here must stay in step with the
 * enum in the header.
 */
#include "fs/fspackage.h"
#include "core/errortable.h"
#include "core/serializerimpl.h"
#include "fco/fcopackage.h"
#include "fs/fserrors.h"
#include "fs/fsfactory.h"

namespace {

// Shared text of ids 28 to 46.
const TCHAR kUnimplemented[] = u"unimplemented";

// Each row carries its own id. The masks of ids 53 to 58 are values of the variables named by ids
// 47 to 52, in the same order: 47, ReadOnly, goes with 53. The last row needs its single %s, which
// the iterator fills with the object's display name.
const cStringTable::cRow kFSStrings[] = {
    {STR_FS_INVALID, u"Invalid"},
    {STR_FS_REGULAR_FILE, u"Regular File"},
    {STR_FS_DIRECTORY, u"Directory"},
    {STR_FS_BLOCK_DEVICE, u"Block Device"},
    {STR_FS_CHAR_DEVICE, u"Character Device"},
    {STR_FS_SYMLINK, u"Symbolic Link"},
    {STR_FS_FIFO, u"FIFO"},
    {STR_FS_SOCKET, u"Socket"},
    {STR_FS_PROP_DEV, u"Device Number"},
    {STR_FS_PROP_RDEV, u"File Device Number"},
    {STR_FS_PROP_INODE, u"Inode Number"},
    {STR_FS_PROP_MODE, u"Mode"},
    {STR_FS_PROP_NLINK, u"Num Links"},
    {STR_FS_PROP_UID, u"UID"},
    {STR_FS_PROP_GID, u"GID"},
    {STR_FS_PROP_SIZE, u"Size"},
    {STR_FS_PROP_ATIME, u"Access Time"},
    {STR_FS_PROP_MTIME, u"Modify Time"},
    {STR_FS_PROP_CTIME, u"Change Time"},
    {STR_FS_PROP_BLOCK_SIZE, u"Block Size"},
    {STR_FS_PROP_BLOCKS, u"Blocks"},
    {STR_FS_PROP_CRC32, u"CRC32"},
    {STR_FS_PROP_MD5, u"MD5"},
    {STR_FS_PROP_OBJECT_TYPE, u"Object Type"},
    {STR_FS_PROP_GROWING_FILE, u"Growing Object Size"},
    {STR_FS_PROP_SHA, u"SHA"},
    {STR_FS_PROP_HAVAL, u"HAVAL"},
    {STR_FS_PROP_ACL, u"ACL Placeholder -- Not Implemented"},
    {28, kUnimplemented}, {29, kUnimplemented}, {30, kUnimplemented}, {31, kUnimplemented},
    {32, kUnimplemented}, {33, kUnimplemented}, {34, kUnimplemented}, {35, kUnimplemented},
    {36, kUnimplemented}, {37, kUnimplemented}, {38, kUnimplemented}, {39, kUnimplemented},
    {40, kUnimplemented}, {41, kUnimplemented}, {42, kUnimplemented}, {43, kUnimplemented},
    {44, kUnimplemented}, {45, kUnimplemented}, {46, kUnimplemented},
    {STR_FS_VAR_READONLY, u"ReadOnly"},
    {STR_FS_VAR_DYNAMIC, u"Dynamic"},
    {STR_FS_VAR_GROWING, u"Growing"},
    {STR_FS_VAR_IGNOREALL, u"IgnoreAll"},
    {STR_FS_VAR_IGNORENONE, u"IgnoreNone"},
    {STR_FS_VAR_DEVICE, u"Device"},
    {STR_FS_VAL_READONLY, u"+pinugsmtdbCM-raclSH"},
    {STR_FS_VAL_DYNAMIC, u"+pinugtd-rsacmblCMSH"},
    {STR_FS_VAL_GROWING, u"+pinugtdl-rsacmbCMSH"},
    {STR_FS_VAL_IGNOREALL, u"-pinusgamctdrblCMSH"},
    {STR_FS_VAL_IGNORENONE, u"+pinusgamctdrbCMSH-l"},
    {STR_FS_VAL_DEVICE, u"+pugsdr-intlbamcCMSH"},
    {STR_FS_DIFFERENT_FILESYSTEM, u"The object: \"%s\" is on a different file system...ignoring.\n"},
};

const cErrorRow kFSErrors[] = {
    KV_ERROR_ROW(eFSPropCalc, u"File system property could not be calculated."),
    KV_ERROR_ROW(eFSDataSourceIter, u"Data source iterator error."),
    KV_ERROR_ROW(eFSDataSourceIterReadDir, u"Could not access directory contents."),
};

} // namespace

cFSPackage::cFSPackage()
{
    // Asked for first, since the genre record below takes its two names from this package.
    cFCOPackage& fco = cFCOPackage::GetInstance();
    mFactory = std::make_unique<cFSFactory>();
    // The record gets a plain pointer to the factory, which mFactory goes on owning, so the
    // factory has to exist before this line.
    mGenre = std::make_unique<cGenreInfo>(cGenreSwitcher::GENRE_FS, fco.GetString(STR_FCO_FS),
                                          fco.GetString(STR_FCO_UNIX_FS), mFactory.get());
    cGenreSwitcher::GetInstance().AddGenre(mGenre.get(), false);
    RegisterErrorRows(kFSErrors);
}

// Defined here, where cFSFactory is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
cFSPackage::~cFSPackage() = default;

void cFSPackage::LoadStrings() { InsertRows(kFSStrings); }

TSTRING FSString(int id) { return cFSPackage::GetInstance().GetString(id); }

void RegisterFSTypes() { RegisterTypesOnce(tPlainTypes<cFSPropSet, cFSPropDisplayer>(), tSharedTypes<cFSObject>()); }
