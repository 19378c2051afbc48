/*
 * Supplies the object model's string table, error texts and serialisable types. The package
 * constructor and LoadStrings handle the first two; RegisterFCOTypes is a separate call that
 * neither of them makes.
 */
#include "fco/fcopackage.h"
#include "core/corepackage.h"
#include "core/errortable.h"
#include "core/serializerimpl.h"
#include "fco/fconame.h"
#include "fco/fcosetimpl.h"
#include "fco/fcospecattr.h"
#include "fco/fcospechelper.h"
#include "fco/fcospecimpl.h"
#include "fco/nt31acl.h"
#include "fco/fcoerrors.h"

namespace {

// The ids and texts are repeated in the enum of fcopackage.h, so a change here has to be made
// there too.
const cStringTable::cRow kFCOStrings[] = {
    {STR_FCO_FS, u"FS"},
    {STR_FCO_NTFS, u"NTFS"},
    {STR_FCO_NTREG, u"NTReg"},
    {STR_FCO_UNIX_FS, u"Unix File System"},
    {STR_FCO_NT_FS, u"Windows NT File System"},
    {STR_FCO_NT_REG, u"Windows NT Registry"},
    {STR_FCO_NA, u"n/a"},
};

const cErrorRow kFCOErrors[] = {
    KV_ERROR_ROW(eFCODataSourceIter, u"Data source error."),
    KV_ERROR_ROW(eFCODataSourceIterDupeFCO, u"Duplicate object encountered."),
};

} // namespace

cFCOPackage::cFCOPackage()
{
    cFoundationPackage::GetInstance();
    RegisterErrorRows(kFCOErrors);
}

void cFCOPackage::LoadStrings() { InsertRows(kFCOStrings); }

void RegisterFCOTypes()
{
    RegisterTypesOnce(tPlainTypes<cFCOName, cFCOSetImpl, cFCOSpecStopPointSet, cFCOSpecNoChildren, cNT31ACE>(),
                      tSharedTypes<cFCOSpecImpl, cFCOSpecAttr>());
}
