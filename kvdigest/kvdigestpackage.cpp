/*
 * Holds the hash tool's message texts and brings up the packages whose texts and errors it prints
 * beside them. The constructor asks each of those packages for its instance, LoadStrings adds the
 * tool's own rows, and KvdigestString looks a text up through the package's instance.
 */
#include "kvdigest/kvdigestpackage.h"
#include "app/apppackage.h"
#include "core/corepackage.h"
#include "crypto/cryptopackage.h"
#include "db/hierdatabase.h"
#include "fco/fcopackage.h"
#include "fs/fspackage.h"

namespace {

// NOT_REGULAR starts with a blank because DigestFile prints it straight after the file name; the
// other two file messages come first and get a colon and the name appended.
const cStringTable::cRow kKvdigestStrings[] = {
    {STR_KVDIGEST_USAGE, u"Usage:  kvdigest [options] file1 [file2...]\n\n"
                         u"  -t                   --terse\n"
                         u"  -h                   --hexadecimal\n"
                         u"  -a                   --all\n"
                         u"  -C                   --CRC32\n"
                         u"  -M                   --MD5\n"
                         u"  -S                   --SHA\n"
                         u"  -H                   --HAVAL\n"
                         u"file1 [file 2 ...]\n\n"},
    {STR_KVDIGEST_BANNER, u"kvdigest: Display signature function values. \n"},
    {STR_KVDIGEST_NOT_REGULAR, u" is not a regular file; ignoring."},
    {STR_KVDIGEST_DOES_NOT_EXIST, u"File does not exist"},
    {STR_KVDIGEST_NOT_OPENED, u"File could not be opened"},
};

} // namespace

cKvdigestPackage::cKvdigestPackage()
{
    cAppLibPackage::GetInstance();
    cFoundationPackage::GetInstance();
    cFCOPackage::GetInstance();
    cFSPackage::GetInstance();
    cHierDbPackage::GetInstance();
    cCryptoPackage::GetInstance();
}

void cKvdigestPackage::LoadStrings()
{
    InsertRows(kKvdigestStrings);
}

TSTRING KvdigestString(int id) { return cKvdigestPackage::GetInstance().GetString(id); }
