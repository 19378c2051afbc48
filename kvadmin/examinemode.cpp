/*
 * Files are described here without being changed: kind, version, encoding and, for signed ones,
 * which of the two configured keys verifies them. Execute loads both keys once, then reports on
 * each file in turn, going on after a missing or unreadable one but answering 1 at the end. The
 * printing helpers and FileParameters also serve the modes that rewrite files; those use the
 * helpers' bool answers to refuse a file, whereas Execute here ignores them and merely prints.
 */
#include "kvadmin/examinemode.h"
#include "kvadmin/kvadminerrors.h"
#include "kvadmin/kvadminpackage.h"

#include "app/apperrors.h"
#include "app/apppackage.h"
#include "app/configfile.h"
#include "app/fcodatabasefile.h"
#include "app/fcoreport.h"
#include "app/filemanip.h"
#include "app/kvutil.h"
#include "core/cmdlineparser.h"
#include "core/coreerrors.h"
#include "core/usernotify.h"
#include "crypto/cryptoerrors.h"
#include "crypto/keyfile.h"
#include "fco/fileutil.h"

namespace {

// A key file of the configuration or the command line, loaded when it can be.
// A key file's own error is printed as a warning and counts as a failure;
// any other error (no path given) leaves the key out silently.
bool LoadKeyForExamining(cKeyFile& keyFile, const TSTRING& path)
{
    // The narrower handler must stand first, or the general one would swallow key file errors
    // silently.
    try {
        keyFile.LoadFromFile(path.c_str());
    } catch (const eKeyFile& e) {
        PrintWarning(e);
        return false;
    } catch (const eError&) {
    }
    // True does not mean loaded: when no path was given the key stays empty, so Execute asks
    // IsLoaded before using it.
    return true;
}


} // namespace

bool PrintDataFileType(const cFileHeaderID& id, int32_t fileVersion, int level)
{
    int text = STR_KVA_TYPE_UNKNOWN;
    if (id.IsEqual(cFCODatabaseFile::GetFileHeaderID()))
        text = STR_KVA_TYPE_DATABASE;
    else if (id.IsEqual(cFCOReport::GetFileHeaderID()))
        text = STR_KVA_TYPE_REPORT;
    else if (id.IsEqual(cConfigFile::GetFileHeaderID()))
        text = STR_KVA_TYPE_CONFIG;
    else if (id.IsEqual(cPolicyFile::GetFileHeaderID()))
        text = STR_KVA_TYPE_POLICY;
    else if (id.IsEqual(cKeyFile::GetFileHeaderID()))
        text = STR_KVA_TYPE_KEYFILE;
    if (text == STR_KVA_TYPE_UNKNOWN) {
        NotifyText(level, KvadminString(text));
        return false;
    }
    // The version is packed one byte per part: 0x02030100 prints as 2, 3, 1 and 0. The cast to
    // unsigned keeps a top byte of 0x80 or more from shifting down as a negative number.
    const auto version = static_cast<uint32_t>(fileVersion);
    iUserNotify::GetInstance()->Notify(level, RuntimeFormat(KvadminString(text)), version >> 24, (version >> 16) & 0xFF,
                                       (version >> 8) & 0xFF, version & 0xFF);
    return true;
}

bool PrintDataFileEncoding(int encoding, int level)
{
    // Indexed by the encoding itself, so the order must follow the ENCODING_ constants. The range
    // test comes before the lookup; -1, for example, gives the unrecognized text and false.
    static const int kTexts[] = {STR_KVA_ENCODING_NONE, STR_KVA_ENCODING_COMPRESSED, STR_KVA_ENCODING_ASYMMETRIC};
    const bool known = encoding >= ENCODING_NONE && encoding <= ENCODING_SIGNED;
    NotifyText(level, KvadminString(known ? kTexts[encoding] : STR_KVA_ENCODING_UNRECOGNIZED));
    return known;
}

std::vector<TSTRING> FileParameters(const cCmdLineParser& parser)
{
    // Order and duplicates are kept. Without file parameters the list is empty, which the callers'
    // Execute catches with NoFilesNamed.
    std::vector<TSTRING> files;
    cCmdLineIter it(parser);
    if (it.SeekToArg(ID_KVA_PARAMS))
        for (int i = 0; i < it.NumParams(); ++i)
            files.push_back(AbsolutePath(it.ParamAt(i)));
    return files;
}

void cKVAModeExamine::InitCmdLineParser(cCmdLineParser& parser)
{
    AddCommonSwitches(parser);
    parser.AddArg(ID_KVA_EXAMINE, u"", u"examine", cCmdLineParser::NoParams);
    // Key files are registered but no passphrases, because signatures are tested with public keys
    // alone.
    parser.AddArg(ID_KVA_SITE_KEYFILE, u"S", u"site-keyfile", cCmdLineParser::OneParam);
    parser.AddArg(ID_KVA_LOCAL_KEYFILE, u"L", u"local-keyfile", cCmdLineParser::OneParam);
    parser.AddArg(ID_KVA_PARAMS, u"", u"", cCmdLineParser::ManyParams);
}

bool cKVAModeExamine::Init(const cConfigFile* config, const cCmdLineParser& parser)
{
    ReadConfigValues(config);
    ApplyCommandLine(parser);
    mFiles = FileParameters(parser);
    WarnUnlessConfigSignedBySiteKey();
    return true;
}

int cKVAModeExamine::Execute(cErrorBucket*)
{
    if (NoFilesNamed(mFiles))
        return 1;
    bool result = true;
    cKeyFile siteKey;
    cKeyFile localKey;
    // The call stands left of && so that the local key is still loaded after the site key failed;
    // the other way round, a false result would skip it.
    result = LoadKeyForExamining(siteKey, mSiteKeyFile) && result;
    result = LoadKeyForExamining(localKey, mLocalKeyFile) && result;
    const struct {
        cKeyFile& keyFile;
        const TSTRING& path;
        int line;
    } keys[] = {{siteKey, mSiteKeyFile, STR_KVA_SITE_KEYFILE_LINE},
                {localKey, mLocalKeyFile, STR_KVA_LOCAL_KEYFILE_LINE}};
    const TSTRING newline = AppString(STR_APP_NEWLINE);

    for (const TSTRING& name : mFiles) {
        // A directory is skipped without affecting the answer, while a missing file turns it to 1.
        if (cFileUtil::IsDir(name)) {
            cKVUtil::DisplayError(eKVASkippingDirectory(name, eError::NON_FATAL));
            WriteErr(u"\n");
            continue;
        }
        if (!cFileUtil::FileExists(name)) {
            cKVUtil::DisplayError(eKVAFileNotFound(name, eError::NON_FATAL));
            WriteErr(u"\n");
            result = false;
            continue;
        }
        try {
            cFileManip file(name);
            file.LoadHeader();
            NotifyText(0, KvadminString(STR_KVA_FILE_PREFIX) + cKVUtil::DisplayEncode(file.GetFileName())
                          + KvadminString(STR_KVA_FILE_SUFFIX));
            // An unknown kind or encoding is only printed; it neither stops the report on this
            // file nor counts as a failure.
            PrintDataFileType(file.GetHeaderID(), file.GetFileVersion(), 1);
            PrintDataFileEncoding(file.GetEncoding(), 1);
            if (file.GetEncoding() == ENCODING_SIGNED) {
                NotifyText(1, KvadminString(STR_KVA_KEYS_DECRYPT) + newline);
                // Both keys are tried even after one fits, so two paths holding the same key are
                // both listed.
                for (const auto& key : keys) {
                    bool verifies = false;
                    try {
                        // An error during the test counts as not verifying. A signed file that
                        // neither key fits shows the heading with no key under it, and the answer
                        // stays 0.
                        verifies = key.keyFile.IsLoaded() && file.TestKey(*key.keyFile.GetPublicKey());
                    } catch (const eError&) {
                    }
                    if (verifies)
                        NotifyText(0, KvadminString(key.line) + cKVUtil::DisplayEncode(key.path) + newline);
                }
            }
            WriteOut(u"\n");
        } catch (const eFileManip& e) {
            PrintWarning(e);
            WriteErr(u"\n");
            result = false;
        }
    }
    return result ? 0 : 1;
}

TSTRING cKVAModeExamine::GetModeUsage() const { return KvadminString(STR_KVA_USAGE_EXAMINE); }
