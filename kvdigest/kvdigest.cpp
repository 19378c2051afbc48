#include "kvdigest/kvdigest.h"
#include "app/apppackage.h"
#include "app/kvutil.h"
#include "app/programrun.h"
#include "core/archive.h"
#include "core/cmdlineparser.h"
#include "core/coreerrors.h"
#include "core/displayencoder.h"
#include "core/errorreporter.h"
#include "core/fsservices.h"
#include "core/usernotify.h"
#include "core/winutil.h"
#include "fs/fspackage.h"
#include "kvdigest/kvdigestpackage.h"
#include "platform/crtaccess.h"
#include "platform/textout.h"

namespace {

const struct {
    int id;
    const TCHAR* shortName;
    const TCHAR* longName;
    cCmdLineParser::ParamCount count;
} kSwitches[] = {
    {ID_DIGEST_HELP, u"?", u"help", cCmdLineParser::NoParams},
    {ID_DIGEST_CRC32, u"C", u"CRC32", cCmdLineParser::NoParams},
    {ID_DIGEST_MD5, u"M", u"MD5", cCmdLineParser::NoParams},
    {ID_DIGEST_SHA, u"S", u"SHA", cCmdLineParser::NoParams},
    {ID_DIGEST_HAVAL, u"H", u"HAVAL", cCmdLineParser::NoParams},
    {ID_DIGEST_ALL, u"a", u"all", cCmdLineParser::NoParams},
    {ID_DIGEST_HEX, u"h", u"hexadecimal", cCmdLineParser::NoParams},
    {ID_DIGEST_TERSE, u"t", u"terse", cCmdLineParser::NoParams},
    {ID_DIGEST_FILES, u"", u"", cCmdLineParser::ManyParams},
};

// The signatures in output order: the switch that selects each, its class
// and the file-system genre's text that names it.
template <class T>
std::unique_ptr<iSignature> Make()
{
    return std::make_unique<T>();
}
const struct {
    int switchId;
    std::unique_ptr<iSignature> (*create)();
    int nameId;
} kSignatures[] = {
    {ID_DIGEST_CRC32, Make<cCRC32Signature>, STR_FS_PROP_CRC32},
    {ID_DIGEST_MD5, Make<cMD5Signature>, STR_FS_PROP_MD5},
    {ID_DIGEST_SHA, Make<cSHASignature>, STR_FS_PROP_SHA},
    {ID_DIGEST_HAVAL, Make<cHAVALSignature>, STR_FS_PROP_HAVAL},
};

// Files are read in blocks this large: a large file costs few reads, and a
// block still stays in the processor's second-level cache between the read
// and the digests.
constexpr int kReadBlock = 256 * 1024;

// Normal form: the name of a value, left-adjusted in this many columns.
constexpr size_t kNameColumns = 20;
const TSTRING kRule = TSTRING(80, u'-') + u"\n";

void Out(const TSTRING& text) { WriteText(eStream::Out, text); }

// An error printed by the reporter, after what standard output holds so far.
void PrintError(const eError& error)
{
    FlushText(eStream::Out);
    cKVUtil::DisplayError(error);
}

// The tool's banner, the version banner and the text, each followed by a
// line break.
void PrintBannersAnd(const TSTRING& text)
{
    Out(KvdigestString(STR_KVDIGEST_BANNER) + u"\n" + AppString(STR_VERSION_LONG) + u"\n" + text + u"\n");
}

// The name as it may be printed: characters that would not print safely,
// whitespace among them, become escapes.
TSTRING DisplayName(const TSTRING& name)
{
    TSTRING shown = name;
    cDisplayEncoder::For(cEncoder::DISPLAY).Encode(shown);
    return shown;
}

void PrintDigestFileHeader(const TSTRING& shownName) { Out(kRule + u"Signatures for file: " + shownName + u"\n\n"); }

// False only when the name leads to nothing at all; any other failure of the
// test counts as existing, and the status will tell.
bool DigestFileExists(const TSTRING& name)
{
    return _waccess(name.c_str(), 0) == 0 || GetLastError() != ERROR_FILE_NOT_FOUND;
}

// One file: its header, then its values or the message why there are none.
// Answers whether it was hashed.
bool DigestFile(const TSTRING& name, cKvdigestSettings& settings, cArchiveHashRunner& runner)
{
    const TSTRING shown = DisplayName(name);
    if (!settings.terse)
        PrintDigestFileHeader(shown);
    if (!DigestFileExists(name)) {
        Out(KvdigestString(STR_KVDIGEST_DOES_NOT_EXIST) + u": " + shown + u"\n");
        return false;
    }
    cFileStatInfo status;
    try {
        iFSServices::GetInstance().Stat(name, status);
    } catch (const eFSServices& e) {
        PrintError(e);
        return false;
    }
    // Only the status is asked before this: a directory, a FIFO or a device
    // is never opened.
    if (status.fileType != cFileStatInfo::TY_FILE) {
        Out(shown + KvdigestString(STR_KVDIGEST_NOT_REGULAR) + u"\n");
        return false;
    }
    cFileArchive archive;
    try {
        archive.OpenRead(name.c_str());
    } catch (const eArchive&) {
        Out(KvdigestString(STR_KVDIGEST_NOT_OPENED) + u": " + shown + u"\n");
        return false;
    }
    archive.Seek(0, cBidirArchive::BEGINNING);
    runner.CalculateSignatures(archive);
    archive.Close();

    TSTRING text;
    for (const auto& [signature, displayName] : settings.signatures) {
        const TSTRING value = settings.hexadecimal ? signature->AsStringHex() : signature->AsString();
        if (settings.terse) {
            text += value + u" ";
        } else {
            text += displayName;
            text.append(displayName.size() < kNameColumns ? kNameColumns - displayName.size() : 0, u' ');
            text += value + u"\n";
        }
    }
    if (settings.terse)
        text += u"\n";
    Out(text);
    return true;
}

int RunTool(int argc, TCHAR* argv[])
{
    KvdigestStartup();
    cKvdigestSettings settings;
    if (argc <= 1) {
        PrintBannersAnd(AppString(STR_GET_HELP));
        return 1;
    }
    if (TSTRINGVIEW(argv[1]) == u"--version") {
        Out(AppString(STR_VERSION_LONG) + u"\n");
        return 0;
    }
    cCmdLineParser parser;
    AddDigestSwitches(parser);
    try {
        parser.Parse(argc, argv);
    } catch (const eError& e) {
        PrintError(e);
        WriteText(eStream::Err, AppString(STR_GET_HELP) + u"\n", true);
        return 1;
    }
    if (parser.ArgInList(ID_DIGEST_HELP) || !InitDigestSettings(parser, settings)) {
        PrintBannersAnd(KvdigestString(STR_KVDIGEST_USAGE));
        return 1;
    }
    return RunDigest(settings);
}

} // namespace

void AddDigestSwitches(cCmdLineParser& parser)
{
    for (const auto& row : kSwitches)
        parser.AddArg(row.id, row.shortName, row.longName, row.count);
}

bool InitDigestSettings(const cCmdLineParser& parser, cKvdigestSettings& settings)
{
    bool selected[ID_DIGEST_HAVAL + 1] = {};
    bool filesGiven = false;
    for (cCmdLineIter it(parser); !it.Done(); it.Next()) {
        const int id = it.ArgId();
        switch (id) {
        case ID_DIGEST_HELP:
            return false;
        case ID_DIGEST_CRC32:
        case ID_DIGEST_MD5:
        case ID_DIGEST_SHA:
        case ID_DIGEST_HAVAL:
            selected[id] = true;
            break;
        case ID_DIGEST_ALL:
            for (const auto& row : kSignatures)
                selected[row.switchId] = true;
            break;
        case ID_DIGEST_HEX:
            settings.hexadecimal = true;
            break;
        case ID_DIGEST_TERSE:
            settings.terse = true;
            break;
        case ID_DIGEST_FILES:
            for (int i = 0; i < it.NumParams(); ++i)
                settings.files.push_back(it.ParamAt(i));
            filesGiven = true;
            break;
        default:
            break;
        }
    }
    bool any = false;
    for (const auto& row : kSignatures)
        any = any || selected[row.switchId];
    settings.signatures.clear();
    for (const auto& row : kSignatures)
        if (selected[row.switchId] || !any)
            settings.signatures.emplace_back(row.create(), FSString(row.nameId));
    return filesGiven;
}

int RunDigest(cKvdigestSettings& settings)
{
    if (settings.files.empty())
        return 0;
    cArchiveHashRunner runner(kReadBlock);
    for (const auto& entry : settings.signatures)
        runner.AddSig(entry.first.get());
    int result = 0;
    for (const TSTRING& name : settings.files)
        if (!DigestFile(name, settings, runner))
            result = 1;
    if (!settings.terse)
        Out(kRule);
    return result;
}

void KvdigestStartup()
{
    cKvdigestPackage::GetInstance();
    static cUserNotifyStdout notifier(1);
    iUserNotify::SetInstance(&notifier);
    static cErrorReporter reporter;
    static cErrorTracer tracer;
    tracer.SetChild(&reporter);
    static cWin32FSServices services;
    iFSServices::SetInstance(&services);
}

int KvdigestMain(int argc, TCHAR* argv[])
{
    // Its own start-up (KvdigestStartup) and only its own errors caught.
    cProgramStart start;
    start.appInit = false;
    start.outOfMemoryText = nullptr;
    return RunConsoleProgram(start, [&](cAppInit*) { return RunTool(argc, argv); });
}
