// cKVUtil: reading and writing the data files.
#include "app/kvutil.h"
#include "app/appinit.h"
#include "app/apperrors.h"
#include "app/apppackage.h"
#include "app/configfile.h"
#include "app/datafilelock.h"
#include "app/fcodatabasefile.h"
#include "app/fcoreport.h"

#include "core/archive.h"
#include "core/cmdlineparser.h"
#include "core/coreerrors.h"
#include "core/fileheader.h"
#include "core/fsservices.h"
#include "core/ntmbs.h"
#include "core/serializablestring.h"
#include "core/serializerimpl.h"
#include "core/usernotify.h"
#include "crypto/crypto.h"
#include "crypto/cryptoarchive.h"
#include "crypto/keyfile.h"
#include "fco/fileutil.h"
#include "platform/drivemap.h"
#include "platform/win32base.h"

#include <cerrno>
#include <cstring>

namespace {

// Eight characters, the newline included; the array itself has a ninth byte for the terminator,
// which is not written.
constexpr char kPolicyMarker[] = "#POLTXT\n";
constexpr char kConfigMarker[] = "#CFGTXT\n";
// Shared by both markers and used as a plain byte count, so a marker of another length cannot be
// added without changing how it is used.
constexpr size_t kMarkerLength = 8;
// The line added to a missing report's error.
constexpr TCHAR kNameAnotherReport[] = u"Use -r to name another report file.";

// The callers pass 1 for a file written and 2 for a file opened, so opens belong to the verbose
// output.
void NotifyFile(int level, int textId, const TSTRING& fileName)
{
    iUserNotify::GetInstance()->Notify(level, u"%s%s\n", AppString(textId), cKVUtil::DisplayEncode(fileName));
}

// The noreturn mark lets a function such as IsFileEncrypted end a path with this call instead of a
// return value.
[[noreturn]] void RaiseInputFormat(const TSTRING& fileName)
{
    throw eSerializerInputStreamFmt(TSTRING(), fileName, eSerializer::TY_FILE);
}

// Runs the body and replaces any error it raises by an ePoly of the same ID
// and flags whose message names the file.
template <class tBody>
void NamingTheFile(const TSTRING& fileName, tBody&& body)
{
    // The first handler that fits is taken, so the most general one has to stay last. What leaves
    // here is an ePoly, so callers must go by the error ID and can no longer catch the original
    // class.
    try {
        body();
    } catch (const ePoly&) {
        // An ePoly passes unchanged; its message is taken to be complete, and wrapping it again
        // could name the file twice.
        throw;
    } catch (const eArchiveCrypto& e) {
        // Its registered text already says that the file could not be
        // decrypted; the message text would say it again.
        throw ePoly(e.GetErrorId(), FormatFileErrorText(e.GetMsg(), fileName), e.GetFlags());
    } catch (const eFileError& e) {
        // It names the file (or the name it is written under) itself: the
        // one name given here stands for both.
        throw ePoly(e.GetErrorId(), FormatFileErrorText(e.GetMsg(), fileName), e.GetFlags());
    } catch (const eError& e) {
        throw ePoly(e.GetErrorId(), FormatFileErrorText(e.GetMessageText(), fileName), e.GetFlags());
    }
}

// Reads what is left of a body, so that every remaining block is checked
// and the end of the compressed stream is reached.
void ReadToEnd(cArchive& body)
{
    constexpr int kPiece = 1 << 16;
    // A short read marks the end. With 150000 bytes left the reads give 65536, 65536 and 18928,
    // and the last one stops the loop; with exactly 131072 left a third read of 0 bytes is needed.
    while (body.Read(nullptr, kPiece) == kPiece) {
    }
}

// The header of a data file, read through a serializer named by the file.
void ReadHeader(cArchive& archive, const TSTRING& fileName, cFileHeader& header)
{
    cSerializerImpl serializer(&archive, cSerializerImpl::S_READ, fileName);
    header.Read(&serializer);
}

// The payload of a text data file without its marker; a payload without it
// raises eSerializerInputStreamFmt naming the file.
std::string StripMarker(const std::string& payload, const char* marker, const TSTRING& fileName)
{
    // The size is tested first, so that the comparison does not run past a short payload. A
    // payload of just the marker is valid and gives an empty text.
    if (payload.size() < kMarkerLength || std::memcmp(payload.data(), marker, kMarkerLength) != 0)
        RaiseInputFormat(fileName);
    return payload.substr(kMarkerLength);
}

// Reads the one object of a text data file's body.
void ReadTextPayload(cArchive& body, const TSTRING& fileName, cSerializableNString& payload)
{
    cSerializerImpl serializer(&body, cSerializerImpl::S_READ, fileName);
    serializer.Begin();
    serializer.ReadObjectInPlace(&payload);
    serializer.End();
    ReadToEnd(body);
}

} // namespace

const cFileHeaderID& cPolicyFile::GetFileHeaderID()
{
    // Built on the first call, so it does not depend on the order in which other static objects
    // are set up, and the reference stays good afterwards.
    static const cFileHeaderID id(u"cPolicyFile");
    return id;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// Writes one data file: the new file replaces `into`, the file itself or a
// staging name beside it; the errors name the file.
void WriteDataFile(const TSTRING& fileName, const TSTRING& into, const iTypedSerializable* headerObject,
                   const iTypedSerializable* object, cFileHeader& header, bool sign, const cElGamalSigPrivateKey* key)
{
    // A directory is turned away before the open, with the system's own text for that case as the
    // reason.
    if (cFileUtil::IsDir(fileName)) {
        TSTRING text;
        FormatWin32ErrorText(text, static_cast<int>(Win32ErrorFromErrno(EISDIR)));
        throw eArchiveWrite(fileName, text);
    }
    // Both checks look at fileName even when a staging name is written, because fileName is what
    // the data is finally meant to replace.
    if (cFileUtil::FileExists(fileName) && !cFileUtil::IsRegularFile(fileName))
        throw eArchiveNotRegularFile(fileName);

    cFileArchive file;
    try {
        file.OpenReadWrite(into.c_str(), cFileArchive::FA_REPLACE);
    } catch (const eArchive& e) {
        // The error is raised again under fileName, so the user does not meet a staging name they
        // never chose.
        throw eArchiveWrite(fileName, e.GetMsg());
    }
    cKVUtil::SaveObjectToArchive(file, fileName, headerObject, object, header, sign, key);
    // Reached only when header and body are complete; an earlier error leaves by exception and
    // skips this call.
    file.Close();
}

// The same under a new staging name beside the file, which is answered.
TSTRING StageDataFile(const TSTRING& fileName, const cFileHeaderID& id, const iTypedSerializable* object, bool sign,
                      const cElGamalSigPrivateKey* key)
{
    // Built from the whole path, so the staged file lies in the same directory as the one it
    // stands in for. MakeTempName alters the string in place.
    TSTRING staged = fileName + u".kvnewXXXXXX";
    try {
        iFSServices::GetInstance().MakeTempName(staged);
    } catch (const eFSServices& e) {
        throw eArchiveWrite(fileName, e.GetMsg());
    }
    cFileHeader header;
    header.SetId(id);
    WriteDataFile(fileName, staged, nullptr, object, header, sign, key);
    // The file now belongs to the caller: nothing here moves it over fileName or deletes it.
    return staged;
}

} // namespace

void cKVUtil::SaveObjectToFile(const TSTRING& fileName, const iTypedSerializable* headerObject,
                               const iTypedSerializable* object, cFileHeader& header, bool sign,
                               const cElGamalSigPrivateKey* key)
{
    // Both names are the same, so the file is replaced directly with no staging step for the
    // caller to finish.
    WriteDataFile(fileName, fileName, headerObject, object, header, sign, key);
}

void cKVUtil::SaveObjectToArchive(cArchive& archive, const TSTRING& fileName, const iTypedSerializable* headerObject,
                                  const iTypedSerializable* object, cFileHeader& header, bool sign,
                                  const cElGamalSigPrivateKey* key)
{
    NamingTheFile(fileName, [&] {
        // Signing without a key is a mistake in the calling code, caught before the first byte
        // goes to the archive.
        if (sign && !key)
            throw eInternal(u"kvutil.cpp", __LINE__);
        // The caller supplies the ID and, for a configuration file, the baggage. Version and
        // encoding are set here, so whatever the caller put in them is overwritten.
        header.SetVersion(FILE_VERSION);
        header.SetEncoding(sign ? ENCODING_SIGNED : ENCODING_COMPRESSED);
        {
            // The header goes straight to the archive, outside the compressed or signed body,
            // which is what lets it be read without a key. The scope ends this serializer before
            // the body's begins.
            cSerializerImpl serializer(&archive, cSerializerImpl::S_WRITE, fileName);
            header.Write(&serializer);
        }
        // Both bodies are declared outside the branch because body points at one of them until the
        // finish below.
        cElGamalSigArchive signedBody;
        cNullCryptoArchive plainBody;
        cArchive* body;
        if (sign) {
            signedBody.SetWrite(&archive, key);
            body = &signedBody;
        } else {
            plainBody.Start(&archive);
            body = &plainBody;
        }
        cSerializerImpl serializer(body, cSerializerImpl::S_WRITE, fileName);
        serializer.Begin();
        // The load side must ask for a header object exactly when one was written here: SaveReport
        // passes one and so does LoadReport, while databases and text files have none.
        if (headerObject)
            serializer.WriteObjectInPlace(headerObject);
        serializer.WriteObjectInPlace(object);
        serializer.End();
        // Finished after the serializer has ended, and by an explicit call inside the lambda, so
        // that a failure in the last output also names the file.
        if (sign)
            signedBody.FinishWrite();
        else
            plainBody.Finish();
    });
}

namespace {

void SaveWithId(const TSTRING& fileName, const cFileHeaderID& id, const iTypedSerializable* headerObject,
                const iTypedSerializable* object, bool sign, const cElGamalSigPrivateKey* key, int wroteText)
{
    cFileHeader header;
    header.SetId(id);
    cKVUtil::SaveObjectToFile(fileName, headerObject, object, header, sign, key);
    // Told after the save, so a failed write is not announced as done.
    NotifyFile(1, wroteText, fileName);
}

} // namespace

void cKVUtil::SaveDatabase(const TSTRING& fileName, const cFCODatabaseFile& db, bool sign,
                           const cElGamalSigPrivateKey* key)
{
    SaveWithId(fileName, cFCODatabaseFile::GetFileHeaderID(), nullptr, &db, sign, key, STR_WRITE_DB_FILE);
}

void cKVUtil::SaveReport(const TSTRING& fileName, const cFCOReportHeader& header, const cFCOReport& report,
                         bool sign, const cElGamalSigPrivateKey* key)
{
    SaveWithId(fileName, cFCOReport::GetFileHeaderID(), &header, &report, sign, key, STR_WRITE_REPORT_FILE);
}

void cKVUtil::SavePolicyText(const TSTRING& fileName, const std::string& text, bool sign,
                             const cElGamalSigPrivateKey* key)
{
    // The explicit length keeps the terminator out of the payload. A text of "abc" gives 11 bytes,
    // the marker's 8 and then 3.
    cSerializableNString payload(std::string(kPolicyMarker, kMarkerLength) + text);
    SaveWithId(fileName, cPolicyFile::GetFileHeaderID(), nullptr, &payload, sign, key, STR_WRITE_POLICY_FILE);
}

TSTRING cKVUtil::StageDatabase(const TSTRING& fileName, const cFCODatabaseFile& db, bool sign,
                               const cElGamalSigPrivateKey* key)
{
    // Unlike SaveDatabase this announces nothing, since the file under its real name has not
    // changed yet.
    return StageDataFile(fileName, cFCODatabaseFile::GetFileHeaderID(), &db, sign, key);
}

TSTRING cKVUtil::StagePolicyText(const TSTRING& fileName, const std::string& text, bool sign,
                                 const cElGamalSigPrivateKey* key)
{
    // The same marker as in SavePolicyText; without it LoadPolicyText would refuse the file once
    // it is in place.
    cSerializableNString payload(std::string(kPolicyMarker, kMarkerLength) + text);
    return StageDataFile(fileName, cPolicyFile::GetFileHeaderID(), &payload, sign, key);
}

void cKVUtil::SavePolicyFromTextFile(const TSTRING& fileName, const TSTRING& textFileName, bool sign,
                                     const cElGamalSigPrivateKey* key)
{
    cFileArchive text;
    text.OpenRead(textFileName.c_str());
    int64_t length = text.GetLength();
    // The length is handed to ReadBytes as an int, so a file above 2147483647 bytes is refused
    // before memory is taken for it.
    if (length > INT32_MAX)
        throw eArchiveRead(textFileName, TSTRING());
    std::string bytes(static_cast<size_t>(length), '\0');
    int got = text.ReadBytes(bytes.data(), static_cast<int>(length));
    // Cuts the buffer to what arrived, so a short read leaves no zero bytes at the end: 100 asked
    // and 80 read gives 80. A result of 0 or less gives an empty policy.
    bytes.resize(static_cast<size_t>(got > 0 ? got : 0));
    text.Close();
    SavePolicyText(fileName, bytes, sign, key);
}

void cKVUtil::WriteConfigText(const TSTRING& fileName, const TSTRING& text, bool sign,
                              const cElGamalSigPrivateKey* key)
{
    std::string narrow;
    // The text is wide in memory and narrow in the file; ReadConfigText turns it back through
    // ConvertText.
    AssignWideToNarrow(narrow, text);
    cSerializableNString payload(std::string(kConfigMarker, kMarkerLength) + narrow);

    cFileHeader header;
    header.SetId(cConfigFile::GetFileHeaderID());
    header.SetVersion(FILE_VERSION);
    // The public half of the signing key goes into the header, which is how ReadConfigText can
    // verify the file without being given a key. Signing asked for without a key skips this and is
    // refused in SaveObjectToArchive.
    if (sign && key) {
        cElGamalSigPublicKey publicKey(*key);
        std::vector<uint8_t> blob(static_cast<size_t>(publicKey.GetBlobSize()));
        publicKey.WriteBlob(blob.data());
        header.GetBaggage().Write(blob.data(), static_cast<int>(blob.size()));
    }
    // SaveWithId would build a header of its own and lose the baggage, so the save and the notice
    // are done separately here.
    SaveObjectToFile(fileName, nullptr, &payload, header, sign, key);
    NotifyFile(1, STR_WRITE_CONFIG_FILE, fileName);
}

// ---------------------------------------------------------------------------
// Reading

void cKVUtil::LoadObjectFromFile(const TSTRING& fileName, iTypedSerializable* headerObject,
                                 iTypedSerializable* object, const cFileHeaderID& expected,
                                 const cElGamalSigPublicKey* key, bool& wasSigned)
{
    cFileArchive file;
    file.OpenRead(fileName.c_str());
    // No lock is taken at this level; LoadDatabase and LoadPolicyText hold a shared one around
    // their call.
    LoadObjectFromArchive(file, fileName, headerObject, object, expected, key, wasSigned);
    file.Close();
}

void cKVUtil::LoadObjectFromArchive(cArchive& archive, const TSTRING& fileName, iTypedSerializable* headerObject,
                                    iTypedSerializable* object, const cFileHeaderID& expected,
                                    const cElGamalSigPublicKey* key, bool& wasSigned)
{
    cFileHeader header;
    // Outside NamingTheFile, as the serializer is already given the file's name. Errors raised up
    // to the version check therefore keep their own classes.
    ReadHeader(archive, fileName, header);
    // The kind comes before the version, so a file of another kind is reported as a wrong format
    // and not as a version mismatch.
    if (!header.GetId().IsEqual(expected))
        RaiseInputFormat(fileName);
    if (header.GetVersion() != FILE_VERSION)
        throw eSerializerVersionMismatch(TSTRING(), fileName, eSerializer::TY_FILE);

    NamingTheFile(fileName, [&] {
        cElGamalSigArchive signedBody;
        cNullCryptoArchive plainBody;
        cArchive* body;
        if (header.GetEncoding() == ENCODING_SIGNED) {
            iUserNotify::GetInstance()->Notify(2, u"%s", AppString(STR_FILE_ENCRYPTED));
            // Set before the key is tested, so the caller learns that the file is signed even when
            // the missing key raises an error.
            wasSigned = true;
            if (!key)
                throw eSerializerEncryption(TSTRING());
            signedBody.SetRead(&archive, key);
            body = &signedBody;
        } else if (header.GetEncoding() == ENCODING_COMPRESSED) {
            wasSigned = false;
            plainBody.Start(&archive);
            body = &plainBody;
        } else {
            // wasSigned is not set on this path, nor when the header is refused above, so a caller
            // that looks at it after an error must initialise it.
            throw eSerializerInputStreamFmt(TSTRING());
        }
        cSerializerImpl serializer(body, cSerializerImpl::S_READ, fileName);
        serializer.Begin();
        // Read in the order in which SaveObjectToArchive wrote them.
        if (headerObject)
            serializer.ReadObjectInPlace(headerObject);
        serializer.ReadObjectInPlace(object);
        serializer.End();
        ReadToEnd(*body);
    });
}

void cKVUtil::LoadDatabase(const TSTRING& fileName, cFCODatabaseFile& db, const cElGamalSigPublicKey* key,
                           bool& wasSigned)
{
    NotifyFile(2, STR_OPEN_DB_FILE, fileName);
    db.SetFileName(fileName);
    // Taken before the file is opened and held until the database is loaded, so that a writer
    // under the exclusive lock cannot replace it in between.
    cDataFileLock lock(fileName, cDataFileLock::SHARED);
    LoadObjectFromFile(fileName, nullptr, &db, cFCODatabaseFile::GetFileHeaderID(), key, wasSigned);
}

void cKVUtil::LoadReport(const TSTRING& fileName, cFCOReportHeader& header, cFCOReport& report,
                         const cElGamalSigPublicKey* key, bool& wasSigned)
{
    NotifyFile(2, STR_OPEN_REPORT_FILE, fileName);
    LoadObjectFromFile(fileName, &header, &report, cFCOReport::GetFileHeaderID(), key, wasSigned);
}

void cKVUtil::TestReportExists(const TSTRING& fileName)
{
    try {
        // The error is caught by non-const reference, so the change to its message is made in the
        // object being thrown, and the rethrow keeps its class and ID.
        cFileUtil::TestFileExists(fileName);
    } catch (eError& e) {
        TSTRING text = e.GetMsg();
        // Puts the hint on a line of its own without doubling a newline that is already there; an
        // empty message becomes the hint alone.
        if (!text.empty() && text.back() != u'\n')
            text += u'\n';
        e.SetMsg(text + kNameAnotherReport);
        throw;
    }
}

void cKVUtil::LoadPolicyText(const TSTRING& fileName, std::string& text, const cElGamalSigPublicKey* key)
{
    // Comes before the lock, so that a missing file is reported as such by this test.
    cFileUtil::TestFileExists(fileName);
    cDataFileLock lock(fileName, cDataFileLock::SHARED);
    cSerializableNString payload;
    bool wasSigned = false;
    LoadObjectFromFile(fileName, nullptr, &payload, cPolicyFile::GetFileHeaderID(), key, wasSigned);
    // The caller's text is assigned last, so it is unchanged when reading or verifying fails.
    text = StripMarker(payload.mString, kPolicyMarker, fileName);
}

void cKVUtil::ReadConfigText(const TSTRING& fileName, TSTRING& text, cArchive* keyArchive)
{
    NotifyFile(2, STR_OPEN_CONFIG_FILE, fileName);
    cFileArchive file;
    file.OpenRead(fileName.c_str());
    cFileHeader header;
    try {
        ReadHeader(file, fileName, header);
    } catch (const eError&) {
        // Whatever goes wrong in the header is reported as a wrong format, whereas
        // LoadObjectFromArchive passes the first error on.
        RaiseInputFormat(fileName);
    }
    if (!header.GetId().IsEqual(cConfigFile::GetFileHeaderID()))
        RaiseInputFormat(fileName);
    if (header.GetVersion() != FILE_VERSION)
        throw eSerializerVersionMismatch(TSTRING(), fileName, eSerializer::TY_FILE);

    cSerializableNString payload;
    if (header.GetEncoding() == ENCODING_SIGNED) {
        iUserNotify::GetInstance()->Notify(2, u"%s%s", AppString(STR_FILE_ENCRYPTED), AppString(STR_APP_NEWLINE));
        const cMemoryArchive& baggage = header.GetBaggage();
        // A signed file that carries no key cannot be verified, so it is refused before the key is
        // built.
        if (baggage.GetLength() == 0)
            RaiseInputFormat(fileName);
        cElGamalSigPublicKey key(baggage.GetBuffer(), static_cast<int>(baggage.GetLength()));
        cElGamalSigArchive body;
        body.SetRead(&file, &key);
        ReadTextPayload(body, fileName, payload);
        // Done after the payload has been read to its end, so the caller receives a key that has
        // already been used to verify this body. For an unsigned file the archive stays untouched,
        // and callers take its length of 0 as the sign of that.
        if (keyArchive)
            keyArchive->WriteBytes(baggage.GetBuffer(), static_cast<int>(baggage.GetLength()));
    } else if (header.GetEncoding() == ENCODING_COMPRESSED) {
        cNullCryptoArchive body;
        body.Start(&file);
        ReadTextPayload(body, fileName, payload);
    } else {
        RaiseInputFormat(fileName);
    }
    file.Close();
    // Converted after the marker is stripped and assigned last, so text keeps its old value on
    // failure.
    text = cConfigFile::ConvertText(StripMarker(payload.mString, kConfigMarker, fileName));
}

TSTRING cKVUtil::ConfigFilePath(const TSTRING* given)
{
    TSTRING full;
    if (given)
        iFSServices::GetInstance().MakeFullPath(full, *given, TSTRING());
    else
        iFSServices::GetInstance().MakeFullPath(full, AppString(STR_DEF_CFG_FILENAME), cAppInit::GetExecutableDir());
    return PosixName(full);
}

void cKVUtil::LoadConfigFile(cConfigFile& config, const cCmdLineParser& cmdLine, int cfgSwitchId,
                             TSTRING& pathUsed)
{
    cCmdLineIter it(cmdLine);
    // The switch without a value counts as not given and falls back to the default path.
    const bool given = it.SeekToArg(cfgSwitchId) && it.NumParams() > 0;
    // Set before the existence test, so the caller can name the path even when that test raises an
    // error.
    pathUsed = ConfigFilePath(given ? &it.ParamAt(0) : nullptr);

    cFileUtil::TestFileExists(pathUsed);
    TSTRING text;
    ReadConfigText(pathUsed, text);
    config.ParseText(text);
}

// There are three outcomes: false for an unsigned configuration file, true when its key equals the
// site key, and an error when the two differ.
bool cKVUtil::CheckCfgSiteKey(const TSTRING& configPath, const TSTRING& siteKeyPath)
{
    cMemoryArchive keyArchive;
    try {
        TSTRING scratch;
        ReadConfigText(configPath, scratch, &keyArchive);
    } catch (const eArchive& e) {
        // Just archive errors are turned into the corrupted-file error; a serializer error, such
        // as a wrong format or version, passes as it is.
        throw eKVUtilCorruptedFile(FormatFileErrorText(e.GetMessageText(), configPath));
    }
    // Returns before the key file is loaded, so an unsigned configuration file can be checked
    // without a site key file.
    if (keyArchive.GetLength() == 0)
        return false;

    cKeyFile siteKey;
    LoadKeyFile(siteKey, siteKeyPath);
    cElGamalSigPublicKey key(keyArchive.GetBuffer(), static_cast<int>(keyArchive.GetLength()));
    if (key.IsEqual(*siteKey.GetPublicKey()))
        return true;
    throw eKVUtilCfgKeyMismatch(AppString(STR_CFG_KEY_MISMATCH_1) + configPath + AppString(STR_CFG_KEY_MISMATCH_2)
                                + siteKeyPath + AppString(STR_CFG_KEY_MISMATCH_3));
}

bool cKVUtil::IsFileEncrypted(const TSTRING& fileName, const cFileHeaderID& expected, const TSTRING& extra)
{
    try {
        cFileArchive file;
        file.OpenRead(fileName.c_str());
        cFileHeader header;
        // The header alone is read, so no key is needed and damage in the body goes unnoticed
        // here.
        ReadHeader(file, fileName, header);
        if (header.GetId().IsEqual(expected)) {
            if (header.GetEncoding() == ENCODING_SIGNED)
                return true;
            if (header.GetEncoding() == ENCODING_COMPRESSED)
                return false;
        }
        // Reached for an unexpected ID and for an encoding that is neither of the two. Raised
        // inside the try block, so it gets the same display as a file that cannot be opened.
        RaiseInputFormat(fileName);
    } catch (const eError& e) {
        // Errors outside these two families are not about the file's content or access, so they go
        // on to the caller undisplayed.
        if (!dynamic_cast<const eArchive*>(&e) && !dynamic_cast<const eSerializer*>(&e))
            throw;
        TSTRING message = e.GetMessageText();
        message = message.empty() ? extra : message + u"\n" + extra;
        DisplayError(ePoly(e.GetErrorId(), message, e.GetFlags()));
        // The message has been shown by now; the blank error stops the caller without carrying the
        // text a second time.
        throw ePoly();
    }
}
