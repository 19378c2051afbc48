// The administration tool's package: it brings up the application package
// (and with it every lower package), registers the tool's error texts and
// owns its string table (ids 0 to 92, which every part of the tool prints by
// id).
#pragma once

#include "core/stringtable.h"

// Ids of the administration tool's string table.
enum : int {
    STR_KVA_BANNER = 0,
    STR_KVA_USAGE_GENERAL = 1,
    STR_KVA_USAGE_CREATE_CFG = 2,
    STR_KVA_USAGE_PRINT_CFG = 3,
    STR_KVA_USAGE_CREATE_POL = 4,
    STR_KVA_USAGE_PRINT_POL = 5,
    STR_KVA_USAGE_REMOVE_ENCRYPTION = 6,
    STR_KVA_USAGE_ENCRYPT = 7,
    STR_KVA_USAGE_EXAMINE = 8,
    STR_KVA_USAGE_GENERATE_KEYS = 9,
    STR_KVA_USING_KEYFILES = 10,
    STR_KVA_USING_SUPPLIED_PASSPHRASES = 11,
    STR_KVA_GENERATING_SITE_KEY = 12,
    STR_KVA_GENERATING_LOCAL_KEY = 13,
    STR_KVA_USING_PLAINTEXT_CFG = 14,
    STR_KVA_WRITING_CFG = 15,
    STR_KVA_USING_PLAINTEXT_POL = 16,
    STR_KVA_SITE_KEYFILE_LINE = 17,
    STR_KVA_LOCAL_KEYFILE_LINE = 18,
    STR_KVA_SITE_KEY_EXISTS_1 = 19,
    STR_KVA_SITE_KEY_EXISTS_2 = 20,
    STR_KVA_LOCAL_KEY_EXISTS_1 = 21,
    STR_KVA_LOCAL_KEY_EXISTS_2 = 22,
    STR_KVA_KEYFILE_BACKED_UP = 23,
    STR_KVA_CONVERTING_FILES = 24,
    STR_KVA_EXAMINING_FILE = 25,
    STR_KVA_KEYS_DECRYPT = 26,
    STR_KVA_BACKUP_EXISTS_1 = 27,
    STR_KVA_BACKUP_EXISTS_2 = 28,
    STR_KVA_PASSPHRASE_HINT = 29,
    STR_KVA_POL_NOT_ALTERED = 30,
    STR_KVA_ENCODING_NONE = 31,
    STR_KVA_ENCODING_COMPRESSED = 32,
    STR_KVA_ENCODING_ASYMMETRIC = 33,
    STR_KVA_ENCODING_UNRECOGNIZED = 34,
    STR_KVA_TYPE_DATABASE = 35,
    STR_KVA_TYPE_REPORT = 36,
    STR_KVA_TYPE_CONFIG = 37,
    STR_KVA_TYPE_POLICY = 38,
    STR_KVA_TYPE_KEYFILE = 39,
    STR_KVA_TYPE_UNKNOWN = 40,
    STR_KVA_ENTER_SITE_PASS = 41,
    STR_KVA_VERIFY_SITE_PASS = 42,
    STR_KVA_ENTER_LOCAL_PASS = 43,
    STR_KVA_VERIFY_LOCAL_PASS = 44,
    STR_KVA_REMOVE_ENCRYPTION_NOTE = 45,
    STR_KVA_ENCRYPTION_REMOVED = 46,
    STR_KVA_ENCRYPTED = 47,
    STR_KVA_FILE_PREFIX = 48,
    STR_KVA_FILE_SUFFIX = 49,
    STR_KVA_GENERATING_KEY = 50,
    STR_KVA_GENERATION_COMPLETE = 51,
    STR_KVA_NO_PLAINTEXT_CFG = 52,
    STR_KVA_NO_CFG = 53,
    STR_KVA_NO_PLAINTEXT_POL = 54,
    STR_KVA_NO_POL = 55,
    STR_KVA_CFG_NOT_OPENED = 56,
    STR_KVA_SITE_KEY_OR_NO_ENCRYPTION = 57,
    STR_KVA_LOCAL_KEY_REQUIRED = 58,
    STR_KVA_SITE_OR_LOCAL_KEY = 59,
    STR_KVA_KEYFILES_IDENTICAL = 60,
    STR_KVA_SITE_KEY_MISSING = 61,
    STR_KVA_SITE_KEY_READ_ONLY = 62,
    STR_KVA_LOCAL_KEY_MISSING = 63,
    STR_KVA_LOCAL_KEY_READ_ONLY = 64,
    STR_KVA_RENAME_FAILED = 65,
    STR_KVA_FILE_TO_CONVERT = 66,
    STR_KVA_READ_ONLY_ABORTED = 67,
    STR_KVA_POL_NOT_PRINTED = 68,
    STR_KVA_CANNOT_ENCRYPT_KEYFILE = 69,
    STR_KVA_CANNOT_DECRYPT_KEYFILE = 70,
    STR_KVA_NO_FILES = 71,
    STR_KVA_SITE_PASS_WITHOUT_KEY = 72,
    STR_KVA_LOCAL_PASS_WITHOUT_KEY = 73,
    STR_KVA_FILE_DOES_NOT_EXIST = 74,
    STR_KVA_FILE_NOT_OPENED = 75,
    STR_KVA_FILE_NOT_READ = 76,
    STR_KVA_NOT_DATA_FILE = 77,
    STR_KVA_FILE_NOT_EXAMINED = 78,
    STR_KVA_ENCODING_UNKNOWN = 79,
    STR_KVA_NOT_ENCRYPTED_SKIPPED = 80,
    STR_KVA_REMOVAL_FAILED = 81,
    STR_KVA_KEYFILE_NOT_OPENED = 82,
    STR_KVA_ALREADY_ENCRYPTED = 83,
    STR_KVA_ENCRYPTION_FAILED = 84,
    STR_KVA_NOT_WRITTEN_TO = 85,
    STR_KVA_ERROR_GENERATING = 86,
    STR_KVA_NOT_WRITTEN = 87,
    STR_KVA_PASS_WITHOUT_KEY = 88,
    STR_KVA_CFG_MISSING_SITEKEY = 89,
    STR_KVA_CFG_KEY_MISMATCH_1 = 90,
    STR_KVA_CFG_KEY_MISMATCH_2 = 91,
    STR_KVA_CFG_KEY_MISMATCH_3 = 92,
};

class cKvadminPackage : public tPackage<cKvadminPackage> {
    friend class tPackage<cKvadminPackage>;

public:
    // Registers the tool's ten error texts in their fixed order; an ID
    // already registered keeps its first text.
    static void RegisterErrors();
    // Inserts the 93 texts of the string table.
    void LoadStrings();

private:
    // Brings up the application package (which brings up the lower ones in
    // its order), then registers the errors.
    cKvadminPackage();
};

// A copy of a text of the tool's table; empty for an id the table does not
// hold.
inline TSTRING KvadminString(int id) { return cKvadminPackage::GetInstance().GetString(id); }
