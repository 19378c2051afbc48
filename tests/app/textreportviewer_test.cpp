// The text report: every level of a report with NTFS and registry objects
// against the expected texts, the layout's edge cases, the summary line, the
// display encoding of names and texts in several locales, and printing to
// files, standard output and a full device.
#include "tests/app/apptest.h"
#include "tests/app/viewertest.h"

#include "app/apperrors.h"
#include "app/textreportviewer.h"
#include "core/coreerrors.h"
#include "core/file.h"
#include "fco/fco.h"
#include "fco/genreswitcher.h"
#include "ntfs/ntfspropdisplayer.h"
#include "tests/support/faultbackend.h"
#include "platform/nativetext.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvtest;

namespace {

// The printed text as the bytes a file would get.
std::string Bytes(const TSTRING& text) { return WideToNativeLossy(text); }

// Gives the permission bits together with the set-id and sticky bits (mask 07777), or -1 when stat
// fails, so a missing file cannot compare equal to a real mode.
int ModeOf(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// A report of one NTFS genre with one rule that found nothing.
struct cQuietReport {
    cFCOReportHeader header;
    cFCOReport report;
    // With withGenre false the report keeps no genre at all, which is a different case from a
    // genre whose rule found nothing. The last update time stays unset in both.
    explicit cQuietReport(bool withGenre)
    {
        StartApp();
        header.SetSystemName(u"quiet");
        header.SetCreationTime(1000000000);
        if (!withGenre)
            return;
        // ADD_GENRE is needed because the new report has no genre yet for the iterator to stand
        // on; AddRule then moves the iterator to the rule it adds.
        cReportSpecIter rule(report, cGenreSwitcher::GENRE_NTFS, cReportSpecIter::ADD_GENRE);
        AddRule(report, rule, cGenreSwitcher::GENRE_NTFS, u"Quiet rule", NtfsText(u"C:\\quiet"), 0, {});
        // No seek is needed here, as the genre just added is the report's first and sole one.
        cReportGenreIter genre(report);
        genre.GetGenreHeader()->SetPropDisplayer(std::make_unique<cNTFSPropDisplayer>());
    }
};

using TextReport = cFixedTextTest;

} // namespace

TEST_F(TextReport, EveryLevelPrintsTheExpectedText)
{
    cViewerReport sample;
    for (int level = 0; level <= 4; ++level) {
        SCOPED_TRACE(level);
        // A new viewer for each level keeps one level's result from depending on what an earlier
        // print left in the viewer. Repeated printing by one viewer has its own test below.
        cTextReportViewer viewer(sample.header, sample.report);
        EXPECT_EQ(Bytes(PrintedAt(viewer, level)), GoldenText("report-level" + std::to_string(level) + ".txt"));
    }
}

TEST_F(TextReport, ViolationCountAndSeverityCoverEveryRule)
{
    cViewerReport sample;
    cTextReportViewer viewer(sample.header, sample.report);
    // Six from NTFS (new.txt, old.txt, conf.ini, the menu file, tool.exe, run.exe) and two from
    // the registry (NewKey, Updater). The errors posted to the queues do not count.
    EXPECT_EQ(viewer.GetViolationCount(), 8);
    // The 100 comes from "Critical files"; the other rules of the sample have 66, 33 or 0.
    EXPECT_EQ(viewer.GetMaxSeverity(), 100);
}

TEST_F(TextReport, EachPrintNumbersItsErrorsFromOne)
{
    cViewerReport sample;
    cTextReportViewer viewer(sample.header, sample.report);
    const TSTRING first = PrintedAt(viewer, 2);
    // The sample has errors in the run's queue and in rules, so a counter carried over from the
    // first print would change the numbers in the second text.
    EXPECT_EQ(PrintedAt(viewer, 2), first);
}

namespace {

// A viewer that fails once the rule summary is printed.
class cFailingAfterRuleSummary : public cTextReportViewer {
public:
    using cTextReportViewer::cTextReportViewer;
    // The printer asks this question after the rule summary and before the object summary's
    // banner, so throwing here stops a print at a known place.
    bool WantsObjectSummary() const override { throw eInternal(u"test", 1); }
};

} // namespace

TEST_F(TextReport, TextPrintedBeforeAFailureReachesTheStream)
{
    cViewerReport sample;
    cTextReportViewer whole(sample.header, sample.report);
    const TSTRING full = PrintedAt(whole, 2);
    const size_t objectSummary = full.find(u"Object Summary:");
    ASSERT_NE(objectSummary, TSTRING::npos);
    // Finds where the line of equal signs above the title begins. The character at objectSummary -
    // 1 is the line break and the one at objectSummary - 2 the last sign, so the backward search
    // meets the break before the line, and + 1 steps to its first sign. With 79 signs the result
    // is objectSummary - 80.
    const size_t banner = full.rfind(u"\n=", objectSummary - 2) + 1;

    cFailingAfterRuleSummary failing(sample.header, sample.report);
    cStringTextOutput out;
    EXPECT_THROW(failing.PrintReportToStream(out, 2), eInternal);
    // An exact prefix proves two things: what was printed before the exception is not lost in a
    // buffer, and nothing of the object summary has slipped out.
    EXPECT_EQ(out.Text(), full.substr(0, banner));
}

TEST_F(TextReport, ReportWithoutGenresPrintsBannersAlone)
{
    cQuietReport quiet(false);
    cTextReportViewer viewer(quiet.header, quiet.report);
    const std::string text = Bytes(PrintedAt(viewer, 2));
    const std::string eq(79, '=');
    // The sections follow each other with nothing between the banners, and the error section still
    // says "No Errors". The comparison covers the end of the text alone, since the header's fields
    // come before it.
    const std::string expectedTail = "\n" + eq + "\nRule Summary: \n" + eq + "\n\n" + eq + "\nObject Summary: \n" + eq +
                                     "\n\n" + eq + "\nError Report: \n" + eq + "\n\nNo Errors\n\n" + std::string(79, '-') +
                                     "\n*** End of report ***\n\n"
                                     "Copyright (C) 1998-2000 The Korvane developers.  All rights reserved.\n";
    ASSERT_GE(text.size(), expectedTail.size());
    EXPECT_EQ(text.substr(text.size() - expectedTail.size()), expectedTail);
    // The header was never given a last update time, and the unset time prints as a word instead
    // of a date.
    EXPECT_NE(text.find("Database last updated on:     Never\n"), std::string::npos);
}

TEST_F(TextReport, GenreWithoutViolations)
{
    cQuietReport quiet(true);
    cTextReportViewer viewer(quiet.header, quiet.report);
    const std::string text = Bytes(PrintedAt(viewer, 4));
    // A rule without findings keeps its line in the rule table, with zeros in the columns and its
    // start point in brackets below.
    EXPECT_NE(text.find("\n  Quiet rule                      0                 0        0        0        \n"
                        "  (C:\\quiet)\n\nTotal objects scanned:  0\nTotal violations found:  0\n"),
              std::string::npos);
    // The dashes before and the equal sign after tie the sentence to a whole section: the rule
    // under a heading, the message, then the next banner.
    const std::string noViolations = "-\n\nNo violations.\n\n=";
    const size_t first = text.find(noViolations);
    ASSERT_NE(first, std::string::npos) << text;
    // Searching from first + 1 cannot find the same place again, so a match here is a second
    // section.
    EXPECT_NE(text.find(noViolations, first + 1), std::string::npos) << "Object Detail too";
    EXPECT_EQ(viewer.GetViolationCount(), 0);
    // The time 1000000000 is 2001-09-09 01:46:40 in the fixture's UTC zone, written without
    // separators.
    EXPECT_EQ(Bytes(viewer.MakeSingleLineSummary()), "KVReport quiet 20010909014640 V:0 S:0 A:0 R:0 C:0");
}

TEST_F(TextReport, SummaryLineTakesLocalTime)
{
    // Replaces the fixture's UTC zone. Tokyo is nine hours ahead, so 01:46:40 becomes 10:46:40 in
    // the line below, while the counts add up as 3 + 2 + 3 = 8.
    KV_USE_TIMEZONE(tokyo, "Asia/Tokyo");
    cViewerReport sample;
    cTextReportViewer viewer(sample.header, sample.report);
    EXPECT_EQ(Bytes(viewer.MakeSingleLineSummary()), "KVReport testhost 20010909104640 V:8 S:100 A:3 R:2 C:3");
}

TEST_F(TextReport, UnconvertibleCreationTimeFailsTheSummary)
{
    cQuietReport quiet(false);
    // So many seconds lie billions of years ahead, beyond the year a struct tm can hold, so the
    // conversion to calendar time has to fail.
    quiet.header.SetCreationTime(INT64_MAX);
    cTextReportViewer viewer(quiet.header, quiet.report);
    try {
        viewer.MakeSingleLineSummary();
        FAIL() << "no error";
    } catch (const ePoly& e) {
        // The id is compared because catching by class would accept derived errors too; here the
        // error must be a plain eError with an empty message.
        EXPECT_EQ(e.GetErrorId(), eError::ComputeId("eError"));
        EXPECT_EQ(e.GetMsg(), u"");
    }
}

TEST_F(TextReport, LevelOutsideZeroToFourIsRefused)
{
    cViewerReport sample;
    cTextReportViewer viewer(sample.header, sample.report);
    cStringTextOutput out;
    EXPECT_THROW(viewer.PrintReportToStream(out, 5), eInternal);
    // The level is checked before the first character is written, so a refused print leaves no
    // partial report.
    EXPECT_TRUE(out.Text().empty());
}

TEST(EncodeForDisplay, KeepsWhitespaceAndEscapesTheRest)
{
    StartApp();
    cScopedLocale c("C");
    // In the C locale the control character 0x01 and the accented letter have no printable form
    // and become \x with four hex digits. Tab, line break, space, backslash and quote stay as they
    // are.
    EXPECT_EQ(EncodeForDisplay(u"a\tb\nc d\\\"e\x01\u00e9"), u"a\tb\nc d\\\"e\\x0001\\x00e9");
    KV_USE_LOCALE(utf8, "en_US.UTF-8");
    // The same letter can be written in UTF-8 and is therefore kept, which shows that the escaping
    // depends on the current locale.
    EXPECT_EQ(EncodeForDisplay(u"caf\u00e9\r\n"), u"caf\u00e9\r\n");
}

// Names of several bytes a character print as the locale's own bytes; in a
// double-byte code page a second byte that is a backslash or a bracket
// stays inside its character.
TEST_F(TextReport, MultibyteNamesPrintInTheLocale)
{
    struct cCase {
        const char* locale;
        TSTRING name;
        // The expected bytes with their quotes. The separators are doubled inside quotes, while
        // the 0x5c in the GBK pair 81 5c stays single, because escaping has to go by characters
        // and not by bytes.
        std::string quoted;
    };
    const cCase cases[] = {
        {"en_US.UTF-8", u"C:\\data\\caf\u00e9.txt", "\"C:\\\\data\\\\caf\xc3\xa9.txt\""},
        {"zh_CN.GBK", u"C:\\data\\\u4e57\u4e55.txt", "\"C:\\\\data\\\\\x81\x5c\x81\x5b.txt\""},
    };
    for (const cCase& c : cases) {
        SCOPED_TRACE(c.locale);
        if (!HaveLocale(c.locale)) {
            // A missing locale counts as a failure and not as a skip, and the loop goes on so that
            // the other row is still checked.
            ADD_FAILURE() << "locale " << c.locale << " is not installed (scripts/install-deps generates it)";
            continue;
        }
        cScopedLocale locale(c.locale);
        cViewerReport sample;
        // The copy joins the added objects of the first NTFS rule, which is why the name is looked
        // for on an "Added:" line.
        AddNtfsObjectNamed(sample.report, c.name);
        cTextReportViewer viewer(sample.header, sample.report);
        const std::string text = Bytes(PrintedAt(viewer, 1));
        EXPECT_NE(text.find("Added:\t" + c.quoted + "\n"), std::string::npos) << text;
    }
}

TEST_F(TextReport, FileGetsTheReportWithOwnerOnlyAccess)
{
    cViewerReport sample;
    cTempDir dir;
    const std::string path = dir.WriteFile("report.txt", "an older report\n");
    // Makes the older file readable by others, so that 0600 at the end must come from the print
    // and cannot be the mode the file had before.
    chmod(path.c_str(), 0644);
    cTextReportViewer viewer(sample.header, sample.report);
    viewer.PrintReportToFile(W(path), 3);
    EXPECT_EQ(ReadFileBytes(path), GoldenText("report-level3.txt"));
    EXPECT_EQ(ModeOf(path), 0600);
}

TEST_F(TextReport, DashPrintsToStandardOutput)
{
    cViewerReport sample;
    cTextReportViewer viewer(sample.header, sample.report);
    // The capture has to be in place before the print, and the dash must be taken as standard
    // output instead of a file of that name.
    cCapture out(eStream::Out);
    viewer.PrintReportToFile(u"-", 0);
    EXPECT_EQ(out.Text(), GoldenText("report-level0.txt"));
}

TEST_F(TextReport, OnlyARegularFileIsReplaced)
{
    cViewerReport sample;
    cTempDir dir;
    const std::string fifo = dir.Join("pipe");
    // Opening a pipe for writing normally waits for a reader, and this one has none, so a viewer
    // that simply opened the path would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string sub = dir.Join("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    for (const std::string& path : {fifo, sub}) {
        SCOPED_TRACE(path);
        cTextReportViewer viewer(sample.header, sample.report);
        try {
            viewer.PrintReportToFile(W(path), 2);
            // ADD_FAILURE lets the loop go on to the directory, where FAIL would leave the test.
            ADD_FAILURE() << "no error";
        } catch (const eTextReportViewerFileOpen& e) {
            EXPECT_EQ(e.GetMsg(), W(path));
        }
    }
    struct stat st {};
    // lstat looks at the path itself: had the report been renamed over the pipe, a regular file
    // would stand here.
    EXPECT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(TextReport, FailedWriteKeepsTheOlderFile)
{
    cViewerReport sample;
    cTempDir dir;
    const std::string path = dir.WriteFile("report.txt", "an older report\n");
    cTextReportViewer viewer(sample.header, sample.report);
    cFaultFileBackend faults;
    // Makes the backend's WriteFile calls fail with the Windows disk-full code, whose system text
    // is expected in the message below.
    faults.Fail("WriteFile", ERROR_DISK_FULL);
    try {
        viewer.PrintReportToFile(W(path), 4);
        FAIL() << "no error";
    } catch (const eError& e) {
        EXPECT_EQ(e.GetErrorId(), eArchiveWrite::ErrorId());
        EXPECT_NE(e.GetMessageText().find(u"There is not enough space on the disk."), TSTRING::npos)
            << N(e.GetMessageText());
    }
    // The older text survives whole, so the new report must not be written over it in place before
    // the write has succeeded.
    EXPECT_EQ(ReadFileBytes(path), "an older report\n");
    EXPECT_EQ(faults.Count("WriteFile"), 1) << "printing stops writing after the failure";
}

// A report printed to a full device fails with the system's error instead
// of reporting success, both through an open file and on standard output.
TEST_F(TextReport, FullDeviceFailsThePrint)
{
    // /dev/full is a Linux device that opens normally and refuses each write for lack of space, so
    // the error shows up in writing or flushing and not in the open.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full is missing";
    cViewerReport sample;
    cTextReportViewer viewer(sample.header, sample.report);
    cFile file;
    file.Open(u"/dev/full", cFile::OPEN_WRITE);
    cFileTextOutput out(file);
    try {
        viewer.PrintReportToStream(out, 4);
        FAIL() << "no error";
    } catch (const eError& e) {
        EXPECT_EQ(e.GetErrorId(), eFileWrite::ErrorId());
        EXPECT_NE(e.GetMessageText().find(u"/dev/full"), TSTRING::npos);
        EXPECT_NE(e.GetMessageText().find(u"There is not enough space on the disk."), TSTRING::npos);
    }

    // The statement runs in a child process, so pointing descriptor 1 at the full device does not
    // touch the output of the test program itself.
    EXPECT_EXIT(
        {
            const int fd = open("/dev/full", O_WRONLY);
            dup2(fd, STDOUT_FILENO);
            try {
                viewer.PrintReportToFile(u"-", 2);
            } catch (const eFileWrite& e) {
                fprintf(stderr, "%s\n", N(e.GetMsg()).c_str());
                // Status 3 is reached through the expected error alone; a print that reports
                // success would end with 0. _Exit skips the exit handlers and the flush of stdio
                // buffers, so no later write to the full device can disturb the result.
                std::_Exit(3);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(3), "not enough space");
}
