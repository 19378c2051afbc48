// The application utilities: reading and writing every data file, loading
// key files and unsealing private keys (with the passphrase asked for at the
// console when none is given), turning command-line object words into
// sections and names, the host facts of file headers, and printing errors
// and names.
//
// Data files. Every data file is a cFileHeader (core/fileheader.h) and a
// body written through the archive of its encoding: 1 compressed
// (cNullCryptoArchive), 2 compressed and signed (cElGamalSigArchive), file
// version 0x02020000. Inside the body a serializer frames, between its
// begin and end, an optional header object and the main object, both in
// place:
//   file            type ID             header object     main object
//   database        "cFCODatabaseFile"  none              cFCODatabaseFile
//   report          "cFCOReport"        cFCOReportHeader  cFCOReport
//   policy          "cPolicyFile"       none              cSerializableNString "#POLTXT\n" + text
//   configuration   "cConfigFile"       none              cSerializableNString "#CFGTXT\n" + text
// Databases and reports are signed with the local key, policy and
// configuration files with the site key; a signed configuration file holds
// the public key blob of the key that signed it as its header's baggage.
//
// Every writer replaces the file whole: the new file (mode 0600) is written
// beside the old one, synced and renamed over it, so a failed or interrupted
// write leaves the old file as it was. A reader reads the whole body, so a
// signed body cut short, reordered or extended is refused. Databases and
// policy files are read under a shared cDataFileLock (app/datafilelock.h):
// the runs that replace them hold the exclusive one.
//
// Progress lines go to the process-wide notifier: "Wrote ...: <name>" at
// level 1 after each write, "Opening ...: <name>" at level 2 before reads;
// names are display-encoded (DisplayEncode).
//
// Private keys returned are owned by their key file (released through it);
// passphrases and every copy the utilities make of them are overwritten
// once used, whatever the outcome.
#pragma once

#include "fco/fconame.h"
#include "platform/tchar.h"

#include <cstdint>
#include <string>
#include <vector>

class cArchive;
class cCmdLineParser;
class cConfigFile;
class cElGamalSigPrivateKey;
class cElGamalSigPublicKey;
class cFCODatabaseFile;
class cFCOReport;
class cFCOReportHeader;
class cFileHeader;
class cFileHeaderID;
class cKeyFile;
class cPrivateKeyHandle;
class cUcs2String;
class eError;
class iTypedSerializable;

// The file-type ID of policy files, "cPolicyFile".
class cPolicyFile {
public:
    static const cFileHeaderID& GetFileHeaderID();
};

class cKVUtil {
public:
    // The data-file version this system writes and reads.
    static constexpr int32_t FILE_VERSION = 0x02020000;
    // Key kinds of the passphrase prompts.
    enum : int { KEY_SITE = 0, KEY_LOCAL = 1 };
    // The delay every caller passes before unsealing a private key.
    static constexpr int PASSPHRASE_DELAY = 2;

    // --- Writing -------------------------------------------------------
    // Writes one data file: the header (its version and encoding set here:
    // 2 when sign, else 1), then the body with the header object (or none)
    // and the object. Raises eArchiveNotRegularFile (message: the path) for
    // an existing object that is neither a regular file nor a directory,
    // eArchiveWrite (the path, the system's text) when the file cannot be
    // written or is a directory, and, for a failure while writing, an ePoly
    // with the cause's ID and flags and "Filename: <path>\n<cause>". Signing
    // without a key raises eInternal.
    static void SaveObjectToFile(const TSTRING& fileName, const iTypedSerializable* headerObject,
                                 const iTypedSerializable* object, cFileHeader& header, bool sign,
                                 const cElGamalSigPrivateKey* key);
    // The same onto an archive open for writing; fileName names the stream.
    static void SaveObjectToArchive(cArchive& archive, const TSTRING& fileName,
                                    const iTypedSerializable* headerObject, const iTypedSerializable* object,
                                    cFileHeader& header, bool sign, const cElGamalSigPrivateKey* key);
    static void SaveDatabase(const TSTRING& fileName, const cFCODatabaseFile& db, bool sign,
                             const cElGamalSigPrivateKey* key);
    static void SaveReport(const TSTRING& fileName, const cFCOReportHeader& header, const cFCOReport& report,
                           bool sign, const cElGamalSigPrivateKey* key);
    // The policy text as bytes of the program's code page.
    static void SavePolicyText(const TSTRING& fileName, const std::string& text, bool sign,
                               const cElGamalSigPrivateKey* key);
    // Replacing several files as one change: each is written whole, as the
    // writer above would write it, under a new name beside it (the name
    // followed by ".kvnewXXXXXX", random; mode 0600; synced), which is
    // answered. Nothing is printed and the file itself is not touched: the
    // caller puts the new file in its place with one rename, or removes it.
    // The errors are those of SaveObjectToFile.
    static TSTRING StageDatabase(const TSTRING& fileName, const cFCODatabaseFile& db, bool sign,
                                 const cElGamalSigPrivateKey* key);
    static TSTRING StagePolicyText(const TSTRING& fileName, const std::string& text, bool sign,
                                   const cElGamalSigPrivateKey* key);
    // Reads every byte of a plain policy text file (eArchiveOpen when it
    // cannot be opened) and writes them unchanged as a policy file.
    static void SavePolicyFromTextFile(const TSTRING& fileName, const TSTRING& textFileName, bool sign,
                                       const cElGamalSigPrivateKey* key);
    // Writes a configuration file from its text (converted to the code page;
    // eCharacterEncoding when it does not convert); signed, its header holds
    // the signing key's public blob.
    static void WriteConfigText(const TSTRING& fileName, const TSTRING& text, bool sign,
                                const cElGamalSigPrivateKey* key);

    // --- Reading -------------------------------------------------------
    // Reads one data file into the header object (when given) and the
    // object; wasSigned tells whether its encoding was 2. Raises
    // eArchiveOpen when it cannot be opened; eSerializerInputStreamFmt
    // (naming the file) for another type ID, eSerializerVersionMismatch for
    // another file version, both before the body is read and unwrapped; for
    // a signed file without a key, another encoding, a damaged body or a
    // signature that does not verify, an ePoly with the cause's ID and flags
    // and "Filename: <path>\n<cause>". The objects are then partly filled
    // and to be discarded.
    static void LoadObjectFromFile(const TSTRING& fileName, iTypedSerializable* headerObject,
                                   iTypedSerializable* object, const cFileHeaderID& expected,
                                   const cElGamalSigPublicKey* key, bool& wasSigned);
    static void LoadObjectFromArchive(cArchive& archive, const TSTRING& fileName, iTypedSerializable* headerObject,
                                      iTypedSerializable* object, const cFileHeaderID& expected,
                                      const cElGamalSigPublicKey* key, bool& wasSigned);
    static void LoadDatabase(const TSTRING& fileName, cFCODatabaseFile& db, const cElGamalSigPublicKey* key,
                             bool& wasSigned);
    static void LoadReport(const TSTRING& fileName, cFCOReportHeader& header, cFCOReport& report,
                           const cElGamalSigPublicKey* key, bool& wasSigned);
    // The report a mode reads, named on its command line with -r or by the
    // configuration's REPORTFILE: a missing one raises eOpen naming the file,
    // the cause, and that -r names another.
    static void TestReportExists(const TSTRING& fileName);
    // The text after "#POLTXT\n". A missing file raises eOpen; a payload
    // without the marker eSerializerInputStreamFmt naming the file.
    static void LoadPolicyText(const TSTRING& fileName, std::string& text, const cElGamalSigPublicKey* key);
    // The configuration text, verified with the key in the file's own header
    // when it is signed; keyArchive (when given) receives that key's blob.
    // Raises eArchiveOpen, eSerializerInputStreamFmt (naming the file) for a
    // damaged header, another type ID, another encoding, a signed file
    // without a key or a payload without "#CFGTXT\n",
    // eSerializerVersionMismatch, eArchiveCrypto and the archive errors,
    // unwrapped, and eCharacterEncoding for text not of the code page.
    static void ReadConfigText(const TSTRING& fileName, TSTRING& text, cArchive* keyArchive = nullptr);
    // The configuration file's path: the name given made absolute against
    // the current directory, else (null) "kv.cfg" in the executable's
    // directory; shown, stored and opened as its POSIX path, the form of
    // every other path the programs show.
    static TSTRING ConfigFilePath(const TSTRING* given);
    // Finds, reads and parses the configuration file named by the parameter
    // of the configuration-file switch (cfgSwitchId), else the default, at
    // the path ConfigFilePath gives. The path is handed out before it is
    // read. Raises eOpen when it is missing, and what ReadConfigText and
    // cConfigFile::ParseText raise.
    static void LoadConfigFile(cConfigFile& config, const cCmdLineParser& cmdLine, int cfgSwitchId,
                               TSTRING& pathUsed);
    // True when the configuration file is signed by the site key, false
    // when it is not signed. A signed file that does not read raises
    // eKVUtilCorruptedFile, one signed by another key eKVUtilCfgKeyMismatch;
    // the site key file's errors pass on.
    static bool CheckCfgSiteKey(const TSTRING& configPath, const TSTRING& siteKeyPath);
    // True when the file is signed, false when only compressed. A file that
    // cannot be opened, a damaged header, another type ID or another
    // encoding is printed at once (the cause, then the extra text) and
    // raised as the silent ePoly of ID 0.
    static bool IsFileEncrypted(const TSTRING& fileName, const cFileHeaderID& expected, const TSTRING& extra);

    // --- Keys and passphrases --------------------------------------------
    // Loads a key file: eOpen when it is missing; the key file's errors.
    static void LoadKeyFile(cKeyFile& keyFile, const TSTRING& fileName);
    // Unseals the private key after sleeping delaySeconds. With a
    // passphrase: one attempt; a wrong one raises eKVUtilBadPassLocal (kind
    // 1) or eKVUtilBadPassSite. Without one (null): up to three passphrases
    // read at the console without echo, each after its prompt; a wrong one
    // prints the wrong-passphrase line, and the third raises the silent
    // ePoly of ID 0. The console's errors raise eKVUtilEchoModeSet. The key
    // is the key file's: give it back with cKeyFile::ReleasePrivateKey.
    static const cElGamalSigPrivateKey* UnlockPrivateKey(cKeyFile& keyFile, const TCHAR* passphrase, int keyKind,
                                                         int delaySeconds);
    // The same, the key acquired into the handle, which gives it back.
    static void UnlockPrivateKeyHandle(cPrivateKeyHandle& handle, cKeyFile& keyFile, const TCHAR* passphrase,
                                       int keyKind, int delaySeconds);
    // Reads one line from standard input with echo switched off on the
    // console, without its line end (CR LF or LF); the bytes are converted
    // in the program's locale. Echo is set back on every path. Raises
    // eKVUtilEchoModeSet when the console cannot be opened or set, the
    // read fails, or the bytes are not text of the locale.
    static void ReadHiddenLine(cUcs2String& line);
    // Reads one line from standard input with echo left on (the same
    // conversion). eKVUtilEchoModeSet when there is no standard input.
    static void ReadLine(cUcs2String& line);
    // Writes the question and reads a line until it begins (after blanks)
    // with y or n in either case. The end of input answers no.
    static bool AskYesNo(const TSTRING& question);

    // --- Object names ----------------------------------------------------
    // One section of an object list: a genre and its words.
    struct tSection {
        int32_t genre;
        std::vector<TSTRING> names; // in order of first appearance, no two equal
    };
    // Groups the words of an object list by section, starting in the default
    // genre: a word "NAME:" whose NAME is a genre switches to it; any other
    // word is an object of the current genre unless it ends in ":" and is no
    // absolute name of the current genre (eKVUnknownSectionName with the
    // word). An empty word raises eKVUtilEmptyObjectName.
    static void SplitObjectList(std::vector<tSection>& sections, const std::vector<TSTRING>& words);
    // The object name the current genre makes of the word (split at its
    // first "|"). A word that is not an absolute name of the genre raises
    // eKVUtilNotFullPath with the word.
    static cFCOName MakeObjectName(const TSTRING& word);

    // --- Host facts ------------------------------------------------------
    static TSTRING GetHostName();
    static TSTRING GetUserName();
    static TSTRING GetHostID();
    // The address as a dotted quad, or "Unknown IP".
    static TSTRING GetHostIPAddress();

    // --- Display ---------------------------------------------------------
    // Prints the error at once in the form of an error that ends a run; it
    // is not thrown and not queued.
    static void DisplayError(const eError& error, const TSTRING& extra = TSTRING());
    // The text made safe to print: characters that cannot be written or are
    // not printable (tabs and line breaks among them) become backslash
    // escapes; blanks, backslashes and double quotes stay.
    static TSTRING DisplayEncode(TSTRING text);
};
