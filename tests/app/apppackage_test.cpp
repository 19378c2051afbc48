// The application package: its string table and error texts; and the
// start-up every console program shares.
#include "tests/app/apptest.h"

#include "app/appinit.h"
#include "app/apperrors.h"
#include "app/apppackage.h"

#include "core/errortable.h"
#include "core/fsservices.h"
#include "platform/drivemap.h"
#include "core/serializable.h"
#include "core/serializerimpl.h"
#include "core/usernotify.h"
#include "fco/genreswitcher.h"

#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <unistd.h>

using namespace kvtest;

// Pins both ends of the string table as well as its content: ids 0 to 122 must each have a text,
// and the ids just outside must have none.
TEST(AppPackage, HoldsEveryTextFromZeroTo122)
{
    // Each test here starts with this call, so none leans on another having run before it.
    StartApp();
    cAppLibPackage& package = cAppLibPackage::GetInstance();
    // Both calls must give the same object, not merely equal tables.
    EXPECT_EQ(&package, &cAppLibPackage::GetInstance());
    for (int id = 0; id <= 122; ++id)
        EXPECT_FALSE(package.GetString(id).empty()) << id;
    // An id outside the table gives an empty text instead of an exception. A text added as 123
    // would fail here, and the loop's bound must then move with it.
    EXPECT_TRUE(package.GetString(123).empty());
    EXPECT_TRUE(package.GetString(-1).empty());

    // Exact wording for a selection of ids. They include the first and last and some with line
    // breaks, quotes or trailing blanks, where a slip is easily missed.
    const struct {
        int id;
        const char16_t* text;
    } samples[] = {
        {0, u"No local key specified."},
        {5, u"No text editor specified in configuration file,\ncommand line, or in VISUAL or EDITOR environment variables."},
        {9, u"kv.cfg"},
        {13, u"\n"},
        {22, u"Line number "},
        {26, u"Please enter your local passphrase: "},
        {35, u"This file is encrypted.\n"},
        {44, u"Wrote configuration file: "},
        {45, u"Korvane(R) 2.2.1 Integrity Check Report"},
        {89, u"Remove the \"x\" from the adjacent box to prevent updating the database\nwith the new values for this object."},
        {100, u"C"},
        {106, u"Value: "},
        {107, u"Unknown IP"},
        {112, u"\" is not encrypted with the current keyfile \""},
        {120, u"Memory Mapped File"},
        {122, u"Korvane(R) 2.2.1.106"},
    };
    for (const auto& s : samples)
        EXPECT_EQ(package.GetString(s.id), s.text) << s.id;

    // Text 12 is built from 122 and 121, so a change to either of those must be carried into 12
    // too.
    EXPECT_EQ(package.GetString(12), package.GetString(122) + u" for Windows NT 4.0\n\n" + package.GetString(121));
    EXPECT_EQ(package.GetString(113), package.GetString(119));
}

// Looks each error up by the id of its class, so it fails both when a class was never registered
// and when it was registered with another text.
TEST(AppPackage, RegistersEachErrorTextUnderItsClassId)
{
    StartApp();
    // The ids come from default-made error objects rather than written numbers, so the rows need
    // no upkeep when an id changes. Two classes may share one text, as the two for an unencrypted
    // policy file do; each still needs its own row.
    const struct {
        uint32_t id;
        const char16_t* text;
    } rows[] = {
        {eKVDbNotEncrypted().GetErrorId(), u"Database is not encrypted."},
        {eKVDbDoesntHaveGenre().GetErrorId(), u"Section not found in database."},
        {eKVDbHasNoGenres().GetErrorId(), u"Database file contains no sections!"},
        {eKVBadPropsToIgnore().GetErrorId(), u"Invalid property mask specified on command line:"},
        {eKVUnknownSectionName().GetErrorId(), u"Unknown section name specified on command line:"},
        {eKVBadSeverityName().GetErrorId(), u"Unknown severity name (valid values are [low, medium, high])."},
        {eKVCfgUnencrypted().GetErrorId(), u"Config file is unencrypted."},
        {eKVPolUnencrypted().GetErrorId(), u"Policy file is unencrypted."},
        {eKVSyslog().GetErrorId(), u"Syslog reporting failure."},
        {eConfigFile().GetErrorId(), u"Configuration file error."},
        {eConfigFileNoEq().GetErrorId(), u"Configuration file contains a line with no \"=\"."},
        {eConfigFileNoKey().GetErrorId(), u"Configuration file contains a line with no variable."},
        {eConfigFileAssignToPredefVar().GetErrorId(), u"Configuration file assigns a value to a read only variable."},
        {eConfigFileUseUndefVar().GetErrorId(), u"Configuration file uses an undefined variable."},
        {eConfigFileMissReqKey().GetErrorId(), u"Configuration file does not define mandatory variable(s)."},
        {eConfigFileEmptyVariable().GetErrorId(), u"Configuration file assigns an empty value to a variable."},
        {eConfigFileMissingRightParen().GetErrorId(), u"Configuration file variable has no right parenthesis."},
        {eKVUtil().GetErrorId(), u"Korvane error."},
        {eKVUtilNotFullPath().GetErrorId(), u"Object name is not fully qualified; skipping."},
        {eKVUtilCfgKeyMismatch().GetErrorId(), u"Config file site key mismatch."},
        {eKVUtilCorruptedFile().GetErrorId(), u"File is corrupted."},
        {eKVUtilBadPassLocal().GetErrorId(), u"Incorrect local passphrase."},
        {eKVUtilBadPassSite().GetErrorId(), u"Incorrect site passphrase."},
        {eKVUtilEchoModeSet().GetErrorId(), u"Could not set console to no echo mode."},
        {eKVUtilPolUnencrypted().GetErrorId(), u"Policy file is unencrypted."},
        {eKVUtilObjNotInDb().GetErrorId(), u"Object not found in the database."},
        {eTextReportViewer().GetErrorId(), u"Text report viewer error."},
        {eTextReportViewerFileOpen().GetErrorId(), u"File could not be opened."},
        {eTextReportViewerEditorLaunch().GetErrorId(), u"Editor could not be launched."},
        {eTextReportViewerReportCorrupt().GetErrorId(), u"Report file could not be parsed.  Report may be corrupt."},
        {eFileManip().GetErrorId(), u"File manipulation error."},
        {eFileManipInvalidFile().GetErrorId(), u"Could not manipulate invalid file."},
        {eFileManipFileRead().GetErrorId(), u"File could not be read."},
        {eFileManipHeaderNotFound().GetErrorId(), u"File is not a Korvane data file."},
        {eFileManipFileNotFound().GetErrorId(), u"File could not be found."},
        {eFileManipNotEncrypted().GetErrorId(), u"File is not encrypted."},
        {eFileManipMissingKey().GetErrorId(), u"Key not supplied."},
        {eFileManipNotWritable().GetErrorId(), u"File is not writable."},
        {eFileManipUnrecognizedFileType().GetErrorId(), u"Unrecognized file type."},
        {eFCODbFile().GetErrorId(), u"Database file error."},
        {eFCODbFileTooBig().GetErrorId(), u"Database file too large."},
        {eKVUtilFileBusy().GetErrorId(),
         u"File is in use by another run that is changing it; nothing was changed. Try again once that run has ended."},
    };
    const cErrorMessageTable& table = cErrorMessageTable::GetInstance();
    for (const auto& r : rows)
        EXPECT_EQ(table.Lookup(r.id), r.text) << N(r.text);
    // The id is computed from the class name as text, so renaming an error class also changes its
    // id.
    EXPECT_EQ(eKVUtilNotFullPath::ErrorId(), eError::ComputeId("eKVUtilNotFullPath"));

    // The same texts as the string table's.
    cAppLibPackage& package = cAppLibPackage::GetInstance();
    // These wordings are held twice, in the error table and in the string table, and must be
    // edited together. The static ErrorId is used here, where the rows above asked an object.
    // String 115 answers for two classes.
    EXPECT_EQ(table.Lookup(eKVUtilBadPassLocal::ErrorId()), package.GetString(7));
    EXPECT_EQ(table.Lookup(eKVUtilBadPassSite::ErrorId()), package.GetString(8));
    EXPECT_EQ(table.Lookup(eKVUtilNotFullPath::ErrorId()), package.GetString(108));
    EXPECT_EQ(table.Lookup(eKVUtilObjNotInDb::ErrorId()), package.GetString(109));
    EXPECT_EQ(table.Lookup(eKVDbDoesntHaveGenre::ErrorId()), package.GetString(110));
    EXPECT_EQ(table.Lookup(eKVCfgUnencrypted::ErrorId()), package.GetString(114));
    EXPECT_EQ(table.Lookup(eKVPolUnencrypted::ErrorId()), package.GetString(115));
    EXPECT_EQ(table.Lookup(eKVUtilPolUnencrypted::ErrorId()), package.GetString(115));
}

// Checks what start-up leaves behind: the verbosity, the registered genres, the program's path and
// directory, and the start time.
TEST(AppInit, BringsTheProcessUp)
{
    StartApp();
    EXPECT_EQ(iUserNotify::GetInstance()->GetVerbosity(), 1);
    for (int32_t genre : {cGenreSwitcher::GENRE_NTFS, cGenreSwitcher::GENRE_NTREG, cGenreSwitcher::GENRE_FS})
        EXPECT_TRUE(cGenreSwitcher::GetInstance().IsGenreRegistered(genre));

    // The program's own file, from the system.
    char self[PATH_MAX];
    // readlink writes no terminator, so the text's length is known only from n.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    // Has to stop the test on failure: a result of -1, cast to size_t below, would ask for a
    // string of enormous length.
    ASSERT_GT(n, 0);
    // In the layer's drive form, forward slashes.
    TSTRING path = PathToName(std::string(self, static_cast<size_t>(n)));
    // Changes the path in place, before either comparison uses it.
    ToForwardSlashes(path);
    EXPECT_EQ(cAppInit::GetExecutablePath(), path);
    // The directory carries no slash at its end: C:/a/b would give C:/a.
    EXPECT_EQ(cAppInit::GetExecutableDir(), path.substr(0, path.rfind(u'/')));

    // The clock the start time is read from: time() reads a coarser one,
    // which may still show the second before.
    timespec clock{};
    clock_gettime(CLOCK_REALTIME, &clock);
    const int64_t now = clock.tv_sec;
    // Start-up came before the clock was read, so an equal second is allowed but a later one is
    // not.
    EXPECT_LE(cAppInit::GetStartTime(), now);
    // Catches a start time left at zero. With a clock of 10000 it admits 6401 to 10000, so the
    // process must have started less than an hour ago.
    EXPECT_GT(cAppInit::GetStartTime(), now - 3600);
}

// A second start-up object in the same process must bring back the defaults and begin with no
// errors counted.
TEST(AppInit, SelectsTheDefaultGenreAndStartsEachRunAnew)
{
    StartApp();
    // Moves away from the default first; otherwise the check after Init would pass even if Init
    // selected nothing.
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_FS);
    cAppInit second;
    second.Init();
    EXPECT_EQ(cGenreSwitcher::GetInstance().CurrentGenre(), cGenreSwitcher::GENRE_NTFS);
    EXPECT_EQ(iUserNotify::GetInstance()->GetVerbosity(), 1);
    // An error posted to the start-up object is queued once and printed once.
    cCapture err(eStream::Err);
    // Posted only once the capture is in place, because the text is expected on the error stream
    // straight away.
    second.Post(eKVUtilCorruptedFile(u"x.dat"));
    EXPECT_EQ(second.GetNumErrors(), 1);
    // The whole output is compared, so a second printing or a stray line fails as well as a wrong
    // word. The order is message, object, closing line.
    EXPECT_EQ(err.Text(), "### Error: File is corrupted.\n### x.dat\n### Exiting...\n");
}

// Every type of the start-up's table is registered under its stored name;
// registering one again is refused.
TEST(AppInit, RegistersTheTypesOfEveryDataFile)
{
    StartApp();
    // Two lists, since these names are tried against RegisterRefCountType and those below against
    // RegisterType.
    const char16_t* shared[] = {u"FSObject", u"cFCOSpecImpl", u"cFCOSpecAttr", u"RegObject", u"NTFSObject"};
    const char16_t* plain[] = {u"cFCODatabaseFile", u"cErrorQueue", u"cFCOName", u"cFCOReport", u"cFCOSetImpl",
                               u"cFCOSpecStopPointSet", u"cFCOSpecNoChildren", u"cSerializableNString",
                               u"cSerializableWString", u"cHeaderInfo", u"cFCODbHeader", u"cFCOReportHeader",
                               u"cFSPropSet", u"FSPropDisplayer", u"RegPropDisplayer", u"NTFSPropDisplayer",
                               u"cNT31ACE"};
    for (const char16_t* name : shared) {
        cTypeDesc desc(name);
        // Refusal is the proof that the name is taken. The creator can be null because the call is
        // not expected to get as far as using it.
        EXPECT_THROW(cSerializerImpl::RegisterRefCountType(desc, nullptr), eInternal) << N(name);
    }
    for (const char16_t* name : plain) {
        cTypeDesc desc(name);
        EXPECT_THROW(cSerializerImpl::RegisterType(desc, nullptr), eInternal) << N(name);
    }
    // The loops showed that a repeated registration throws, so returning quietly here means the
    // function remembers that it has already run.
    RegisterAppSerializableTypes(); // a second call does nothing
}
