// The text report: a report and its header rendered as plain text at a
// report level, for the console, the administrator's editor and mail.
//
// Levels:
//   0  the one-line summary (MakeSingleLineSummary) and a line end;
//   1  one line per object: "Added:", "Removed:" or "Modified:", a tab and
//      the object's quoted name, for every rule of every genre;
//   2  report header, Rule Summary, Object Summary, Error Report, end;
//   3  report header, Rule Summary, Object Detail, Error Report, end;
//   4  report header, Rule Summary, Object Summary, Object Detail, Error
//      Report, end.
// Each part prints only when its Wants operation answers true; the Error
// Report and the end always print at levels 2 to 4. Every fixed text comes
// from the application string table (app/apppackage.h). Items in columns are
// left-adjusted and followed by blanks up to the column's width (a longer
// item is printed whole); widths count characters, a surrogate pair as one.
// Lines end with a line feed. The Error Report numbers its errors from 1 in
// every print.
//
// Names: in object lists an object's name is shown quoted, through its
// genre's name translator (the reversible form that the update form reads
// back); in detail lines and rule headings unquoted. Rule names, file names,
// the command line and the creator are display-encoded
// (cKVUtil::DisplayEncode).
//
// The update form (RunUpdateEditor) is the report at level 2 or 4 with a box
// "[x] " before each object of the Object Summary; the administrator's
// editor runs on it, and every object whose box lost its "x" (or whose line
// was deleted) is taken out of the report.
//
// The viewer expects each genre header of the report to hold a property
// displayer (PrepareReportDisplayers, or a report read from a file); for a
// genre whose header has none it uses a new one of the genre's own.
#pragma once

#include "app/textoutput.h"
#include "fco/fconame.h"
#include "platform/tchar.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <vector>

class cFCOPropVector;
class cFCOReport;
class cFCOReportHeader;
class cFCOSpecAttr;
class cReportSpecIter;
class iFCO;
class iFCONameTranslator;
class iFCOPropDisplayer;
class iFCOSet;

class cTextReportViewer {
public:
    // The header and the report are not owned and must outlive the viewer.
    // RunUpdateEditor changes the report (through its iterators); printing
    // only reads it. Level 4, update mode off.
    cTextReportViewer(const cFCOReportHeader& header, const cFCOReport& report);
    virtual ~cTextReportViewer();
    cTextReportViewer(const cTextReportViewer&) = delete;
    cTextReportViewer& operator=(const cTextReportViewer&) = delete;

    // Prints the report at the level (0 to 4; another level raises
    // eInternal before anything is printed), then CheckWrites the stream:
    // text that did not reach its file raises the stream's error (see
    // app/textoutput.h). Errors of the genre switcher and the name
    // translators pass through unchanged. The text reaches the stream in
    // pieces of whole lines, each followed by a Flush; what was printed
    // before an error reaches it too.
    virtual void PrintReportToStream(iTextOutput& out, int level);
    // The name "-" prints to standard output. Any other name gets a new file
    // (mode 0600) that replaces the old one only once it is complete
    // (cFileArchive's replace mode), so a failed print leaves an earlier
    // file as it was. A name that holds something other than a regular file,
    // or a file that cannot be made, raises eTextReportViewerFileOpen (the
    // message: the name) before anything is printed; a write that fails
    // raises the stream's error, and nothing replaces the old file.
    virtual void PrintReportToFile(const TSTRING& fileName, int level);
    // Whether the rule with these attributes is left out of the Rule
    // Summary, the Object Summary, the Object Detail and the violation
    // count. This viewer reports every rule.
    virtual bool IgnoreSpec(const cFCOSpecAttr* attr) const;
    virtual bool WantsReportHeader() const { return true; }
    virtual bool WantsRuleSummary() const { return true; }
    virtual bool WantsSpecHeader() const { return true; }
    virtual bool WantsObjectSummary() const { return true; }
    virtual bool WantsObjectDetail() const { return true; }
    // Whether RunUpdateEditor may run.
    virtual bool CanUpdate() const { return true; }

    // The added, removed and changed objects of the rules IgnoreSpec keeps;
    // computed on first need and kept.
    int32_t GetViolationCount();
    // The highest severity among the rules IgnoreSpec keeps that have at
    // least one such object; 0 when none has. Computed with the count.
    int32_t GetMaxSeverity();

    // The whole report in one line, without line end (IgnoreSpec is not
    // asked):
    //   KVReport <system name> <creation time, local, YYYYMMDDhhmmss>
    //       V:<violations> S:<highest severity> A:<added> R:<removed>
    //       C:<changed>
    // (one line, single blanks). A creation time the C library cannot
    // convert raises an ePoly of eError's ID with an empty message.
    TSTRING MakeSingleLineSummary() const;

    // The update form round trip. Requires CanUpdate (else eInternal, before
    // any file is made) and a level that prints the Object Summary, 2 or 4
    // (else eInternal). The form is a new file "kvtempXXXXXX" in the
    // temporary directory, created exclusively with mode 0600; it is removed
    // on every path. The editor runs on it (LaunchEditor), the form is read
    // back (ReadUpdateForm) and the objects rejected in it are taken out of
    // the report (ApplyRejections). Raises eTextReportViewerFileOpen when no
    // form can be made, the stream's error when it cannot be written, and
    // the errors of the three steps; until ApplyRejections the report is
    // unchanged. Update mode stays on afterwards.
    void RunUpdateEditor(const TSTRING& editor, int level);

    // Starts the editor on the file and waits for it. The program is the
    // editor path itself (searched on PATH when it holds no "/"), its
    // command line the path in double quotes, a blank and the file name
    // (quoted so the editor gets it as one argument); nothing goes through a
    // shell. Raises eOpenRead when the file cannot be read, eWin32 naming
    // "CreateProcess" (WaitForSingleObject, GetExitCodeProcess) and the
    // editor when it cannot be started (waited for, its exit code read), and
    // eTextReportViewerEditorLaunch (the message: the editor) when it exits
    // with a code other than 0 or the command line would be longer than 2048
    // characters.
    static void LaunchEditor(const TSTRING& fileName, const TSTRING& editor);

    // Reads an edited form: every object whose box still holds "x" or "X"
    // is taken out of the update lists, so that they keep what the
    // administrator rejected. A line starting with "#" names the genre of
    // the object lines after it (any name form the genre switcher knows;
    // the genre becomes current); a line starting with "[" is an object
    // line; other lines, and the first line, are passed over. Lines may end
    // in a carriage return and a line feed. Bytes that are no character of
    // the locale read as the units the system's output writes them from
    // (U+E800 plus the byte), so every name the form shows reads back.
    // Raises eTextReportViewerFileOpen (the message: the name) when the file
    // cannot be read, and eTextReportViewerReportCorrupt for an unknown
    // genre or one the form did not offer, an object line before any genre
    // line, an accepted line without a quoted name, a name the translator
    // cannot read, and a name not offered in that genre or accepted twice.
    // Reading changes only the update lists.
    void ReadUpdateForm(const TSTRING& fileName);

    // Removes each name left in the update lists from its genre's rules:
    // from the added and the removed sets, and every change whose old
    // object has the name. When the removals do not add up to the number of
    // names left, raises eTextReportViewerReportCorrupt; the removals made
    // stay.
    void ApplyRejections();

    // A column of a report table's two heading lines: the text id, its
    // underline and the width; the lines start with two blanks.
    struct cColumnHead {
        int textId;
        const TCHAR* underline;
        int width;
    };

protected:
    // The rule rows of the Rule Summary.
    struct cRuleRow {
        TSTRING name;
        int32_t severity = 0;
        int added = 0;
        int removed = 0;
        int modified = 0;
        TSTRING startPoint;
    };

    // The print conventions.
    void Put(TSTRINGVIEW text);
    void PutField(TSTRINGVIEW text, int width);
    void PutNumber(int64_t value);
    void PutNumberField(int64_t value, int width);
    // Ends the line; the pending text goes to the stream once it holds
    // kPendingLimit units or more (and all of it once printing ends or
    // fails).
    void EndLine();
    // Hands the pending text to the stream and flushes it.
    void WritePending();
    void PutSeparator(TCHAR c, int count);

    void PrintLevel(int level);
    void PrintReportHeader();
    void PrintRuleSummary();
    void PrintObjectSummary();
    void PrintObjectDetail();
    void PrintErrorReport();
    void PrintEnd();
    void PrintObjectList();

    void PrintTableHeading(std::span<const cColumnHead> columns);
    void PrintSectionBanner(int textId);
    void PrintGenreBanner(int32_t genre, bool mark);
    void PrintCountBanner(int textId, int count);
    void PrintRuleHeading(const cReportSpecIter& rule);
    // The object line of the Object Summary: in update mode a box first,
    // and the name offered in the genre's update list.
    void PrintSummaryLine(const cFCOName& name);
    void PrintObjectNames(int titleId, iFCOSet* set);
    // The section banner, then per genre its banner and each rule that has
    // objects to report, or "No violations."; offersUpdate marks the
    // genre banners and, in update mode, fills the update lists.
    void PrintRuleSection(int textId, bool offersUpdate, const std::function<void(const cReportSpecIter&)>& printRule);
    void PrintDetailObjects(int bannerId, int nameId, iFCOSet* set, bool added);
    void PrintPropertyTable(const iFCO* oldFCO, const iFCO* newFCO, const cFCOPropVector* changed);
    bool ShouldShowProperty(const iFCO* oldFCO, const iFCO* newFCO, int index) const;
    void PrintErrorEntry(const eError& error);
    std::vector<cRuleRow> MakeRuleRows(const cReportSpecIter& genreRules);

    // Makes the genre's displayer and name translator current.
    void SelectGenre(int32_t genre);
    // Whether the rule counts here and has at least one object to report.
    bool HasViolations(const cReportSpecIter& rule) const;
    void CountViolations();

    const cFCOReportHeader& mHeader;
    const cFCOReport& mReport;
    iTextOutput* mOut = nullptr;
    // The printed text not yet handed to mOut.
    TSTRING mPending;
    static constexpr size_t kPendingLimit = 16 * 1024;
    int mLevel = 4;
    bool mUpdateMode = false;
    // Per genre, the names the update form offers; what is left after
    // reading the form is what the administrator rejected.
    std::map<int32_t, std::set<cFCOName, cFCONameWalkLess>> mUpdateLists;
    std::set<cFCOName, cFCONameWalkLess>* mOffered = nullptr; // the list the Object Summary fills now
    iFCOPropDisplayer* mDisplayer = nullptr;        // the current genre's; not owned
    const iFCONameTranslator* mTranslator = nullptr; // the current genre's; not owned
    // Displayers made for genre headers that hold none.
    std::map<int32_t, std::unique_ptr<iFCOPropDisplayer>> mOwnDisplayers;
    bool mCounted = false;
    int32_t mViolationCount = 0;
    int32_t mMaxSeverity = 0;
    int mErrorNumber = 1;
};

// The text made printable by the display encoder in its printing form:
// line breaks, tabs and blanks stay; any other character that would not
// print, or that the locale cannot write, becomes a backslash escape.
TSTRING EncodeForDisplay(const TSTRING& text);
