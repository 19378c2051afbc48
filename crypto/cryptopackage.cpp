/*
 * Registers one row of text for each key-file error class when the package object is constructed,
 * and again whenever the static RegisterErrors is called.
 */
#include "crypto/cryptopackage.h"
#include "crypto/cryptoerrors.h"

#include "core/corepackage.h"
#include "core/errortable.h"

namespace {

const cErrorRow kCryptoErrors[] = {
    KV_ERROR_ROW(eKeyFile, u"Unknown Keyfile error."),
    KV_ERROR_ROW(eKeyFileInvalidFmt, u"Invalid Keyfile format"),
    KV_ERROR_ROW(eKeyFileBadPassphrase, u"Keyfile passphrase incorrect."),
    KV_ERROR_ROW(eKeyFileArchive, u"Keyfile Read/Write error."),
    KV_ERROR_ROW(eKeyFileUninitialized, u"Internal Keyfile error."),
};

} // namespace

cCryptoPackage::cCryptoPackage()
{
    // The core package must exist before these rows are added.
    cFoundationPackage::GetInstance();
    RegisterErrors();
}

void cCryptoPackage::RegisterErrors() { RegisterErrorRows(kCryptoErrors); }
