/*
 * Holds the tool's fixed texts and the phrases of its error classes, and hands both to the tables
 * of the shared layers. Constructing the package brings up the app library's package first and
 * then registers the error rows; the texts go in separately, through LoadStrings. The rest of the
 * tool asks for a text by its identifier through KvadminString and often joins several around a
 * file name, as the two error constructors at the end do. RunTool fetches the package before it
 * chooses a mode, so the error phrases are registered before a mode can raise one.
 */
#include "kvadmin/kvadminpackage.h"
#include "kvadmin/kvadminerrors.h"

#include "app/apppackage.h"
#include "core/errortable.h"

namespace {

const cStringTable::cRow kKvadminStrings[] = {
    {STR_KVA_BANNER, u"kvadmin: Korvane administrative tool.\n"},
    {STR_KVA_USAGE_GENERAL,
     u"Usage:\n"
     u"\n"
     u"Create Configuration File: kvadmin [-m F|--create-cfgfile][options] cfgfile.txt\n"
     u"Print Configuration File: kvadmin [-m f|--print-cfgfile] [options]\n"
     u"Create Policy File: kvadmin [-m P|--create-polfile] [options] polfile.txt\n"
     u"Print Policy File: kvadmin [-m p|--print-polfile] [options]\n"
     u"Remove Encryption: kvadmin [-m R|--remove-encryption] [options] [file1...]\n"
     u"Encryption: kvadmin [-m E|--encrypt] [options] [file1...]\n"
     u"Examine Encryption: kvadmin [-m e|--examine] [options] [file1...]\n"
     u"Generate Keys: kvadmin [-m G|--generate-keys] [options]\n"
     u"\n"
     u"Type 'kvadmin [mode] --help' OR\n"
     u"'kvadmin --help mode [mode...]' OR\n"
     u"'kvadmin --help all' for extended help\n"},
    {STR_KVA_USAGE_CREATE_CFG,
     u"Create Configuration File mode:\n"
     u"  -m F                 --create-cfgfile\n"
     u"  -v                   --verbose\n"
     u"  -s                   --silent, --quiet\n"
     u"  -c cfgfile           --cfgfile cfgfile\n"
     u"  -S sitekey           --site-keyfile sitekey\n"
     u"  -Q passphrase        --site-passphrase passphrase\n"
     u"  -e                   --no-encryption\n"
     u"configfile.txt\n"
     u"\n"
     u"The -v and -s options are mutually exclusive.\n"
     u"Exactly one of -e or -S must be specified.\n"
     u"The -Q option is valid only with -S.\n"
     u"\n"},
    {STR_KVA_USAGE_PRINT_CFG,
     u"Print Configuration File mode:\n"
     u"  -m f                 --print-cfgfile\n"
     u"  -v                   --verbose\n"
     u"  -s                   --silent, --quiet\n"
     u"  -c cfgfile           --cfgfile cfgfile\n"
     u"\n"
     u"The -v and -s options are mutually exclusive.\n"
     u"\n"},
    {STR_KVA_USAGE_CREATE_POL,
     u"Replace Policy File mode:\n"
     u"  -m P                 --create-polfile\n"
     u"  -v                   --verbose\n"
     u"  -s                   --silent, --quiet\n"
     u"  -c cfgfile           --cfgfile cfgfile\n"
     u"  -p polfile           --polfile polfile\n"
     u"  -S sitekey           --site-keyfile sitekey\n"
     u"  -Q passphrase        --site-passphrase passphrase\n"
     u"  -e                   --no-encryption\n"
     u"policyfile.txt\n"
     u"\n"
     u"The -v and -s options are mutually exclusive.\n"
     u"The -e and -S options are mutually exclusive.\n"
     u"The -e and -Q options are mutually exclusive.\n"
     u"\n"},
    {STR_KVA_USAGE_PRINT_POL,
     u"Print Policy File mode:\n"
     u"  -m p                 --print-polfile\n"
     u"  -v                   --verbose\n"
     u"  -s                   --silent, --quiet\n"
     u"  -c cfgfile           --cfgfile cfgfile\n"
     u"  -p polfile           --polfile polfile\n"
     u"  -S sitekey           --site-keyfile sitekey\n"
     u"\n"
     u"The -v and -s options are mutually exclusive.\n"
     u"\n"},
    {STR_KVA_USAGE_REMOVE_ENCRYPTION,
     u"Remove Encryption mode:\n"
     u"  -m R                 --remove-encryption\n"
     u"  -v                   --verbose\n"
     u"  -s                   --silent, --quiet\n"
     u"  -c cfgfile           --cfgfile cfgfile\n"
     u"  -L localkey          --local-keyfile localkey\n"
     u"  -S sitekey           --site-keyfile sitekey\n"
     u"  -P passphrase        --local-passphrase passphrase\n"
     u"  -Q passphrase        --site-passphrase passphrase\n"
     u"file1 [file2 ...]\n"
     u"\n"
     u"The -v and -s options are mutually exclusive.\n"
     u"\n"},
    {STR_KVA_USAGE_ENCRYPT,
     u"Encryption mode:\n"
     u"  -m E                 --encrypt\n"
     u"  -v                   --verbose\n"
     u"  -s                   --silent, --quiet\n"
     u"  -c cfgfile           --cfgfile cfgfile\n"
     u"  -L localkey          --local-keyfile localkey\n"
     u"  -S sitekey           --site-keyfile sitekey\n"
     u"  -P passphrase        --local-passphrase passphrase\n"
     u"  -Q passphrase        --site-passphrase passphrase\n"
     u"file1 [file2 ...]\n"
     u"\n"
     u"The -v and -s options are mutually exclusive.\n"
     u"\n"},
    {STR_KVA_USAGE_EXAMINE,
     u"Examine Encryption mode:\n"
     u"  -m e                 --examine\n"
     u"  -v                   --verbose\n"
     u"  -s                   --silent, --quiet\n"
     u"  -c cfgfile           --cfgfile cfgfile\n"
     u"  -L localkey          --local-keyfile localkey\n"
     u"  -S sitekey           --site-keyfile sitekey\n"
     u"file1 [file2 ...]\n"
     u"\n"
     u"The -v and -s options are mutually exclusive.\n"
     u"\n"},
    {STR_KVA_USAGE_GENERATE_KEYS,
     u"Generate Keys mode:\n"
     u"  -m G                 --generate-keys\n"
     u"  -v                   --verbose\n"
     u"  -s                   --silent, --quiet\n"
     u"  -L localkey          --local-keyfile localkey\n"
     u"  -S sitekey           --site-keyfile sitekey\n"
     u"  -P passphrase        --local-passphrase passphrase\n"
     u"  -Q passphrase        --site-passphrase passphrase\n"
     u"\n"
     u"The -v and -s options are mutually exclusive.\n"
     u"Exactly one of -S or -L must be specified.\n"
     u"\n"},
    {STR_KVA_USING_KEYFILES, u"Using site keyfile: \"%s\" and local keyfile: \"%s\"\n"},
    {STR_KVA_USING_SUPPLIED_PASSPHRASES, u"Using supplied passphrases.\n"},
    {STR_KVA_GENERATING_SITE_KEY, u"Generating site key: %s\n"},
    {STR_KVA_GENERATING_LOCAL_KEY, u"Generating local key: %s\n"},
    {STR_KVA_USING_PLAINTEXT_CFG, u"Using plaintext config file: %s\n"},
    {STR_KVA_WRITING_CFG, u"Writing configuration file: %s\n"},
    {STR_KVA_USING_PLAINTEXT_POL, u"Using plaintext policy file: %s\n"},
    {STR_KVA_SITE_KEYFILE_LINE, u"\tSite Keyfile: "},
    {STR_KVA_LOCAL_KEYFILE_LINE, u"\tLocal Keyfile: "},
    {STR_KVA_SITE_KEY_EXISTS_1, u"The site key file: \""},
    {STR_KVA_SITE_KEY_EXISTS_2, u"\" exists. Overwrite (Y/N)? "},
    {STR_KVA_LOCAL_KEY_EXISTS_1, u"The local key file: \""},
    {STR_KVA_LOCAL_KEY_EXISTS_2, u"\" exists. Overwrite (Y/N)? "},
    {STR_KVA_KEYFILE_BACKED_UP, u"Keyfile backed up as %s\n"},
    {STR_KVA_CONVERTING_FILES, u"Converting files.\n"},
    {STR_KVA_EXAMINING_FILE, u"Examining file: "},
    {STR_KVA_KEYS_DECRYPT, u"The following keys decrypt this file: "},
    {STR_KVA_BACKUP_EXISTS_1, u"Backup file "},
    {STR_KVA_BACKUP_EXISTS_2, u" exists. Overwrite (Y/N)? "},
    {STR_KVA_PASSPHRASE_HINT,
     u"\n"
     u"(When selecting a passphrase, keep in mind that good passphrases typically\n"
     u"have upper and lower case letters, digits and punctuation marks, and are\n"
     u"at least 8 characters in length.)\n"
     u"\n"},
    {STR_KVA_POL_NOT_ALTERED, u"The policy file was not altered.\n"},
    {STR_KVA_ENCODING_NONE, u"Encoding: None\n"},
    {STR_KVA_ENCODING_COMPRESSED, u"Encoding: Compressed\n"},
    {STR_KVA_ENCODING_ASYMMETRIC, u"Encoding: Asymmetric Encryption\n"},
    {STR_KVA_ENCODING_UNRECOGNIZED, u"Encoding: Unrecognized\n"},
    {STR_KVA_TYPE_DATABASE, u"File Type: Korvane Database (Ver %X.%X.%X.%X)\n"},
    {STR_KVA_TYPE_REPORT, u"File Type: Korvane Report (Ver %X.%X.%X.%X)\n"},
    {STR_KVA_TYPE_CONFIG, u"File Type: Korvane Config File (Ver %X.%X.%X.%X)\n"},
    {STR_KVA_TYPE_POLICY, u"File Type: Korvane Policy File (Ver %X.%X.%X.%X)\n"},
    {STR_KVA_TYPE_KEYFILE, u"File Type: Korvane Key File (Ver %X.%X.%X.%X)\n"},
    {STR_KVA_TYPE_UNKNOWN, u"File Type: Unknown\n"},
    {STR_KVA_ENTER_SITE_PASS, u"Enter the site keyfile passphrase:"},
    {STR_KVA_VERIFY_SITE_PASS, u"Verify the site keyfile passphrase:"},
    {STR_KVA_ENTER_LOCAL_PASS, u"Enter the local keyfile passphrase:"},
    {STR_KVA_VERIFY_LOCAL_PASS, u"Verify the local keyfile passphrase:"},
    {STR_KVA_REMOVE_ENCRYPTION_NOTE, u"NOTE: Removing encryption on a file leaves it open to tampering!\n"},
    {STR_KVA_ENCRYPTION_REMOVED, u"Encryption removed from \"%s\" successfully.\n"},
    {STR_KVA_ENCRYPTED, u"\"%s\" encrypted successfully.\n"},
    {STR_KVA_FILE_PREFIX, u"File: \""},
    {STR_KVA_FILE_SUFFIX, u"\"\n"},
    {STR_KVA_GENERATING_KEY, u"Generating key (this may take several minutes)..."},
    {STR_KVA_GENERATION_COMPLETE, u"Key generation complete.\n"},
    {STR_KVA_NO_PLAINTEXT_CFG, u"No plaintext config file specified.\n"},
    {STR_KVA_NO_CFG, u"No config file specified.\n"},
    {STR_KVA_NO_PLAINTEXT_POL, u"No plaintext policy file specified.\n"},
    {STR_KVA_NO_POL, u"No policy file specified.\n"},
    {STR_KVA_CFG_NOT_OPENED, u"Config file could not be opened.\n"},
    {STR_KVA_SITE_KEY_OR_NO_ENCRYPTION, u"Site key file or no-encryption must be specified.\n"},
    {STR_KVA_LOCAL_KEY_REQUIRED, u"Local key file must be specified.\n"},
    {STR_KVA_SITE_OR_LOCAL_KEY, u"Site or local key file must be specified.\n"},
    {STR_KVA_KEYFILES_IDENTICAL, u"Site and local key filenames may not be identical.\n"},
    {STR_KVA_SITE_KEY_MISSING, u"Site key does not exist.  Use -m G mode to generate a new key.\n"},
    {STR_KVA_SITE_KEY_READ_ONLY, u"Site key is read only, cannot overwrite.\n"},
    {STR_KVA_LOCAL_KEY_MISSING, u"Local key does not exist.  Use -m G mode to generate a new key.\n"},
    {STR_KVA_LOCAL_KEY_READ_ONLY, u"Local key is read only, cannot overwrite.\n"},
    {STR_KVA_RENAME_FAILED, u"File could not be renamed "},
    {STR_KVA_FILE_TO_CONVERT, u"File to be converted "},
    {STR_KVA_READ_ONLY_ABORTED, u" is Read Only, key change aborted.\n"},
    {STR_KVA_POL_NOT_PRINTED, u"\nUnable to print policy file."},
    {STR_KVA_CANNOT_ENCRYPT_KEYFILE, u"Can not encrypt a keyfile.\n"},
    {STR_KVA_CANNOT_DECRYPT_KEYFILE, u"Can not remove encryption on a keyfile.\n"},
    {STR_KVA_NO_FILES, u"No files specified.\n"},
    {STR_KVA_SITE_PASS_WITHOUT_KEY, u"Site passphrase was specified without corresponding site keyfile.\n"},
    {STR_KVA_LOCAL_PASS_WITHOUT_KEY, u"Local passphrase was specified without corresponding local keyfile.\n"},
    {STR_KVA_FILE_DOES_NOT_EXIST, u"File does not exist.\n"},
    {STR_KVA_FILE_NOT_OPENED, u"File could not be opened.\n"},
    {STR_KVA_FILE_NOT_READ, u"File could not be read.\n"},
    {STR_KVA_NOT_DATA_FILE, u"File is not a Korvane data file.\n"},
    {STR_KVA_FILE_NOT_EXAMINED, u"File could not be examined.\n"},
    {STR_KVA_ENCODING_UNKNOWN, u"Encoding type is unknown."},
    {STR_KVA_NOT_ENCRYPTED_SKIPPED, u"This file is not encrypted, decryption skipped.\nFilename: "},
    {STR_KVA_REMOVAL_FAILED, u"Encryption removal failed.\nFilename: "},
    {STR_KVA_KEYFILE_NOT_OPENED, u"Error: Provided keyfile could not be opened "},
    {STR_KVA_ALREADY_ENCRYPTED, u"File is currently encrypted.  Skipping.\n"},
    {STR_KVA_ENCRYPTION_FAILED, u"Encryption failed.\n"},
    {STR_KVA_NOT_WRITTEN_TO, u"Error: File could not be written to: "},
    {STR_KVA_ERROR_GENERATING, u"Error generating key, "},
    {STR_KVA_NOT_WRITTEN, u" not written."},
    {STR_KVA_PASS_WITHOUT_KEY, u"Error: A passphrase has been specified without the corresponding key."},
    {STR_KVA_CFG_MISSING_SITEKEY,
     u"A config file can not be created and encrypted with a keyfile unless the same keyfile is specified as the SITEKEYFILE within the new config file text."},
    {STR_KVA_CFG_KEY_MISMATCH_1, u"The specified keyfile \""},
    {STR_KVA_CFG_KEY_MISMATCH_2, u"\" does not match the keyfile specified in the new config file text \""},
    {STR_KVA_CFG_KEY_MISMATCH_3, u"\"."},
};

// Each row ties an error class to the phrase printed before the thrower's message, so a phrase has
// to read on into it. eKVAInvalidHelpMode ends with a colon because the unknown name follows, and
// eKVADecrypt ends with "Filename: " for the same reason. The base class eKVA has no row; the rows
// are for the classes derived from it. A class added to kvadminerrors.h needs its row here and a
// higher count in the assertion below.
const cErrorRow kKvadminErrors[] = {
    KV_ERROR_ROW(eKVASkippingDirectory, u"Skipping Directory."),
    KV_ERROR_ROW(eKVAFileNotFound, u"File not found."),
    KV_ERROR_ROW(eKVAFileAccess, u"File Access."),
    KV_ERROR_ROW(eKVAFileTypeUnknown, u"File Type Unknown."),
    KV_ERROR_ROW(eKVAEncryptionChange, u"Encryption change."),
    KV_ERROR_ROW(eKVAInvalidHelpMode, u"Invalid mode parameter to help:"),
    KV_ERROR_ROW(eKVADecrypt, u"Remove encryption failed.\nFilename: "),
    KV_ERROR_ROW(eKVADecryptCorrupt, u"Remove encryption failed.\nThe file may be corrupt.\nFilename: "),
    KV_ERROR_ROW(eKVACreateCfgMissingSitekey, u"Config file text is missing sitekey."),
    KV_ERROR_ROW(eKVACreateCfgSitekeyMismatch, u"Config file key mismatch."),
};

// The size of the array divided by the size of one row gives the number of rows at compile time.
// Adding or dropping a row without changing the 10 stops the build, which makes the change a
// deliberate one. Only the number is checked, not which classes the rows name.
static_assert(sizeof(kKvadminErrors) / sizeof(kKvadminErrors[0]) == 10, "the tool has 10 error classes");
// The same check for the texts: a new text needs its row and a new total here. An identifier
// listed twice in place of another would still give 93 and pass, so when editing rows compare the
// identifiers with those in the package's header as well.
static_assert(sizeof(kKvadminStrings) / sizeof(kKvadminStrings[0]) == 93, "the tool has 93 texts");

} // namespace

// The order in the body is dependency order: the app library's package, then this tool's own
// errors. The texts are not inserted here, so nothing in this constructor may rely on
// KvadminString giving a text.
cKvadminPackage::cKvadminPackage()
{
    // The result is dropped, as the call is made only so that the app library's package exists
    // before this one registers anything. The tool prints that package's texts next to its own:
    // NotifyBanners, for instance, joins STR_KVA_BANNER from here with STR_VERSION_LONG from
    // there.
    cAppLibPackage::GetInstance();
    // Called during construction, this runs the version of cKvadminPackage itself, even if a class
    // derived from it had one of its own.
    RegisterErrors();
}

// The array is passed whole and without a count, so a new row in kKvadminErrors is registered with
// no change here.
void cKvadminPackage::RegisterErrors() { RegisterErrorRows(kKvadminErrors); }

// Kept apart from the constructor, which registers errors only. Like the error rows, the texts are
// handed over as one array with no count, so a row added to kKvadminStrings needs no change in
// this function.
void cKvadminPackage::LoadStrings() { InsertRows(kKvadminStrings); }

// The tool's sentence is fetched and joined while the base class is being initialised, so the
// texts must be available by the time the error is thrown, not just when it is printed. No
// separator is put between the two parts: the sentence ends with a full stop and the given message
// follows it directly, so any space or line break has to come with the message. An empty message
// leaves the sentence alone.
eKVACreateCfgMissingSitekey::eKVACreateCfgMissingSitekey(const TSTRING& message, uint32_t flags)
    : eKVA(KvadminString(STR_KVA_CFG_MISSING_SITEKEY) + message, flags)
{
}

// The three pieces carry the quotes, so the names are passed without any. With "a.key" given by -S
// and "b.key" in the text, the message reads: The specified keyfile "a.key" does not match the
// keyfile specified in the new config file text "b.key". Both parameters have the same type, so
// the compiler does not notice them exchanged; the key file from the command line comes first.
eKVACreateCfgSitekeyMismatch::eKVACreateCfgSitekeyMismatch(const TSTRING& specifiedKeyFile,
                                                           const TSTRING& configKeyFile, uint32_t flags)
    : eKVA(KvadminString(STR_KVA_CFG_KEY_MISMATCH_1) + specifiedKeyFile + KvadminString(STR_KVA_CFG_KEY_MISMATCH_2)
               + configKeyFile + KvadminString(STR_KVA_CFG_KEY_MISMATCH_3),
           flags)
{
}
