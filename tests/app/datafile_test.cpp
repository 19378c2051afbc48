// Data files on disk: the four containers written and read back, the
// header each carries, where a program finds its configuration, the site
// key check, the file manipulator, whole-file replacement, and damaged
// files of every kind, signed and unsigned.
#include "tests/app/apptest.h"

#include "app/appinit.h"
#include "app/apperrors.h"
#include "app/configfile.h"
#include "app/fcodatabasefile.h"
#include "app/fcoreport.h"
#include "app/filemanip.h"
#include "app/headerinfo.h"
#include "app/kvutil.h"

#include "core/archive.h"
#include "core/cmdlineparser.h"
#include "core/coreerrors.h"
#include "core/fileheader.h"
#include "core/serializablestring.h"
#include "core/usernotify.h"
#include "crypto/crypto.h"
#include "crypto/keyfile.h"
#include "tests/support/faultbackend.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvtest;

namespace {

// The local key signs databases and reports, the site key policies and configurations. Public
// halves come from the loaded key file; private halves are unsealed on first use and then reused.
const cElGamalSigPublicKey* LocalPublic() { return TestKey("local").keyFile->GetPublicKey(); }
const cElGamalSigPrivateKey* LocalPrivate() { return TestKey("local").PrivateKey(); }
const cElGamalSigPublicKey* SitePublic() { return TestKey("site").keyFile->GetPublicKey(); }
const cElGamalSigPrivateKey* SitePrivate() { return TestKey("site").PrivateKey(); }

// The generator's sequence is fixed by the C++ standard, so equal seeds give equal text on each
// run. Characters run from '!' (33) to 'z' (33 + 89 = 122), so the text holds no blank and no line
// break.
std::string RandomText(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string text(n, ' ');
    for (char& c : text)
        c = static_cast<char>('!' + rng() % 90);
    return text;
}

// Lists the entries of a directory except those starting with a dot, which also drops "." and
// "..". The result is sorted because readdir promises no order. A directory that cannot be opened
// gives an empty list.
std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the permission bits, or -1 when stat fails, a value that no real mode can equal.
int ModeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The header fields as read directly from the bytes, independent of the library's own reader, so
// that the two can be checked against each other.
struct tHeader {
    std::string id;
    int32_t version = 0;
    int16_t encoding = 0;
    int32_t baggage = 0;
    size_t size = 0; // bytes up to the body
};

// Expects a complete header, as the offsets are not checked against the length. The id's length is
// at byte 8 and the id at byte 10; version (4 bytes), encoding (2) and baggage length (4) follow,
// then the baggage. For "cFCOReport", 10 characters long, the version is at 20, the encoding at 24
// and the baggage length at 26, so without baggage the body starts at 30.
tHeader HeaderOf(const std::string& bytes)
{
    // Reads n bytes, highest first. The cast to uint8_t stops a byte of 0x80 or more from being
    // sign-extended and filling the upper bits.
    auto be = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
        return v;
    };
    tHeader h;
    size_t idLength = be(8, 2);
    h.id = bytes.substr(10, idLength);
    size_t at = 10 + idLength;
    h.version = static_cast<int32_t>(be(at, 4));
    h.encoding = static_cast<int16_t>(be(at + 4, 2));
    h.baggage = static_cast<int32_t>(be(at + 6, 4));
    h.size = at + 10 + static_cast<size_t>(h.baggage);
    return h;
}

// The text the error reporter prints for a failure of the call; empty when
// it succeeded.
std::string FailureOf(const std::function<void()>& call)
{
    try {
        call();
        return std::string();
    } catch (const eError& e) {
        std::string text = PrintedError(e);
        // An error that prints nothing is given a text of its own, because an empty result stands
        // for success.
        return text.empty() ? "(silent)" : text;
    }
}

// One of the four kinds of data file: how to write the sample and how to
// read a file back into a comparable record.
struct cKind {
    const char* name;
    // With sign false the writers pass a null key, with sign true the private key that belongs to
    // the kind.
    std::function<void(const std::string& path, bool sign)> write;
    std::function<std::string(const std::string& path)> read; // a record of what was read
};

const std::string& PolicyText()
{
    // Built once, so every write of the policy uses identical text. The random tail makes the file
    // long enough to cut and to split into blocks.
    static const std::string text = "# policy\n(rulename = tree) { C:\\tree -> +SHA ; }\n" + RandomText(20000, 7);
    return text;
}

// The order is part of the contract: tests pick database, report, policy and configuration by the
// indexes 0 to 3. The closures share ownership of the database and the report, so the returned
// list does not need this call's locals.
std::vector<cKind> Kinds(const cSampleTree& tree)
{
    // The database and the report are made once, so that writing one again
    // writes the same objects (each making reads the tree's files, and a
    // read may move their access times).
    std::shared_ptr<cFCODatabaseFile> db = SampleDatabase(tree);
    // A long command line enlarges the database, which the tests that cut files and rearrange
    // blocks depend on.
    db->GetHeader().SetCommandLineParams(W(RandomText(20000, 3)));
    auto report = std::make_shared<std::pair<cFCOReport, cFCOReportHeader>>();
    SampleReport(tree, report->first, report->second);
    return {
        {"database",
         [db](const std::string& path, bool sign) {
             cKVUtil::SaveDatabase(W(path), *db, sign, sign ? LocalPrivate() : nullptr);
         },
         [](const std::string& path) {
             // Each read fills new objects and serializes them again, so two reads compare equal
             // when their records match and nothing carries over from an earlier load.
             cFCODatabaseFile db;
             bool wasSigned = false;
             cKVUtil::LoadDatabase(W(path), db, LocalPublic(), wasSigned);
             return RecordOf(db);
         }},
        {"report",
         [report](const std::string& path, bool sign) {
             cKVUtil::SaveReport(W(path), report->second, report->first, sign, sign ? LocalPrivate() : nullptr);
         },
         [](const std::string& path) {
             cFCOReport report;
             cFCOReportHeader header;
             bool wasSigned = false;
             cKVUtil::LoadReport(W(path), header, report, LocalPublic(), wasSigned);
             // The report's header is a separate object, so its record is put in front of the
             // report's for a difference in either to show.
             return RecordOf(header) + RecordOf(report);
         }},
        {"policy",
         [](const std::string& path, bool sign) {
             cKVUtil::SavePolicyText(W(path), PolicyText(), sign, sign ? SitePrivate() : nullptr);
         },
         [](const std::string& path) {
             std::string text;
             cKVUtil::LoadPolicyText(W(path), text, SitePublic());
             return text;
         }},
        {"configuration",
         [](const std::string& path, bool sign) {
             // The random text sits behind a # on the last line. Having no line break in it, it
             // remains one comment and leaves the five assignments as they are.
             cKVUtil::WriteConfigText(W(path), u"POLFILE = /p\nDBFILE = /d\nREPORTFILE = /r\n"
                                                u"SITEKEYFILE = /s\nLOCALKEYFILE = /l\n# " + W(RandomText(9000, 5)),
                                      sign, sign ? SitePrivate() : nullptr);
         },
         [](const std::string& path) {
             // No key is passed here, unlike in the other readers: a signed configuration file
             // carries the public key in its header.
             TSTRING text;
             cKVUtil::ReadConfigText(W(path), text);
             return N(text);
         }},
    };
}

// The sample tree and the written files have separate directories, so writing a data file does not
// change the tree that is being described. Both members are constructed before SetUp starts the
// application.
class DataFile : public testing::Test {
protected:
    void SetUp() override { StartApp(); }
    cSampleTree tree;
    cTempDir dir;
};

} // namespace

TEST_F(DataFile, EveryKindRoundTripsSignedAndUnsigned)
{
    // Must stay in the order of Kinds, since i advances once per kind after both the unsigned and
    // the signed pass.
    const char* ids[] = {"cFCODatabaseFile", "cFCOReport", "cPolicyFile", "cConfigFile"};
    int i = 0;
    for (const cKind& kind : Kinds(tree)) {
        for (bool sign : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (sign ? " signed" : " unsigned"));
            const std::string path = dir.Join(kind.name);
            kind.write(path, sign);
            std::string first = kind.read(path);
            // The first write of the signed pass also meets a file already there, the unsigned one
            // of the pass before, so replacement across encodings is covered too.
            kind.write(path, sign); // replaces the file
            EXPECT_EQ(kind.read(path), first);
            EXPECT_EQ(ModeOf(path), 0600);
            tHeader h = HeaderOf(ReadFileBytes(path));
            EXPECT_EQ(h.id, ids[i]);
            EXPECT_EQ(h.version, 0x02020000);
            EXPECT_EQ(h.encoding, sign ? 2 : 1);
            // The library's header reader must agree with the values taken from the raw bytes
            // above.
            cFileManip manip(W(path));
            EXPECT_EQ(manip.GetEncoding(), sign ? 2 : 1);
            EXPECT_EQ(manip.GetFileVersion(), 0x02020000);
            EXPECT_EQ(std::string(manip.GetHeaderID().GetText()), ids[i]);
            // The baggage is empty but in a signed configuration file, where
            // it is the signer's public key blob.
            if (std::string(kind.name) == "configuration" && sign) {
                // The public key is derived from the private one, which gives the expected blob
                // size without reading it from the file under test.
                cElGamalSigPublicKey key(*SitePrivate());
                EXPECT_EQ(h.baggage, key.GetBlobSize());
            } else {
                EXPECT_EQ(h.baggage, 0);
            }
        }
        ++i;
    }
    // Eight pairs of writes leave just the four target files, so replacing a file leaves no
    // visible working file behind.
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"configuration", "database", "policy", "report"}));
}

TEST_F(DataFile, PolicyTextComesBackExactly)
{
    const std::string path = dir.Join("pol.kvp");
    // The length is given because the text contains a zero byte, at which a plain C string would
    // end after 11 characters. 18 covers the 17 written characters and the closing zero, so a zero
    // byte at the very end is tested as well.
    const std::string text = std::string("bytes \xe4\xf6 \r\n\0 kept", 18);
    cKVUtil::SavePolicyText(W(path), text, true, SitePrivate());
    std::string back;
    cKVUtil::LoadPolicyText(W(path), back, SitePublic());
    EXPECT_EQ(back, text);

    const std::string plain = dir.WriteFile("pol.txt", text);
    // The second way in starts from a text file on disk and stores it unsigned, so no key is
    // needed for writing or for reading.
    cKVUtil::SavePolicyFromTextFile(W(path), W(plain), false, nullptr);
    cKVUtil::LoadPolicyText(W(path), back, nullptr);
    EXPECT_EQ(back, text);

    // A policy file whose payload lacks its marker.
    cSerializableNString payload("#CFGTXT\nPOLFILE=x");
    cFileHeader header;
    // The header carries the correct policy id, so the refusal below can come only from the
    // payload's first characters.
    header.SetId(cPolicyFile::GetFileHeaderID());
    cKVUtil::SaveObjectToFile(W(path), nullptr, &payload, header, false, nullptr);
    EXPECT_THROW(cKVUtil::LoadPolicyText(W(path), back, nullptr), eSerializerInputStreamFmt);
    EXPECT_THROW(cKVUtil::LoadPolicyText(W(dir.Join("none.kvp")), back, nullptr), eOpen);
}

TEST_F(DataFile, ReadingErrorsNameTheFile)
{
    const std::string db = dir.Join("db.kvd");
    const std::string report = dir.Join("report.kvr");
    Kinds(tree)[0].write(db, true);
    Kinds(tree)[1].write(report, false);
    cFCODatabaseFile out;
    bool wasSigned = false;
    // Signed and no key: the encryption error, wrapped with the file's name.
    try {
        cKVUtil::LoadDatabase(W(db), out, nullptr, wasSigned);
        ADD_FAILURE();
    } catch (const ePoly& e) {
        // The wrapped error arrives as ePoly but keeps the id of its cause, so the test compares
        // ids and not exception types.
        EXPECT_EQ(e.GetErrorId(), eSerializerEncryption::ErrorId());
        EXPECT_EQ(N(e.GetMsg()).find("Filename: " + db + "\n"), 0u);
    }
    // The flag is set although the load failed: whether a file is signed is known before
    // decryption is tried.
    EXPECT_TRUE(wasSigned);
    // Signed by another key.
    cFCODatabaseFile other;
    // A wrong key gives a different message from a missing one. The comparison covers the whole
    // printed text, file name included.
    EXPECT_EQ(Unwrapped(FailureOf([&] { cKVUtil::LoadDatabase(W(db), other, SitePublic(), wasSigned); })),
              Unwrapped("### Error: File could not be decrypted.\n### Filename: " + db + "\n### Exiting...\n"));
    // A report read as a database: refused before the body, unwrapped.
    cFCODatabaseFile wrong;
    EXPECT_THROW(cKVUtil::LoadDatabase(W(report), wrong, LocalPublic(), wasSigned), eSerializerInputStreamFmt);
    EXPECT_THROW(cKVUtil::LoadDatabase(W(dir.Join("missing")), wrong, nullptr, wasSigned), eArchiveOpen);
}

TEST_F(DataFile, ProgressLines)
{
    const std::string path = dir.Join("r.kvr");
    // The notifier is one object for the whole process, so the verbosity raised below is put back
    // to 1 before the last part.
    iUserNotify* notify = iUserNotify::GetInstance();
    {
        cCapture out(eStream::Out), err(eStream::Err);
        Kinds(tree)[1].write(path, false);
        Kinds(tree)[1].read(path);
        // At verbosity 1 writing reports on standard output, while reading prints nothing.
        EXPECT_EQ(out.Text(), "Wrote report file: " + path + "\n");
        EXPECT_EQ(err.Text(), "");
    }
    notify->SetVerbosity(2);
    {
        cCapture out(eStream::Out), err(eStream::Err);
        Kinds(tree)[1].read(path);
        EXPECT_EQ(out.Text(), "");
        // At verbosity 2 the line about reading appears, and it goes to standard error, leaving
        // standard output empty.
        EXPECT_EQ(err.Text(), "Opening report file: " + path + "\n");
    }
    notify->SetVerbosity(1);
    // Names are made safe to print.
    const std::string odd = dir.Join("tab\there");
    cCapture out(eStream::Out);
    Kinds(tree)[2].write(odd, false);
    // The tab is printed as a backslash, x and four hexadecimal digits (\x0009), and the rest of
    // the name unchanged.
    EXPECT_EQ(out.Text(), "Wrote policy file: " + dir.Path() + "/tab\\x0009here\n");
}

TEST_F(DataFile, WritingRefusesDirectoriesAndOtherObjects)
{
    const std::string sub = dir.Join("sub");
    mkdir(sub.c_str(), 0700);
    EXPECT_THROW(Kinds(tree)[2].write(sub, false), eArchiveWrite);
    const std::string fifo = dir.Join("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A pipe has an error of its own, unlike the directory above. Opening one for writing in the
    // ordinary way would wait for a reader, so its kind has to be noticed without blocking.
    EXPECT_THROW(Kinds(tree)[2].write(fifo, false), eArchiveNotRegularFile);
}

// A write that fails on its way leaves the old file whole and nothing
// beside it.
TEST_F(DataFile, AFailedWriteKeepsTheOldFile)
{
    const std::string path = dir.Join("db.kvd");
    // The old file is signed and the failing writes are unsigned, so even a partial replacement
    // would show when the bytes are compared.
    Kinds(tree)[0].write(path, true);
    const std::string before = ReadFileBytes(path);
    // Covers a failure while data is being written and one when it is flushed to disk.
    for (const char* call : {"WriteFile", "FlushFileBuffers"}) {
        SCOPED_TRACE(call);
        // Lives for one pass of the loop, so the comparisons after the loop read through the real
        // file system.
        cFaultFileBackend files;
        files.Fail(call, ERROR_DISK_FULL, -1, std::string(call) == "WriteFile" ? 3 : 0);
        EXPECT_NE(FailureOf([&] { Kinds(tree)[0].write(path, false); }), "");
    }
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"db.kvd"});
}

TEST_F(DataFile, ConfigurationFileIsFoundByItsRules)
{
    cCmdLineParser parser;
    // The id 1 given to the argument here is the one LoadConfigFile is told to look for.
    parser.AddArg(1, u"c", u"cfgfile", cCmdLineParser::OneParam);
    const std::string text = "POLFILE=p\nDBFILE=d\nREPORTFILE=r\nSITEKEYFILE=s\nLOCALKEYFILE=l\n";

    // With -c: a path made absolute against the current directory.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The current directory belongs to the whole process. It is changed so that the relative name
    // my.cfg resolves into the test's directory, and it is set back below.
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    cKVUtil::WriteConfigText(u"my.cfg", W(text), false, nullptr);
    parser.Parse(std::vector<TSTRING>{u"korvane", u"-c", u"my.cfg"});
    cConfigFile config;
    TSTRING used;
    cKVUtil::LoadConfigFile(config, parser, 1, used);
    // Shown as the POSIX path it is, as every other path.
    EXPECT_EQ(N(used), std::filesystem::canonical(dir.Path()).string() + "/my.cfg");
    TSTRING value;
    EXPECT_TRUE(config.Lookup(u"DBFILE", value));
    ASSERT_EQ(chdir(cwd), 0);

    // Without: kv.cfg beside the program.
    cCmdLineParser none;
    none.AddArg(1, u"c", u"cfgfile", cCmdLineParser::OneParam);
    none.Parse(std::vector<TSTRING>{u"korvane"});
    cConfigFile missing;
    // No such file lies beside the test program, so the load fails, but the path that was tried is
    // still handed back through used. It is checked against the directory of the running
    // executable, which Linux exposes as /proc/self/exe.
    EXPECT_THROW(cKVUtil::LoadConfigFile(missing, none, 1, used), eOpen);
    EXPECT_EQ(N(used), std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/kv.cfg");
}

TEST_F(DataFile, SiteKeyCheckOfTheConfigurationFile)
{
    const std::string cfg = dir.Join("kv.cfg");
    const std::string text = "POLFILE=p\nDBFILE=d\nREPORTFILE=r\nSITEKEYFILE=s\nLOCALKEYFILE=l\n";
    cKVUtil::WriteConfigText(W(cfg), W(text), false, nullptr);
    EXPECT_FALSE(cKVUtil::CheckCfgSiteKey(W(cfg), W(dir.Join("no.key")))); // the key file is not opened
    cKVUtil::WriteConfigText(W(cfg), W(text), true, SitePrivate());
    EXPECT_TRUE(cKVUtil::CheckCfgSiteKey(W(cfg), W(TestKey("site").path)));
    // The file is intact but signed with the site key, so checking it against another key file is
    // a mismatch and not a corruption. The message names both files.
    try {
        cKVUtil::CheckCfgSiteKey(W(cfg), W(TestKey("other").path));
        ADD_FAILURE();
    } catch (const eKVUtilCfgKeyMismatch& e) {
        EXPECT_EQ(N(e.GetMsg()), "The config file \"" + cfg + "\" is not encrypted with the current keyfile \"" +
                                     TestKey("other").path + "\".");
    }
    std::string bytes = ReadFileBytes(cfg);
    // Inverts one bit and keeps the length. The index requires a file of at least 4200 bytes. The
    // right key is used, so the error is about the damage and not about a mismatch.
    bytes[bytes.size() - 4200] ^= 0x10;
    dir.WriteFile("kv.cfg", bytes);
    EXPECT_THROW(cKVUtil::CheckCfgSiteKey(W(cfg), W(TestKey("site").path)), eKVUtilCorruptedFile);
    // The file's encoding is seen without a key.
    EXPECT_TRUE(cKVUtil::IsFileEncrypted(W(cfg), cConfigFile::GetFileHeaderID(), u""));
}

TEST_F(DataFile, FileManipulatorReadsOnlyTheHeader)
{
    // Nine bytes end halfway through the two-byte id length, which starts at byte 8. The explicit
    // length keeps the zero bytes that would end a C string.
    const std::string magicOnly = std::string("\x78\xF9\xBE\xB3\x00\x00\x00\x01\x00", 9);
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {{"empty", ""}, {"text", "POLFILE = /p\n"}, {"short", magicOnly}};
    for (const auto& f : files) {
        cFileManip manip(W(dir.WriteFile(f.name, f.bytes)));
        // The failed attempt must not be remembered as an answer, so the same object has to fail
        // again on the next call.
        EXPECT_THROW(manip.GetEncoding(), eFileManipHeaderNotFound) << f.name;
        EXPECT_THROW(manip.GetEncoding(), eFileManipHeaderNotFound) << f.name; // tried again
    }
    cFileManip directory(W(dir.Path()));
    // A directory exists but is reported like a missing file, not like a file without a header.
    EXPECT_THROW(directory.LoadHeader(), eFileManipFileNotFound);
    cFileManip missing(W(dir.Join("none")));
    try {
        missing.GetEncoding();
        ADD_FAILURE();
    } catch (const eFileManipFileNotFound& e) {
        EXPECT_EQ(PrintedError(e), "### Error: File could not be found.\n### " + dir.Join("none") + "\n### Exiting...\n");
    }
    const std::string cfg = dir.Join("kv.cfg");
    Kinds(tree)[3].write(cfg, false);
    cFileManip manip(W(cfg));
    EXPECT_EQ(manip.GetEncoding(), 1);
    unlink(cfg.c_str()); // read once: the second answer needs no file
    EXPECT_EQ(manip.GetEncoding(), 1);
}

TEST_F(DataFile, IsFileEncryptedPrintsTheCauseAndEndsSilently)
{
    const std::string report = dir.Join("r.kvr");
    Kinds(tree)[1].write(report, true);
    EXPECT_TRUE(cKVUtil::IsFileEncrypted(W(report), cFCOReport::GetFileHeaderID(), u"extra"));
    // Capturing starts after the successful call, so the text compared below belongs to the
    // failing one alone.
    cCapture err(eStream::Err);
    try {
        // The report's header does not carry the policy id. The function prints the cause itself,
        // with the extra text on a line of its own, and then throws an error with id 0 so that the
        // cause is not printed a second time.
        cKVUtil::IsFileEncrypted(W(report), cPolicyFile::GetFileHeaderID(), u"Policy file: x");
        ADD_FAILURE();
    } catch (const ePoly& e) {
        EXPECT_EQ(e.GetErrorId(), 0u);
    }
    EXPECT_EQ(Unwrapped(err.Text()), Unwrapped("### Error: Invalid input stream format.\n### \n### File: " + report +
                                               "\n### Policy file: x\n### Exiting...\n"));
}

// Truncations and flipped bytes of every kind of file, signed and
// unsigned: the system's own error, never a crash; a signed file never
// yields anything but its own content.
TEST_F(DataFile, DamagedFilesGiveTheSystemsErrors)
{
    for (const cKind& kind : Kinds(tree)) {
        for (bool sign : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (sign ? " signed" : " unsigned"));
            const std::string path = dir.Join(kind.name);
            kind.write(path, sign);
            const std::string good = ReadFileBytes(path);
            const std::string content = kind.read(path);
            // Cuts and flips are placed relative to the end of the header, which differs between
            // kinds because of the id and the baggage.
            const size_t header = HeaderOf(good).size;
            std::vector<std::pair<std::string, std::string>> damaged;
            // The cuts fall before the header, inside it, exactly at its end, just behind it and
            // deep in the body. Nine bytes stop inside the id length. substr accepts a cut beyond
            // the end and then gives the whole file, which must read as good.
            for (size_t cut : {size_t(0), size_t(1), size_t(9), header - 1, header, header + 1, header + 4000,
                               good.size() / 2, good.size() - 1})
                damaged.emplace_back("cut to " + std::to_string(cut), good.substr(0, cut));
            // Byte 9 is the low half of the id length, so a length of 10 becomes 75 (0x0A ^ 0x41 =
            // 0x4B). Byte 12 is inside the id. With empty baggage, header - 5 is the low byte of
            // the encoding and header - 1 that of the baggage length; in a signed configuration
            // file the baggage comes last, so these two positions count back from its end instead.
            for (size_t at : {size_t(0), size_t(9), size_t(12), header - 5, header - 1, header, header + 20,
                              good.size() / 2, good.size() - 30, good.size() - 1}) {
                std::string bytes = good;
                bytes[at] ^= 0x41;
                damaged.emplace_back("byte " + std::to_string(at), bytes);
            }
            for (const auto& [what, bytes] : damaged) {
                SCOPED_TRACE(what);
                dir.WriteFile(kind.name, bytes);
                std::string read;
                std::string failure = FailureOf([&] { read = kind.read(path); });
                // Damage may go unnoticed in an unsigned file, for instance a changed character of
                // its text, so success is accepted there. A signed file may succeed only with its
                // original content.
                if (failure.empty()) {
                    if (sign) {
                        EXPECT_EQ(read, content) << "a signed file gave other content";
                    }
                    continue;
                }
                // The three checks require the reporter's full form: the error heading first, a
                // closing Exiting line, and a heading that is followed by text.
                EXPECT_EQ(failure.rfind("### Error: ", 0), 0u) << failure;
                EXPECT_NE(failure.find("\n### Exiting...\n"), std::string::npos) << failure;
                EXPECT_EQ(failure.find("### Error: \n"), std::string::npos) << "no registered text: " << failure;
            }
        }
    }
}

// Blocks of a signed database and a signed policy swapped, dropped,
// repeated or cut: "File could not be decrypted.".
TEST_F(DataFile, SignedBlocksOutOfPlaceAreRefused)
{
    // The list is kept in a variable because kind refers into it throughout each pass.
    const std::vector<cKind> kinds = Kinds(tree);
    // Takes one file signed with the local key, the database, and one signed with the site key,
    // the policy.
    for (int k : {0, 2}) {
        const cKind& kind = kinds[k];
        SCOPED_TRACE(kind.name);
        const std::string path = dir.Join(kind.name);
        kind.write(path, true);
        const std::string good = ReadFileBytes(path);
        const size_t header = HeaderOf(good).size;
        // 256 is the size in bits that TestKey generates. The two must agree, or the body would be
        // split at the wrong places.
        const size_t block = static_cast<size_t>(cElGamalSig::CipherBlockSizeFor(256));
        const std::string head = good.substr(0, header);
        std::vector<std::string> blocks;
        for (size_t at = header; at < good.size(); at += block)
            blocks.push_back(good.substr(at, block));
        // With fewer than three blocks the cases would overlap: in two blocks, swapping the first
        // two is swapping the last two, and the second block is also the last.
        ASSERT_GE(blocks.size(), 3u);
        // A body that is a whole number of blocks ensures the last piece is complete, so the
        // rearranged files keep their block boundaries.
        ASSERT_EQ((good.size() - header) % block, 0u);
        // Builds a file from the unchanged header and the blocks in the given order. An index may
        // be repeated or left out: for three blocks, {1, 0, 2} swaps the first two and {0, 0, 1,
        // 2} repeats the first.
        auto join = [&](std::vector<size_t> order) {
            std::string out = head;
            for (size_t i : order)
                out += blocks[i];
            return out;
        };
        std::vector<size_t> all(blocks.size());
        std::iota(all.begin(), all.end(), 0);
        std::vector<std::pair<std::string, std::string>> cases;
        auto with = [&](const std::string& what, std::vector<size_t> order) { cases.emplace_back(what, join(order)); };
        std::vector<size_t> swapped = all;
        std::swap(swapped[0], swapped[1]);
        with("first two swapped", swapped);
        // Starts again from the full order, so each case holds a single change.
        swapped = all;
        std::swap(swapped[swapped.size() - 2], swapped[swapped.size() - 1]);
        with("last two swapped", swapped);
        with("last dropped", std::vector<size_t>(all.begin(), all.end() - 1));
        std::vector<size_t> dropped = all;
        dropped.erase(dropped.begin() + 1);
        with("second dropped", dropped);
        std::vector<size_t> twice = all;
        twice.insert(twice.begin(), 0);
        with("first repeated", twice);
        twice = all;
        twice.push_back(all.back());
        with("last repeated", twice);
        // The one case besides the bare header that is not made by join: the last block loses half
        // its bytes, so the body is no longer a multiple of the block size.
        cases.emplace_back("cut inside a block", good.substr(0, good.size() - block / 2));
        cases.emplace_back("only the header", head);
        for (const auto& [what, bytes] : cases) {
            SCOPED_TRACE(what);
            dir.WriteFile(kind.name, bytes);
            std::string failure = FailureOf([&] { kind.read(path); });
            EXPECT_NE(failure.find("File could not be decrypted."), std::string::npos) << failure;
        }
        // The untouched bytes are written back the same way and must read without error, which
        // shows that the refusals came from the rearranged blocks and not from how the files were
        // written.
        dir.WriteFile(kind.name, good);
        EXPECT_EQ(FailureOf([&] { kind.read(path); }), "");
    }
}
