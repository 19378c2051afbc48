// The report of one mail recipient: only the recipient's rules in the Rule
// Summary, the Object Detail and the violation count, no Object Summary and
// no update form; the summary line, the object list and the Error Report
// of the whole report.
#include "tests/app/apptest.h"
#include "tests/app/viewertest.h"

#include "app/emailreportviewer.h"
#include "core/coreerrors.h"
#include "platform/nativetext.h"

#include <gtest/gtest.h>

using namespace kvtest;

namespace {

// Prints one sample report through viewers made for different addresses and searches the text for
// what must and must not appear. The fixture holds the sample's header and report, and Printed
// makes a new viewer over them for each call, so one address or level can't affect the next. The
// tests compare the narrowed tables and counts with the parts that stay the same for each
// recipient, and end with the refusal of an update.
class EmailReport : public cFixedTextTest {
protected:
    std::string Printed(const TSTRING& address, int level)
    {
        cEmailReportViewer viewer(mSample.header, mSample.report, address);
        return WideToNativeLossy(PrintedAt(viewer, level));
    }
    bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    cViewerReport mSample;
};

} // namespace

TEST_F(EmailReport, NarrowsTheRulesToTheRecipient)
{
    // admin@example.org is named by "Critical files", the first "Binaries"
    // and "Run keys"; "Applications..." names Admin@Example.org.
    cEmailReportViewer viewer(mSample.header, mSample.report, u"admin@example.org");
    // This count spans both sections of the report: 4 from the file rules, as the level 2 total
    // below shows, and the other 2 from "Run keys" in the registry.
    EXPECT_EQ(viewer.GetViolationCount(), 6);
    EXPECT_EQ(viewer.GetMaxSeverity(), 100);
    EXPECT_FALSE(viewer.CanUpdate());

    const std::string level2 = Printed(u"admin@example.org", 2);
    EXPECT_FALSE(Has(level2, "Object Summary: ")) << level2;
    EXPECT_FALSE(Has(level2, "Object Detail: "));
    // The columns after the severity are added, removed and modified. This row's 1 + 1 + 1 and the
    // 0 + 1 + 0 of "Binaries" give the section total of 4 checked below.
    EXPECT_TRUE(Has(level2, "* Critical files                  100               1        1        1        \n"
                            "  (C:\\data)\n"));
    EXPECT_TRUE(Has(level2, "* Binaries                        66                0        1        0        \n"
                            "  (C:\\bin)\n"));
    // The rule names the same address in other letter case, so its absence shows that addresses
    // are compared with case.
    EXPECT_FALSE(Has(level2, "Applications and their settings!"));
    EXPECT_FALSE(Has(level2, "  Logs "));
    EXPECT_TRUE(Has(level2, "Total violations found:  4\n"));
    EXPECT_TRUE(Has(level2, "* Run keys "));
    // The Error Report keeps every rule's errors.
    EXPECT_TRUE(Has(level2, "3.   Object not found in the database.\n     C:\\logs\\gone.log\n"));
    EXPECT_TRUE(Has(level2, "4.   Object not found in the database.\n"));

    const std::string level3 = Printed(u"admin@example.org", 3);
    EXPECT_TRUE(Has(level3, "Object Detail: "));
    EXPECT_FALSE(Has(level3, "Object Summary: "));
    EXPECT_TRUE(Has(level3, "Rule Name: Binaries (C:\\bin)\n"));
    // Two rules are called "Binaries", so only the start point tells them apart; the one at
    // C:\tools does not name this recipient.
    EXPECT_FALSE(Has(level3, "Rule Name: Binaries (C:\\tools)\n"));
    EXPECT_FALSE(Has(level3, "Rule Name: Applications"));
    EXPECT_TRUE(Has(level3, "Modified object name:  HKEY_LOCAL_MACHINE\\SOFTWARE\\Run|Updater\n"));
    const std::string level4 = Printed(u"admin@example.org", 4);
    EXPECT_FALSE(Has(level4, "Object Summary: "));
    EXPECT_TRUE(Has(level4, "* Number of Values     ---                         0 "));
}

TEST_F(EmailReport, LevelsZeroAndOneCoverTheWholeReport)
{
    // The address belongs to no rule, yet the text must equal the expected files of the full
    // report: these levels are not narrowed.
    EXPECT_EQ(Printed(u"nobody@example.org", 0), GoldenText("report-level0.txt"));
    EXPECT_EQ(Printed(u"nobody@example.org", 1), GoldenText("report-level1.txt"));
}

TEST_F(EmailReport, RecipientOfNoRuleGetsEmptyTables)
{
    // The second address differs from a listed one only in case and must match no rule either.
    for (const TCHAR* address : {u"nobody@example.org", u"ADMIN@EXAMPLE.ORG"}) {
        SCOPED_TRACE(N(address));
        cEmailReportViewer viewer(mSample.header, mSample.report, address);
        EXPECT_EQ(viewer.GetViolationCount(), 0);
        const std::string text = Printed(address, 3);
        // The heading runs straight into the total line, so a match proves that no rule row stands
        // between them. Searching again from first + 1 finds the second section's table.
        const std::string tableHead =
            "  Rule Name                       Severity Level    Added    Removed  Modified \n"
            "  ---------                       --------------    -----    -------  -------- \n"
            "\nTotal objects scanned:  ";
        const size_t first = text.find(tableHead);
        ASSERT_NE(first, std::string::npos) << text;
        EXPECT_NE(text.find(tableHead, first + 1), std::string::npos) << "the registry's table too";
        EXPECT_TRUE(Has(text, "Total violations found:  0\n"));
        // Has stops at the first match, so the check above is met by one section alone; this one
        // rules out a total starting with 1 in either.
        EXPECT_FALSE(Has(text, "Total violations found:  1"));
        const std::string noViolations = "-\n\nNo violations.\n\n";
        const size_t ntfs = text.find(noViolations);
        ASSERT_NE(ntfs, std::string::npos);
        EXPECT_NE(text.find(noViolations, ntfs + 1), std::string::npos);
        EXPECT_TRUE(Has(text, "1.   Object name is not fully qualified; skipping.\n"));
        EXPECT_TRUE(Has(text, "4.   Object not found in the database.\n"));
    }
}

TEST_F(EmailReport, TwoRecipientsShareTheSummaryLine)
{
    cEmailReportViewer admin(mSample.header, mSample.report, u"admin@example.org");
    cEmailReportViewer ops(mSample.header, mSample.report, u"ops@example.org");
    EXPECT_EQ(admin.MakeSingleLineSummary(), ops.MakeSingleLineSummary());
    // The counts are those of the whole report, 3 added + 2 removed + 3 changed = 8, although this
    // recipient's own count is 1.
    EXPECT_EQ(N(ops.MakeSingleLineSummary()), "KVReport testhost 20010909014640 V:8 S:100 A:3 R:2 C:3");
    EXPECT_EQ(ops.GetViolationCount(), 1);
    EXPECT_EQ(ops.GetMaxSeverity(), 66);
    EXPECT_NE(Printed(u"admin@example.org", 3), Printed(u"ops@example.org", 3));
}

TEST_F(EmailReport, OffersNoUpdateForm)
{
    cEmailReportViewer viewer(mSample.header, mSample.report, u"admin@example.org");
    // Counted before the call so that the last check can show that the refused edit left no
    // temporary file behind.
    const int before = TempFilesIn(AppTempDir());
    try {
        viewer.RunUpdateEditor(u"/bin/true", 4);
        FAIL() << "no error";
    } catch (const eInternal& e) {
        // The message holds a source line number, so moving the throwing line in
        // textreportviewer.cpp means changing this text too.
        EXPECT_EQ(e.GetMsg(), u"File: textreportviewer.cpp Line: 172");
    }
    EXPECT_EQ(TempFilesIn(AppTempDir()), before);
}
