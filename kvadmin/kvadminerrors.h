// The administration tool's errors. The tool's package registers their texts
// (kvadmin/kvadminpackage.h); what a thrower puts into the message is printed
// after the registered text.
#pragma once

#include "core/error.h"

KV_DECLARE_ERROR(eKVA, eError)
// The message is the file's name.
KV_DECLARE_ERROR(eKVASkippingDirectory, eKVA)
KV_DECLARE_ERROR(eKVAFileNotFound, eKVA)
KV_DECLARE_ERROR(eKVAFileAccess, eKVA)
KV_DECLARE_ERROR(eKVAFileTypeUnknown, eKVA)
KV_DECLARE_ERROR(eKVAEncryptionChange, eKVA)
// The message is the name help was given.
KV_DECLARE_ERROR(eKVAInvalidHelpMode, eKVA)
KV_DECLARE_ERROR(eKVADecrypt, eKVA)
KV_DECLARE_ERROR(eKVADecryptCorrupt, eKVA)

// Its message: the tool's text that a configuration cannot be signed with a
// key file other than its own SITEKEYFILE, followed by the given message.
class eKVACreateCfgMissingSitekey : public eKVA {
public:
    eKVACreateCfgMissingSitekey() = default;
    explicit eKVACreateCfgMissingSitekey(const TSTRING& message, uint32_t flags = 0);
    KV_ERROR_IDENTITY(eKVACreateCfgMissingSitekey)
};

// Its message names both key files, each in double quotes: the one given
// with -S and the SITEKEYFILE of the new configuration text.
class eKVACreateCfgSitekeyMismatch : public eKVA {
public:
    eKVACreateCfgSitekeyMismatch() = default;
    eKVACreateCfgSitekeyMismatch(const TSTRING& specifiedKeyFile, const TSTRING& configKeyFile, uint32_t flags = 0);
    KV_ERROR_IDENTITY(eKVACreateCfgSitekeyMismatch)
};
