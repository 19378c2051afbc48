// Signing data files and removing their signature: each file by its kind
// (configuration and policy with the site key, database and report with the
// local key), key files refused, directories skipped, each passphrase asked
// once unless late prompting is set, each file backed up before it is
// replaced and left as it was when anything fails.
#include "tests/kvadmin/kvadmintest.h"

#include "app/filemanip.h"
#include "crypto/keyfile.h"
#include "tests/support/faultbackend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace kvtest;

namespace {

const std::string kPolicy = "C:/data -> $(ReadOnly);\n";

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// True when the file is signed and its signature fits the named test key. An unsigned file is
// turned down by its encoding before the key is tried. The public half of the key is enough, so no
// passphrase is needed; a header that cannot be loaded is not handled here.
bool VerifiedBy(const std::string& path, const char* key)
{
    cFileManip file(W(path));
    file.LoadHeader();
    return file.GetEncoding() == 2 && file.TestKey(*TestKey(key).keyFile->GetPublicKey());
}

// Counts overlapping matches, since the search resumes one character after the last hit: "aa"
// occurs twice in "aaa". An empty what would give the length of text plus one.
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(KvadminSigning, EncryptSignsEachFileWithItsKey)
{
    cAdminDir dir;
    cFakeSystemBackend system;
    dir.WriteDatabase(dir.database, false);
    dir.WriteReport(dir.report, false);
    dir.WritePolicy(dir.policy, kPolicy, false);
    // A second configuration file, because dir.config itself is in use as the one given with -c.
    const std::string unsignedConfig = dir.Join("plain.cfg");
    dir.WriteConfig(unsignedConfig, dir.ConfigText(), false);
    const std::string subdir = dir.Join("sub");
    std::filesystem::create_directory(subdir);
    const std::string oldDatabase = ReadFileBytes(dir.database);

    // The kinds alternate between the keys: database local, policy site, report local,
    // configuration site. A key that was not kept after its first use would have to be unsealed
    // again.
    const cKvadminResult r = RunKvadminHere({"-m", "E", "-c", dir.config, "-P", "local pass", "-Q", "site pass",
                                            subdir, dir.database, dir.policy, dir.report, unsignedConfig});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    // A skipped directory is only a warning and leaves the exit code at 0, unlike the unusable
    // files in a later test.
    EXPECT_EQ(r.err, ErrorBlock("Skipping Directory.", {subdir}, true) + "\n");
    EXPECT_EQ(r.out, "\nExamining file:  " + dir.database + "\nWrote database file: " + dir.database + "\n\n"
                         "\nExamining file:  " + dir.policy + "\nWrote policy file: " + dir.policy + "\n\n"
                         "\nExamining file:  " + dir.report + "\nWrote report file: " + dir.report + "\n\n"
                         "\nExamining file:  " + unsignedConfig + "\nWrote configuration file: " + unsignedConfig +
                         "\n\n");
    // One unsealing per key.
    EXPECT_EQ(system.sleeps, (std::vector<DWORD>{2000, 2000}));
    EXPECT_TRUE(VerifiedBy(dir.database, "local"));
    EXPECT_TRUE(VerifiedBy(dir.report, "local"));
    EXPECT_TRUE(VerifiedBy(dir.policy, "site"));
    EXPECT_TRUE(VerifiedBy(unsignedConfig, "site"));
    // The backup holds the unsigned bytes as they were before the run.
    EXPECT_EQ(ReadFileBytes(dir.database + ".bak"), oldDatabase);
}

TEST(KvadminSigning, EncryptVerboseAndSilent)
{
    cAdminDir dir;
    cFakeSystemBackend system;
    dir.WritePolicy(dir.policy, kPolicy, false);
    cKvadminResult r = RunKvadminHere({"-m", "E", "-v", "-c", dir.config, "-Q", "site pass", dir.policy});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    // -v adds nothing to the output stream; this is the same text as without it.
    EXPECT_EQ(r.out, "\nExamining file:  " + dir.policy + "\nWrote policy file: " + dir.policy + "\n\n");
    // Verbose lines go to the error stream, after the version banner.
    EXPECT_NE(r.err.find("File Type: Korvane Policy File (Ver 2.2.0.0)\nEncoding: Compressed\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\"" + dir.policy + "\" encrypted successfully.\n"), std::string::npos) << r.err;

    // Written unsigned again, because the first run signed it and a signed file would be skipped
    // with a warning.
    dir.WritePolicy(dir.policy, kPolicy, false);
    r = RunKvadminHere({"-m", "E", "-s", "-c", dir.config, "-Q", "site pass", dir.policy});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // With both streams empty, only the encoding shows that the silent run did its work.
    EXPECT_EQ(EncodingOf(dir.policy), 2);
}

TEST(KvadminSigning, EncryptReportsFilesItCannotHandle)
{
    cAdminDir dir;
    cFakeSystemBackend system;
    // Already signed, so that it passes the first checks and is turned down only when its turn to
    // be signed comes.
    dir.WriteDatabase(dir.database, true);
    dir.WritePolicy(dir.policy, kPolicy, false);
    const std::string missing = dir.Join("missing.kvd");
    const std::string text = dir.dir.WriteFile("notes.txt", "not a data file\n");
    const std::string signedBefore = ReadFileBytes(dir.database);

    const cKvadminResult r = RunKvadminHere(
        {"-m", "E", "-c", dir.config, "-Q", "site pass", missing, dir.site, text, dir.database, dir.policy});
    // A file that cannot be handled makes the exit code 1 but does not stop the run: the policy,
    // last in the list, is still signed.
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    // The checks of the first pass, then the signed file in the second; the
    // other files are still signed.
    EXPECT_EQ(r.err, ErrorBlock("File not found.", {missing}, true) + "\n" +
                         ErrorBlock("Encryption change.", {"Can not remove encryption on a keyfile.", dir.site}, true) +
                         "\n" + ErrorBlock("File is not a Korvane data file.", {text}, true) + "\n" +
                         ErrorBlock("Encryption change.",
                                    {"File is currently encrypted.  Skipping.", dir.database}, true) +
                         "\n");
    // Byte for byte the same, so the signed file was not signed a second time.
    EXPECT_EQ(ReadFileBytes(dir.database), signedBefore);
    EXPECT_TRUE(VerifiedBy(dir.policy, "site"));
    // Only the site key was needed: the local passphrase was never asked.
    EXPECT_EQ(system.sleeps, std::vector<DWORD>{2000});
}

TEST(KvadminSigning, DamagedFilesAreLeftAsTheyWere)
{
    cAdminDir dir;
    cFakeSystemBackend system;
    dir.WriteDatabase(dir.database, false);
    std::string bytes = ReadFileBytes(dir.database);
    // Half of an unsigned database. These bytes must be taken before the signed one is written to
    // the same path below.
    const std::string damagedBytes = bytes.substr(0, bytes.size() / 2);
    const std::string damaged = dir.dir.WriteFile("damaged.kvd", damagedBytes);
    dir.WriteDatabase(dir.database, true);
    bytes = ReadFileBytes(dir.database);
    // The signed database without its last 30 bytes, for the attempt to remove the signature.
    const std::string damagedSigned = dir.dir.WriteFile("damaged-signed.kvd", bytes.substr(0, bytes.size() - 30));

    cKvadminResult r = RunKvadminHere({"-m", "E", "-c", dir.config, "-P", "local pass", damaged});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    // Only the file name is looked for, which leaves the wording of the cause open.
    EXPECT_NE(Unwrapped(r.err).find("Filename: " + damaged), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(damaged), damagedBytes);
    // Without a backup, the damage must have been found before the replacement began.
    EXPECT_FALSE(Exists(damaged + ".bak"));

    const std::string before = ReadFileBytes(damagedSigned);
    r = RunKvadminHere({"-m", "R", "-c", dir.config, "-P", "local pass", damagedSigned});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_NE(r.err.find("### Warning: Remove encryption failed.\n"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(damagedSigned), before);
}

TEST(KvadminSigning, RemoveEncryptionAsksEachPassphraseOnce)
{
    for (bool late : {false, true}) {
        SCOPED_TRACE(late);
        // The extra line goes into the configuration of a fresh directory. Directory and fake
        // backend are made anew for each round, so sleeps starts empty.
        cAdminDir dir(late ? "LATEPROMPTING=True\n" : "");
        cFakeSystemBackend system;
        dir.WriteDatabase(dir.database, true);
        dir.WriteReport(dir.report, true);
        const std::string signedDatabase = ReadFileBytes(dir.database);
        const cKvadminResult r =
            RunKvadminHere({"-m", "R", "-c", dir.config, "-P", "local pass", dir.database, dir.report});
        EXPECT_EQ(r.exitCode, 0) << r.Describe();
        // Both files need the local key. Normally it is unsealed once and kept, one delay for two
        // files; with late prompting it is unsealed for each file, which makes two.
        EXPECT_EQ(system.sleeps.size(), late ? 2u : 1u);
        // The note about tampering stands only under the first file, though both lose their
        // signature.
        EXPECT_EQ(r.out, "Examining file:  " + dir.database +
                             "\nNOTE: Removing encryption on a file leaves it open to tampering!\n"
                             "Wrote database file: " + dir.database + "\n\n"
                         "Examining file:  " + dir.report + "\nWrote report file: " + dir.report + "\n");
        // A successful removal still writes one newline to the error stream.
        EXPECT_EQ(r.err, "\n");
        EXPECT_EQ(EncodingOf(dir.database), 1);
        EXPECT_EQ(EncodingOf(dir.report), 1);
        EXPECT_EQ(ReadFileBytes(dir.database + ".bak"), signedDatabase);
    }
}

TEST(KvadminSigning, RemoveEncryptionRefusals)
{
    cAdminDir dir;
    cFakeSystemBackend system;
    dir.WritePolicy(dir.policy, kPolicy, false);
    const std::string otherConfig = dir.Join("other.cfg");
    // Signed with the other key, as is the policy below, so the site key unsealed in this run fits
    // neither.
    dir.WriteConfig(otherConfig, dir.ConfigText(), true, "other");
    const std::string signedByOther = dir.Join("other.kvp");
    dir.WritePolicy(signedByOther, kPolicy, true, "other");
    const std::string otherBytes = ReadFileBytes(signedByOther);
    const std::string subdir = dir.Join("sub");
    std::filesystem::create_directory(subdir);

    // Each name meets a refusal of its own, and all of them are warnings: the last file is still
    // reached after the first has been skipped.
    const cKvadminResult r = RunKvadminHere({"-m", "R", "-c", dir.config, "-Q", "site pass", subdir, dir.policy,
                                            dir.local, otherConfig, signedByOther, dir.Join("missing")});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    // The warnings are searched for one by one, so this does not fix their order.
    const std::string err = Unwrapped(r.err);
    for (const std::string& expected : {
             "Warning: Skipping Directory. " + subdir + " Continuing...",
             "Warning: Encryption change. This file is not encrypted, decryption skipped. Filename: " + dir.policy,
             "Warning: Encryption change. Can not remove encryption on a keyfile. " + dir.local,
             "Warning: Config file site key mismatch. The config file \"" + otherConfig +
                 "\" is not encrypted with the current keyfile \"" + dir.site + "\". Warning: Remove encryption "
                 "failed. Filename: " + otherConfig + " Continuing...",
             "Warning: File could not be decrypted. Filename: " + signedByOther,
             "Warning: Remove encryption failed. The file may be corrupt. Filename: " + signedByOther,
             "Warning: File could not be found. " + dir.Join("missing") + " Continuing...",
         })
        EXPECT_NE(err.find(expected), std::string::npos) << expected << "\n" << r.err;
    // The note comes once, when the first signed file is about to be
    // changed.
    EXPECT_EQ(Count(r.out, "NOTE: Removing encryption"), 1u);
    // Both sides give the place where the "Examining file" line of signedByOther starts: the left
    // by searching for that line with the note behind it, the right by stepping back from the
    // first note by the line's length. If the note is at 100 and the line has 40 characters, both
    // are 60. They agree only if the first note follows this very line.
    EXPECT_EQ(r.out.find("Examining file:  " + signedByOther + "\nNOTE:"), r.out.find("NOTE:") -
              ("Examining file:  " + signedByOther + "\n").size());
    // The configuration with the wrong site key was examined earlier without the note, so it was
    // refused before a change was near.
    EXPECT_LT(r.out.find("Examining file:  " + otherConfig), r.out.find("NOTE:"));
    EXPECT_EQ(EncodingOf(otherConfig), 2);
    EXPECT_EQ(ReadFileBytes(signedByOther), otherBytes);
    // The backup comes after decryption, so a file that cannot be decrypted gets none.
    EXPECT_FALSE(Exists(signedByOther + ".bak"));

    // No signed file named: no note.
    const cKvadminResult none = RunKvadminHere({"-m", "R", "-c", dir.config, dir.policy});
    EXPECT_EQ(none.out.find("NOTE"), std::string::npos);
    EXPECT_EQ(none.exitCode, 1);
}

TEST(KvadminSigning, NoFilesAndWrongPassphrases)
{
    cAdminDir dir;
    cFakeSystemBackend system;
    // An empty file list is a fatal error in both modes, and no passphrase is asked for.
    for (const char* letter : {"R", "E"}) {
        const cKvadminResult r = RunKvadminHere({"-m", letter, "-c", dir.config});
        EXPECT_EQ(r.exitCode, 1) << r.Describe();
        EXPECT_EQ(r.err, ErrorBlock("Command line error.", {"No files specified."}));
    }
    // Each file is in the state that its mode would change, the database signed for R and the
    // policy unsigned for E, so that only the passphrase can stop the runs.
    dir.WriteDatabase(dir.database, true);
    dir.WritePolicy(dir.policy, kPolicy, false);
    const std::string database = ReadFileBytes(dir.database), policy = ReadFileBytes(dir.policy);
    cKvadminResult r = RunKvadminHere({"-m", "R", "-c", dir.config, "-P", "wrong", dir.database});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_NE(r.err.find(ErrorBlock("Incorrect local passphrase.", {})), std::string::npos) << r.err;
    r = RunKvadminHere({"-m", "E", "-c", dir.config, "-Q", "wrong", dir.policy});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_NE(r.err.find(ErrorBlock("Incorrect site passphrase.", {})), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(dir.database), database);
    EXPECT_EQ(ReadFileBytes(dir.policy), policy);
    // No backups, so both modes check the passphrase before they touch a file.
    EXPECT_FALSE(Exists(dir.database + ".bak"));
    EXPECT_FALSE(Exists(dir.policy + ".bak"));
}

TEST(KvadminSigning, AFailedBackupStopsTheRewrite)
{
    cAdminDir dir;
    cFakeSystemBackend system;
    dir.WriteDatabase(dir.database, false);
    const std::string before = ReadFileBytes(dir.database);
    // A directory takes the backup's name, and a file cannot be copied over it.
    std::filesystem::create_directory(dir.database + ".bak");
    const cKvadminResult r = RunKvadminHere({"-m", "E", "-c", dir.config, "-P", "local pass", dir.database});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_NE(r.err.find("File Backup Failed."), std::string::npos) << r.err;
    // The backup has to succeed before the first byte of the data file is replaced.
    EXPECT_EQ(ReadFileBytes(dir.database), before);
}

// The real program, once each way, with the real two-second delay.
TEST(KvadminSigning, TheProgramSignsAndUnsigns)
{
    cAdminDir dir;
    dir.WriteDatabase(dir.database, false);
    // The long switches and a name relative to the current directory; the way back uses the short
    // ones and the full path.
    const cProgramResult sign = dir.Run({"--encrypt", "-c", dir.config, "--local-passphrase", "local pass",
                                         "db.kvd"});
    EXPECT_EQ(sign.exitCode, 0) << sign.Describe();
    // The relative name is completed and shown in its drive form.
    EXPECT_EQ(sign.out, "\nExamining file:  " + DriveForm(dir.database) + "\nWrote database file: " +
                            DriveForm(dir.database) + "\n\n");
    EXPECT_EQ(sign.err, "");
    EXPECT_TRUE(VerifiedBy(dir.database, "local"));

    const cProgramResult unsign = dir.Run({"-m", "R", "-c", dir.config, "-P", "local pass", dir.database});
    EXPECT_EQ(unsign.exitCode, 0) << unsign.Describe();
    EXPECT_EQ(unsign.err, "\n");
    EXPECT_EQ(EncodingOf(dir.database), 1);
}

// A damaged key file stops no mode silently: the key file's error, exit 1,
// and the data file as it was.
TEST(KvadminSigning, DamagedKeyFiles)
{
    cAdminDir dir;
    cFakeSystemBackend system;
    const std::string key = ReadFileBytes(dir.local);
    // The local key file without its last nine bytes; it also stands in for the site key below.
    const std::string damaged = dir.dir.WriteFile("damaged.key", key.substr(0, key.size() - 9));
    dir.WriteDatabase(dir.database, false);
    const std::string unsignedBytes = ReadFileBytes(dir.database);
    // Signed, unlike the database and the policy, because removal needs a signature to work on.
    dir.WriteReport(dir.report, true);
    const std::string signedBytes = ReadFileBytes(dir.report);
    dir.WritePolicy(dir.policy, kPolicy, false);
    const std::string plain = dir.dir.WriteFile("pol.txt", kPolicy);
    // file is what the command would replace and bytes what it must still hold afterwards. For
    // mode P that is the existing policy file, not the text named last in args. Its bytes are read
    // while the table is built, so the policy has to be written before this point.
    const struct {
        std::vector<std::string> args;
        std::string file, bytes;
    } cases[] = {
        {{"-m", "E", "-c", dir.config, "-L", damaged, "-P", "local pass", dir.database}, dir.database, unsignedBytes},
        {{"-m", "R", "-c", dir.config, "-L", damaged, "-P", "local pass", dir.report}, dir.report, signedBytes},
        {{"-m", "P", "-c", dir.config, "-S", damaged, "-Q", "site pass", plain}, dir.policy,
         ReadFileBytes(dir.policy)},
    };
    for (const auto& c : cases) {
        // The mode letter, which differs in all the cases.
        SCOPED_TRACE(c.args[1]);
        // -L and -S put the damaged file in place of the key that the configuration declares,
        // while the passphrases are the right ones. The key file is thus the only thing wrong.
        const cKvadminResult r = RunKvadminHere(c.args);
        EXPECT_EQ(r.exitCode, 1) << r.Describe();
        EXPECT_NE(r.err.find("Keyfile"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(damaged), std::string::npos) << r.err;
        EXPECT_EQ(ReadFileBytes(c.file), c.bytes);
    }
    // Examining needs no passphrase. Here the damaged key file brings a warning, yet the exit code
    // is 1 as in the modes that write.
    const cKvadminResult examine = RunKvadminHere({"-m", "e", "-c", dir.config, "-L", damaged, dir.report});
    EXPECT_EQ(examine.exitCode, 1) << examine.Describe();
    EXPECT_NE(examine.err.find("### Warning: Invalid Keyfile format\n"), std::string::npos) << examine.err;
}
