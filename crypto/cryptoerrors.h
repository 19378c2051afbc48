// The crypto library's errors. Each carries the name of the key file it is
// about when there is one (eFileError); the crypto package registers their
// texts (crypto/cryptopackage.h).
#pragma once

#include "core/error.h"

// Base of the key-file errors: "Unknown Keyfile error."
KV_DECLARE_FILE_ERROR(eKeyFile, eFileError)
// "Invalid Keyfile format": a key file or key blob that is not well formed:
// header, version, lengths, short reads, integers out of range.
KV_DECLARE_FILE_ERROR(eKeyFileInvalidFmt, eKeyFile)
// "Keyfile passphrase incorrect.": raised by the tools that ask for
// passphrases, never by the key file itself.
KV_DECLARE_FILE_ERROR(eKeyFileBadPassphrase, eKeyFile)
// "Keyfile Read/Write error.": the key file could not be read or written; the
// message is the file name.
KV_DECLARE_FILE_ERROR(eKeyFileArchive, eKeyFile)
// "Internal Keyfile error.": a key file or key handle used before it holds a
// key.
KV_DECLARE_FILE_ERROR(eKeyFileUninitialized, eKeyFile)
