/*
 * Owns the registry genre's strings, factory and genre record and makes them known to the rest of
 * the program. The constructor ties the record to the factory, adds the record to the genre
 * switcher and registers the error texts; LoadStrings fills the table that RegString reads. The
 * switcher is given a plain pointer while the package keeps ownership, so the record must outlive
 * its use there.
 */
#include "reg/regpackage.h"
#include "core/errortable.h"
#include "core/serializerimpl.h"
#include "fco/fcopackage.h"
#include "reg/regerrors.h"
#include "reg/regfactory.h"
#include "reg/regobject.h"
#include "reg/regpropdisplayer.h"

namespace {

// Other code reaches these rows by number, so ids must not shift. A short hive name's full name is
// 7 further on (HKLM 5, HKEY_LOCAL_MACHINE 12), a policy name's display name 21 further on (owner
// 18, Owner 39). The masks 63 to 66 each spell out the twenty policy names 18 to 37; a name
// changed there must change in them too.
const cStringTable::cRow kRegStrings[] = {
    {0, u"Key"},
    {1, u"Value"},
    {2, u"Invalid"},
    {3, u"HKCR"},
    {4, u"HKCU"},
    {5, u"HKLM"},
    {6, u"HKU"},
    {7, u"HKCC"},
    {8, u"HKDD"},
    {9, u"HKPD"},
    {10, u"HKEY_CLASSES_ROOT"},
    {11, u"HKEY_CURRENT_USER"},
    {12, u"HKEY_LOCAL_MACHINE"},
    {13, u"HKEY_USERS"},
    {14, u"HKEY_CURRENT_CONFIG"},
    {15, u"HKEY_DYN_DATA"},
    {16, u"HKEY_PERFORMANCE_DATA"},
    {17, u"type"},
    {18, u"owner"},
    {19, u"group"},
    {20, u"dacl"},
    {21, u"sacl"},
    {22, u"classname"},
    {23, u"nsubkeys"},
    {24, u"maxsubkeyname"},
    {25, u"maxclassname"},
    {26, u"nvalues"},
    {27, u"maxvaluename"},
    {28, u"maxdatalen"},
    {29, u"sdsize"},
    {30, u"sdc"},
    {31, u"write"},
    {32, u"datatype"},
    {33, u"datalen"},
    {34, u"crc32"},
    {35, u"md5"},
    {36, u"sha"},
    {37, u"haval"},
    {38, u"Object Type"},
    {39, u"Owner"},
    {40, u"Group"},
    {41, u"DACL"},
    {42, u"SACL"},
    {43, u"Class"},
    {44, u"Number of Subkeys"},
    {45, u"Max Subkey Name Len"},
    {46, u"Max Class Name Len"},
    {47, u"Number of Values"},
    {48, u"Max Value Name Len"},
    {49, u"Max Value Data Len"},
    {50, u"SD Size"},
    {51, u"SD Control"},
    {52, u"Write Time"},
    {53, u"Data Type"},
    {54, u"Data Length"},
    {55, u"CRC32"},
    {56, u"MD5"},
    {57, u"SHA"},
    {58, u"HAVAL"},
    {59, u"IgnoreAll"},
    {60, u"IgnoreNone"},
    {61, u"ReadOnly"},
    {62, u"Dynamic"},
    {63, u"- &owner &group &dacl &sacl &sdc &classname &nsubkeys &maxsubkeyname &maxclassname &nvalues "
         u"&maxvaluename &maxdatalen &sdsize &write &datatype &datalen &crc32 &md5 &sha &haval"},
    {64, u"+ &owner &group &dacl &sacl &sdc &classname &nsubkeys &maxsubkeyname &maxclassname &nvalues "
         u"&maxvaluename &maxdatalen &sdsize &write &datatype &datalen &crc32 &md5 &sha &haval"},
    {65, u"+ &owner &group &dacl &sacl &sdc &classname &nsubkeys &maxsubkeyname &maxclassname &nvalues "
         u"&maxvaluename &maxdatalen &sdsize &datatype &datalen &crc32 &md5 - &write &sha &haval"},
    {66, u"+ &owner &group &dacl &sacl &sdc &classname &datatype &sdsize - &nsubkeys &maxsubkeyname "
         u"&maxclassname &nvalues &maxvaluename &maxdatalen &write &datalen &crc32 &md5 &sha &haval"},
};

// One row for each class in reg/regerrors.h; a class added there needs its row here.
const cErrorRow kRegErrors[] = {
    KV_ERROR_ROW(eRegPropCalc, u"NT Registry property calculation error."),
    KV_ERROR_ROW(eRegPropCalcSecnamePriv,
                 u"SeSecurityNamePrivilege could not be set.\nKorvane will be unable to access SACLs."),
    KV_ERROR_ROW(eRegUtil, u"NT Registry error."),
    KV_ERROR_ROW(eRegUtilInvalidHive, u"Invalid Registry hive specified."),
};

} // namespace

cRegPackage::cRegPackage()
{
    mFactory = std::make_unique<cRegFactory>();
    // The record is handed the factory's raw pointer, so the factory has to exist first.
    mGenre = std::make_unique<cGenreInfo>(cGenreSwitcher::GENRE_NTREG, u"NTREG", u"Windows NT Registry",
                                          mFactory.get());
    // Called for its effect alone: the object model's package is in place before the genre is
    // added.
    cFCOPackage::GetInstance();
    cGenreSwitcher::GetInstance().AddGenre(mGenre.get(), false);
    RegisterErrorRows(kRegErrors);
}

cRegPackage::~cRegPackage()
{
    // The record goes first because it was built with a pointer to the factory.
    mGenre.reset();
    mFactory.reset();
}

void cRegPackage::LoadStrings() { InsertRows(kRegStrings); }

TSTRING RegString(int id) { return cRegPackage::GetInstance().GetString(id); }

void RegisterRegTypes() { RegisterTypesOnce(tPlainTypes<cRegPropDisplayer>(), tSharedTypes<cRegObject>()); }
