// The update form round trip through real editor processes: small shell
// scripts of the tests' own that leave the form, clear chosen boxes, fail,
// or cut the form, and what is left of the report afterwards.
#include "tests/app/apptest.h"
#include "tests/app/viewertest.h"

#include "app/apperrors.h"
#include "app/textreportviewer.h"
#include "core/coreerrors.h"
#include "fco/genreswitcher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kvtest;

namespace {

const int32_t kNtfs = cGenreSwitcher::GENRE_NTFS;
const int32_t kReg = cGenreSwitcher::GENRE_NTREG;

std::string Trimmed(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

class UpdateForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartApp();
        if (access("/bin/sh", X_OK) != 0 || access("/usr/bin/sed", X_OK) != 0)
            GTEST_SKIP() << "the editor scripts need /bin/sh and /usr/bin/sed";
        mFormsBefore = TempFilesIn(AppTempDir());
        mNtfsBefore = ObjectsOf(mSample.report, kNtfs);
        mRegBefore = ObjectsOf(mSample.report, kReg);
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            EXPECT_EQ(TempFilesIn(AppTempDir()), mFormsBefore) << "the form is removed on every path";
        }
    }

    // An editor program: a shell script run on the form ("$1") that first
    // keeps a record of what it was given (argument count, path, mode and a
    // copy of the form) beside itself.
    std::string Editor(const std::string& body, const std::string& name = "editor")
    {
        const std::string path = mDir.Join(name);
        mDir.WriteFile(name, "#!/bin/sh\n"
                             "printf '%s\\n' \"$#\" \"$1\" > '" + mDir.Join("args") + "'\n"
                             "stat -c %a \"$1\" > '" + mDir.Join("mode") + "'\n"
                             "cp \"$1\" '" + mDir.Join("form") + "'\n" + body + "\n");
        chmod(path.c_str(), 0700);
        return path;
    }
    // A file the scripts read lines from.
    std::string Extra(const std::string& lines) { return mDir.WriteFile("extra", lines); }

    void Run(const std::string& editor, int level = 4)
    {
        cTextReportViewer viewer(mSample.header, mSample.report);
        viewer.RunUpdateEditor(W(editor), level);
    }
    void ExpectUnchanged()
    {
        EXPECT_EQ(ObjectsOf(mSample.report, kNtfs), mNtfsBefore);
        EXPECT_EQ(ObjectsOf(mSample.report, kReg), mRegBefore);
    }

    cTempDir mDir;
    cViewerReport mSample;
    int mFormsBefore = 0;
    std::vector<TSTRING> mNtfsBefore, mRegBefore;
};

} // namespace

TEST_F(UpdateForm, FormLeftAsPrintedAcceptsEveryObject)
{
    Run(Editor("exit 0"));
    ExpectUnchanged();

    // The editor got the form as its one argument: a new file of the
    // temporary directory that only the owner may read and write.
    const std::string args = ReadFileBytes(mDir.Join("args"));
    const std::string formPath = args.substr(args.find('\n') + 1, args.size() - args.find('\n') - 2);
    EXPECT_EQ(args.substr(0, 2), "1\n");
    EXPECT_EQ(formPath.rfind(AppTempDir() + "/kvtemp", 0), 0u) << formPath;
    EXPECT_EQ(formPath.size(), AppTempDir().size() + 1 + 12);
    EXPECT_EQ(Trimmed(ReadFileBytes(mDir.Join("mode"))), "600");
    EXPECT_NE(access(formPath.c_str(), F_OK), 0);

    // The form is the level-4 report with a box before every object of the
    // Object Summary and the instructions after each rule heading there.
    const std::string form = ReadFileBytes(mDir.Join("form"));
    size_t boxes = 0, instructions = 0;
    for (size_t at = form.find("\n[x] "); at != std::string::npos; at = form.find("\n[x] ", at + 1))
        ++boxes;
    const std::string ballot = "Remove the \"x\" from the adjacent box to prevent updating the database\n"
                               "with the new values for this object.\n\n";
    for (size_t at = form.find(ballot); at != std::string::npos; at = form.find(ballot, at + 1))
        ++instructions;
    EXPECT_EQ(boxes, 8u);
    EXPECT_EQ(instructions, 5u);
    EXPECT_NE(form.find("\n[x] \"HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Run\"|\"Updater\"\n"), std::string::npos);
    EXPECT_NE(form.find("\n# Section: Windows NT Registry\n"), std::string::npos);
    EXPECT_NE(form.find("\n  Section: Windows NT Registry\n"), std::string::npos);
    EXPECT_NE(form.find("Object Detail: "), std::string::npos);
}

TEST_F(UpdateForm, ClearedBoxesAndDeletedLinesRejectTheirObjects)
{
    Run(Editor(R"(sed -i -e '/new\.txt"$/s/^\[x\]/[ ]/' -e '/"Updater"$/s/^\[x\]/[]/' \
        -e '/conf\.ini"$/s/^\[x\]/[X]/' -e '/tool\.exe"$/d' "$1")"));
    EXPECT_EQ(ObjectsOf(mSample.report, kNtfs),
              (std::vector<TSTRING>{u"-C:\\data\\old.txt", u"~C:\\data\\conf.ini", u"+C:\\apps\\caf\u00e9 \"menu\"\r.txt",
                                    u"~C:\\tools\\run.exe"}));
    EXPECT_EQ(ObjectsOf(mSample.report, kReg), (std::vector<TSTRING>{u"+HKEY_LOCAL_MACHINE\\SOFTWARE\\Run\\NewKey"}));
}

TEST_F(UpdateForm, GenreLinesMayUseEitherNameForm)
{
    Run(Editor(R"(sed -i -e 's/^# Section: Windows NT File System$/# Section: NTFS/' \
        -e 's/^# Section: Windows NT Registry$/# Section: ntreg/' "$1")"));
    ExpectUnchanged();
}

TEST_F(UpdateForm, LinesEndingInCarriageReturnsReadAsTheirNames)
{
    Run(Editor(R"(sed -i 's/$/\r/' "$1")"));
    ExpectUnchanged();
}

TEST_F(UpdateForm, EmptiedFormRejectsEveryObject)
{
    Run(Editor(R"(: > "$1")"));
    EXPECT_TRUE(ObjectsOf(mSample.report, kNtfs).empty());
    EXPECT_TRUE(ObjectsOf(mSample.report, kReg).empty());
}

TEST_F(UpdateForm, MalformedFormsLeaveTheReportAsItWas)
{
    struct cCase {
        const char* what;
        const char* extra; // lines for the script's "r" command
        const char* script;
    };
    const cCase cases[] = {
        {"a name not offered", R"([x] "C:\\data\\other.txt")", R"(sed -i '/^# Section: Windows NT File System$/r EXTRA' "$1")"},
        {"a name accepted twice", R"([x] "C:\\data\\new.txt")", R"(sed -i '/^# Section: Windows NT File System$/r EXTRA' "$1")"},
        {"an unquoted name", R"([x] C:\data\new.txt)", R"(sed -i '/^# Section: Windows NT File System$/r EXTRA' "$1")"},
        {"a name that does not decode", R"([x] "C:\\data\\new.txt)", R"(sed -i '/^# Section: Windows NT File System$/r EXTRA' "$1")"},
        {"an object line before any genre line", R"([x] "C:\\data\\new.txt")", R"(sed -i '1r EXTRA' "$1")"},
        {"an unknown genre", "", R"(sed -i 's/^# Section: Windows NT Registry$/# Section: Nonsense/' "$1")"},
        {"a form cut inside a name",  "",
         R"(at=$(grep -b -o 'new\.txt"$' "$1" | head -n 1 | cut -d: -f1); truncate -s "$at" "$1")"},
    };
    for (const cCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string extra = Extra(std::string(c.extra) + "\n");
        std::string script = c.script;
        if (const size_t at = script.find("EXTRA"); at != std::string::npos)
            script.replace(at, 5, extra);
        EXPECT_THROW(Run(Editor(script)), eTextReportViewerReportCorrupt);
        ExpectUnchanged();
    }
}

TEST_F(UpdateForm, FailingEditorsLeaveTheReportAsItWas)
{
    for (const char* body : {"exit 1", "kill -9 $$"}) {
        SCOPED_TRACE(body);
        const std::string editor = Editor(R"(sed -i 's/^\[x\]/[ ]/' "$1")" + std::string("\n") + body);
        try {
            Run(editor);
            ADD_FAILURE() << "no error";
        } catch (const eTextReportViewerEditorLaunch& e) {
            EXPECT_EQ(e.GetMsg(), W(editor));
        }
        ExpectUnchanged();
    }
}

TEST_F(UpdateForm, EditorThatCannotStart)
{
    const std::string missing = mDir.Join("no such editor");
    try {
        Run(missing);
        FAIL() << "no error";
    } catch (const eWin32& e) {
        EXPECT_NE(e.GetMsg().find(u"CreateProcess failed for " + W(missing)), TSTRING::npos) << N(e.GetMsg());
    }
    ExpectUnchanged();
}

TEST_F(UpdateForm, CommandLineOverTwoThousandCharactersIsRefused)
{
    const std::string editor = "/" + std::string(2100, 'e');
    try {
        Run(editor);
        FAIL() << "no error";
    } catch (const eTextReportViewerEditorLaunch& e) {
        EXPECT_EQ(e.GetMsg(), W(editor));
    }
    ExpectUnchanged();
}

// The editor path and the form's name reach the editor as they are, never
// through a shell: blanks and quotes in both stay.
TEST_F(UpdateForm, NamesWithBlanksAndQuotesReachTheEditorWhole)
{
    cTempDir tmp;
    const std::string odd = tmp.Join("temp dir 'with' $(quotes)");
    ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
    cScopedEnv tmpdir("TMPDIR", odd.c_str());
    Run(Editor("exit 0", "my editor"));
    const std::string args = ReadFileBytes(mDir.Join("args"));
    EXPECT_EQ(args.rfind("1\n" + odd + "/kvtemp", 0), 0u) << args;
    EXPECT_EQ(TempFilesIn(odd), 0);
    ExpectUnchanged();
}

TEST_F(UpdateForm, LevelWithoutObjectSummaryIsRefused)
{
    for (int level : {0, 1, 3}) {
        SCOPED_TRACE(level);
        EXPECT_THROW(Run(Editor("exit 0"), level), eInternal);
    }
    EXPECT_NE(access(mDir.Join("args").c_str(), F_OK), 0) << "no editor ran";
}

// Names of several bytes a character, and a byte that is no character of
// the locale, read back from the form as they were printed; clearing the
// box of one of them rejects exactly that object.
TEST_F(UpdateForm, MultibyteNamesRoundTrip)
{
    for (const char* locale : {"en_US.UTF-8", "zh_CN.GBK"}) {
        SCOPED_TRACE(locale);
        if (!HaveLocale(locale)) {
            ADD_FAILURE() << "locale " << locale << " is not installed (scripts/install-deps generates it)";
            continue;
        }
        cScopedLocale scoped(locale);
        cViewerReport sample;
        const TSTRING keep = u"C:\\data\\keep-\u4e57\u4e55-caf\u00e9-\xe8ff.txt";
        const TSTRING reject = u"C:\\data\\reject-\u4e57\u00e9.txt";
        AddNtfsObjectNamed(sample.report, keep);
        AddNtfsObjectNamed(sample.report, reject);
        cTextReportViewer viewer(sample.header, sample.report);
        viewer.RunUpdateEditor(W(Editor(R"(sed -i '/reject-/s/^\[x\]/[ ]/' "$1")")), 4);
        const std::vector<TSTRING> left = ObjectsOf(sample.report, kNtfs);
        EXPECT_NE(std::find(left.begin(), left.end(), u"+" + keep), left.end());
        EXPECT_EQ(std::find(left.begin(), left.end(), u"+" + reject), left.end());
        EXPECT_EQ(left.size(), mNtfsBefore.size() + 1);
    }
}
