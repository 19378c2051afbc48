/*
 * Prints an integrity report as text at levels 0 to 4, from a one-line summary to full property
 * tables, and counts its violations. PrintReportToStream sets the stream and level, PrintLevel
 * picks the sections, and the Put methods gather text in mPending, which goes to the stream in
 * whole lines. The sections walk the report by genre and then by rule. They share the translator
 * and displayer that SelectGenre sets, so a genre has to be selected before its names or
 * properties are printed. In update mode the object summary also records the names it offers, for
 * the form to be read back against.
 */
#include "app/textreportviewer.h"

#include "app/apperrors.h"
#include "app/apppackage.h"
#include "app/fcoreport.h"
#include "app/headerinfo.h"
#include "app/kvutil.h"
#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/displayencoder.h"
#include "core/errorqueue.h"
#include "core/errortable.h"
#include "core/kvlocale.h"
#include "core/textindenter.h"
#include "core/timeutil.h"
#include "fco/fco.h"
#include "fco/fcoprop.h"
#include "fco/fcopropdisplayer.h"
#include "fco/fcopropset.h"
#include "fco/fcoset.h"
#include "fco/fcospec.h"
#include "fco/fcospecattr.h"
#include "fco/fileutil.h"
#include "fco/genreswitcher.h"
#include "fco/kvfactory.h"
#include "fco/fconametranslator.h"
#include "platform/wchar.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <cwchar>

namespace {

const TCHAR* const kSourceFile = u"textreportviewer.cpp";

// Column widths of the rule table, the header part and the property table.
constexpr int kHeaderLabelWidth = 30;
// The rule columns take 32 + 18 + 9 + 9 + 9 = 77 characters; with the two for the marker a row is
// 79 wide, as long as the separator lines of kLineWidth.
constexpr int kRuleNameWidth = 32;
constexpr int kSeverityWidth = 18;
constexpr int kCountWidth = 9;
// The property table fills the same 79: 2 for the marker, 21 for the name and 28 for each of the
// two values.
constexpr int kMarkerWidth = 2;
constexpr int kPropNameWidth = 21;
constexpr int kValueWidth = 28;
// The continuation lines of a property value start under the Expected
// column.
constexpr int kValueIndent = kMarkerWidth + kPropNameWidth;
constexpr int kErrorNumberWidth = 5;
constexpr int kLineWidth = 79;
constexpr int kCountBannerWidth = 40;

// The heading lines of the rule table and the property table.
const cTextReportViewer::cColumnHead kRuleColumns[] = {
    {STR_RULE_NAME, u"---------", kRuleNameWidth},  {STR_SEVERITY_LEVEL, u"--------------", kSeverityWidth},
    {STR_ADDED, u"-----", kCountWidth},             {STR_REMOVED, u"-------", kCountWidth},
    {STR_CHANGED, u"--------", kCountWidth},
};
const cTextReportViewer::cColumnHead kPropertyColumns[] = {
    {STR_ATTR, u"-------------", kPropNameWidth},
    {STR_EXPECTED, u"-----------", kValueWidth},
    {STR_OBSERVED, u"-----------", kValueWidth},
};

// Characters of a text: a surrogate pair counts once.
int CharCount(TSTRINGVIEW text)
{
    int count = 0;
    // A low surrogate is left out only when a high one stands right before it, so a lone half
    // still counts as one. "a" followed by one pair is 3 units but 2 characters.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(IsLowSurrogate(text[i]) && i > 0 && IsHighSurrogate(text[i - 1])))
            ++count;
    return count;
}

// A number's decimal digits (and sign), held without an allocation.
class cDecimal {
public:
    explicit cDecimal(int64_t value)
    {
        // Room enough for any int64_t: the longest, -9223372036854775808, takes 20 characters, so
        // to_chars cannot run out of space and its error code needs no check.
        char digits[24];
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
        for (const char* c = digits; c != end; ++c)
            mText[mSize++] = static_cast<TCHAR>(*c);
    }
    TSTRINGVIEW View() const { return {mText, mSize}; }

private:
    TCHAR mText[24];
    size_t mSize = 0;
};

TSTRING DecimalText(int64_t value) { return TSTRING(cDecimal(value).View()); }

// A rule may have no set of a kind; that counts as no objects.
int CountOf(const iFCOSet* set) { return set ? set->Size() : 0; }

// A rule without attributes has severity 0.
int32_t SeverityOf(const cFCOSpecAttr* attr) { return attr ? attr->GetSeverity() : 0; }

} // namespace

TSTRING EncodeForDisplay(const TSTRING& text)
{
    TSTRING out = text;
    cDisplayEncoder::For(cEncoder::DISPLAY | cEncoder::WHITESPACE_PRINTABLE).Encode(out);
    return out;
}

cTextReportViewer::cTextReportViewer(const cFCOReportHeader& header, const cFCOReport& report)
    : mHeader(header), mReport(report)
{
}

cTextReportViewer::~cTextReportViewer() = default;

// A rule for which this is true is left out of the rule summary, the object sections and the
// violation count. This version leaves out none.
bool cTextReportViewer::IgnoreSpec(const cFCOSpecAttr*) const { return false; }

// ---------------------------------------------------------------------------
// Print conventions

void cTextReportViewer::Put(TSTRINGVIEW text) { mPending.append(text); }

// Text longer than the width is not cut, and then no blank separates it from the next field.
// Callers that need a gap have to check the length first, as PrintRuleSummary does.
void cTextReportViewer::PutField(TSTRINGVIEW text, int width)
{
    mPending.append(text);
    const int count = CharCount(text);
    if (count < width)
        mPending.append(static_cast<size_t>(width - count), u' ');
}

void cTextReportViewer::PutNumber(int64_t value) { Put(cDecimal(value).View()); }

void cTextReportViewer::PutNumberField(int64_t value, int width) { PutField(cDecimal(value).View(), width); }

void cTextReportViewer::EndLine()
{
    mPending.push_back(u'\n');
    // The size is checked only at a line's end, so a large report goes out in pieces that do not
    // break a line.
    if (mPending.size() >= kPendingLimit)
        WritePending();
}

void cTextReportViewer::WritePending()
{
    if (mPending.empty())
        return;
    // Cleared only after the write and the flush: if either throws, the text is still pending and
    // the clean-up in PrintReportToStream tries it once more.
    mOut->Write(mPending);
    mOut->Flush();
    mPending.clear();
}

void cTextReportViewer::PutSeparator(TCHAR c, int count)
{
    mPending.append(static_cast<size_t>(count), c);
    EndLine();
}

// ---------------------------------------------------------------------------
// Printing

void cTextReportViewer::PrintReportToStream(iTextOutput& out, int level)
{
    if (level < 0 || level > 4)
        throw eInternal(kSourceFile, __LINE__);
    // Points to the caller's stream only during this call; cForget sets it back to null on every
    // way out.
    mOut = &out;
    mLevel = level;
    mPending.clear();
    // What was printed reaches the stream also when printing fails.
    struct cForget {
        cTextReportViewer& viewer;
        ~cForget()
        {
            // The destructor may run while another exception is on its way, and a second one
            // leaving it would end the process.
            try {
                viewer.WritePending();
            } catch (...) {
            }
            viewer.mPending.clear();
            viewer.mOut = nullptr;
        }
    } forget{*this};
    PrintLevel(level);
    // On success the rest is written here, outside the catch-all, so that an error reaches the
    // caller. The destructor then finds nothing pending.
    WritePending();
    out.CheckWrites();
}

void cTextReportViewer::PrintReportToFile(const TSTRING& fileName, int level)
{
    // Checked before the file is opened, because opening replaces it: a bad level must not cost an
    // existing report its contents.
    if (level < 0 || level > 4)
        throw eInternal(kSourceFile, __LINE__);
    if (fileName == u"-") {
        cConsoleTextOutput out(eStream::Out);
        PrintReportToStream(out, level);
        return;
    }
    // Only a regular file is ever replaced: a device, a pipe or a directory
    // of that name is left alone.
    if (cFileUtil::IsDir(fileName) || (cFileUtil::FileExists(fileName) && !cFileUtil::IsRegularFile(fileName)))
        throw eTextReportViewerFileOpen(fileName);
    cFileArchive file;
    try {
        file.OpenReadWrite(fileName.c_str(), cFileArchive::FA_REPLACE);
    } catch (const eArchive&) {
        throw eTextReportViewerFileOpen(fileName);
    }
    cArchiveTextOutput out(file);
    PrintReportToStream(out, level);
    // Closed only after PrintReportToStream has returned, since its CheckWrites is what moves the
    // last buffered bytes into the archive.
    file.Close();
}

// Level 0 is the summary line and level 1 the bare object list; both return early, without header,
// error report or end. Levels 2 to 4 share the frame: 2 adds the object summary, 3 the object
// detail and 4 both.
void cTextReportViewer::PrintLevel(int level)
{
    // Called for its effect, not its answer: the violation count and the highest severity are
    // worked out before any section prints.
    GetViolationCount();
    // Error numbers start again at 1 each time the report is printed.
    mErrorNumber = 1;
    if (level == 0) {
        Put(MakeSingleLineSummary());
        EndLine();
        return;
    }
    if (level == 1) {
        PrintObjectList();
        return;
    }
    if (WantsReportHeader())
        PrintReportHeader();
    if (WantsRuleSummary())
        PrintRuleSummary();
    if ((level == 2 || level == 4) && WantsObjectSummary())
        PrintObjectSummary();
    if ((level == 3 || level == 4) && WantsObjectDetail())
        PrintObjectDetail();
    PrintErrorReport();
    PrintEnd();
}

// Sets mTranslator and mDisplayer for the lines that follow. The displayer kept in the report's
// genre header is preferred; if there is none, the viewer makes its own once per genre and keeps
// it in mOwnDisplayers, so the plain pointer stays valid between sections.
void cTextReportViewer::SelectGenre(int32_t genre)
{
    iKVFactory* factory = cGenreSwitcher::GetInstance().GetFactoryForGenre(genre);
    mTranslator = factory->GetNameTranslator();
    cReportGenreIter genres(mReport);
    cFCOReportGenreHeader* header = genres.SeekToGenre(genre) ? genres.GetGenreHeader() : nullptr;
    mDisplayer = header ? header->GetPropDisplayer() : nullptr;
    if (!mDisplayer) {
        std::unique_ptr<iFCOPropDisplayer>& own = mOwnDisplayers[genre];
        if (!own)
            own = std::unique_ptr<iFCOPropDisplayer>(factory->CreatePropDisplayer());
        mDisplayer = own.get();
    }
}

// The sum is above zero as soon as one object was added, removed or changed; a rule that
// IgnoreSpec leaves out never has violations.
bool cTextReportViewer::HasViolations(const cReportSpecIter& rule) const
{
    if (IgnoreSpec(rule.GetAttr()))
        return false;
    return CountOf(rule.GetAddedSet()) + CountOf(rule.GetRemovedSet()) + rule.GetNumChanged() > 0;
}

void cTextReportViewer::PrintTableHeading(std::span<const cColumnHead> columns)
{
    // The two blanks stand over the marker column of the rows below.
    Put(u"  ");
    for (const cColumnHead& column : columns)
        PutField(AppString(column.textId), column.width);
    EndLine();
    Put(u"  ");
    for (const cColumnHead& column : columns)
        PutField(column.underline, column.width);
    EndLine();
}

void cTextReportViewer::PrintSectionBanner(int textId)
{
    PutSeparator(u'=', kLineWidth);
    Put(AppString(textId));
    EndLine();
    PutSeparator(u'=', kLineWidth);
    EndLine();
}

// Also selects the genre, which the rows printed after the banner rely on. With mark set, the line
// starts with "# " and is the one ReadUpdateForm looks for; it skips the section word and 4
// characters to reach the name, so the layout here and the offset there must change together.
void cTextReportViewer::PrintGenreBanner(int32_t genre, bool mark)
{
    SelectGenre(genre);
    PutSeparator(u'-', kLineWidth);
    Put(mark ? u"# " : u"  ");
    Put(AppString(STR_SECTION));
    Put(u": ");
    const TCHAR* name = cGenreSwitcher::GetInstance().GenreToString(genre, true);
    Put(name ? TSTRINGVIEW(name) : TSTRINGVIEW());
    EndLine();
    PutSeparator(u'-', kLineWidth);
    EndLine();
}

void cTextReportViewer::PrintCountBanner(int textId, int count)
{
    Put(u"  ");
    PutSeparator(u'-', kCountBannerWidth);
    Put(u"  ");
    Put(AppString(textId));
    PutNumber(count);
    EndLine();
    Put(u"  ");
    PutSeparator(u'-', kCountBannerWidth);
    EndLine();
}

void cTextReportViewer::PrintReportHeader()
{
    Put(AppString(STR_REPORT_TITLE));
    EndLine();
    EndLine();

    TSTRING time;
    PutField(AppString(STR_R_GENERATED_BY), kHeaderLabelWidth);
    Put(cKVUtil::DisplayEncode(mHeader.GetCreator()));
    EndLine();
    PutField(AppString(STR_R_CREATED_ON), kHeaderLabelWidth);
    Put(cKVLocale::FormatDateTime(mHeader.GetCreationTime(), time));
    EndLine();
    PutField(AppString(STR_DB_LAST_UPDATE), kHeaderLabelWidth);
    // A time of 0 stands for a database that was never updated and must not be printed as a date.
    if (mHeader.GetLastDBUpdateTime() == 0)
        Put(AppString(STR_NEVER));
    else
        Put(cKVLocale::FormatDateTime(mHeader.GetLastDBUpdateTime(), time));
    EndLine();
    EndLine();

    PrintSectionBanner(STR_REPORT_SUMMARY);
    PutField(AppString(STR_HOST_NAME), kHeaderLabelWidth);
    Put(mHeader.GetSystemName());
    EndLine();
    PutField(AppString(STR_HOST_IP), kHeaderLabelWidth);
    Put(mHeader.GetIPAddress());
    EndLine();
    const struct {
        int label;
        const TSTRING& value;
    } files[] = {
        {STR_POLICY_FILE_USED, mHeader.GetPolicyFilename()},
        {STR_CONFIG_FILE_USED, mHeader.GetConfigFilename()},
        {STR_DB_FILE_USED, mHeader.GetDBFilename()},
        {STR_CMD_LINE_USED, mHeader.GetCommandLineParams()},
    };
    for (const auto& line : files) {
        PutField(AppString(line.label), kHeaderLabelWidth);
        Put(cKVUtil::DisplayEncode(line.value));
        EndLine();
    }
    EndLine();
}

// Builds one row for each pair of rule name and severity, adding up the counts of rules that share
// both. It needs the genre selected first, because the start points go through mTranslator.
std::vector<cTextReportViewer::cRuleRow> cTextReportViewer::MakeRuleRows(const cReportSpecIter& genreRules)
{
    // A copy to walk with, so the caller's iterator keeps its position.
    cReportSpecIter rule(genreRules);
    size_t ruleCount = 0;
    for (rule.SeekBegin(); !rule.Done(); rule.Next())
        ++ruleCount;
    std::vector<cRuleRow> rows;
    // At most ruleCount rows are ever added, so the vector does not move while references to its
    // rows are in use below.
    rows.reserve(ruleCount);
    // The row of each name and severity, rows in the order first met: an
    // open-addressed table, at most half full, of the key's hash and the
    // row's number plus one (0: a free slot).
    struct cSlot {
        size_t hash = 0;
        size_t row = 0;
    };
    // A power of two lets a mask replace the division, and twice the rule count keeps half the
    // slots free. For 100 rules it grows 16, 32, 64, 128, 256; for 8 it stays at 16.
    size_t slotCount = 16;
    while (slotCount < 2 * ruleCount)
        slotCount *= 2;
    std::vector<cSlot> rowOf(slotCount);
    for (rule.SeekBegin(); !rule.Done(); rule.Next()) {
        if (IgnoreSpec(rule.GetAttr()))
            continue;
        // Added before it is known whether the key is new; a row that turns out to be a repeat is
        // merged and popped again below.
        cRuleRow& row = rows.emplace_back();
        row.name = cKVUtil::DisplayEncode(rule.GetSpec()->GetName());
        row.severity = SeverityOf(rule.GetAttr());
        row.added = CountOf(rule.GetAddedSet());
        row.removed = CountOf(rule.GetRemovedSet());
        row.modified = rule.GetNumChanged();
        row.startPoint = mTranslator->ToStringDisplay(rule.GetSpec()->GetStartPoint(), false);
        const size_t hash = std::hash<TSTRINGVIEW>()(row.name) * 31 + static_cast<size_t>(row.severity);
        size_t slot = hash & (slotCount - 1);
        const auto isSame = [&](const cSlot& at) {
            return at.hash == hash && rows[at.row - 1].severity == row.severity && rows[at.row - 1].name == row.name;
        };
        // Tries the following slots, wrapping at the end. The search ends because a free slot
        // always remains.
        while (rowOf[slot].row != 0 && !isSame(rowOf[slot]))
            slot = (slot + 1) & (slotCount - 1);
        if (rowOf[slot].row == 0) {
            // rows.size() already counts the new row, so it is that row's index plus one, and 0
            // stays reserved for a free slot.
            rowOf[slot] = {hash, rows.size()};
            continue;
        }
        cRuleRow& same = rows[rowOf[slot].row - 1];
        same.added += row.added;
        same.removed += row.removed;
        same.modified += row.modified;
        // Rules merged from different start points have no single one to show. The cleared text
        // makes PrintRuleSummary leave out the line in parentheses.
        if (same.startPoint != row.startPoint)
            same.startPoint.clear();
        rows.pop_back();
    }
    return rows;
}

void cTextReportViewer::PrintRuleSummary()
{
    PrintSectionBanner(STR_RULE_SUMMARY);
    for (cReportGenreIter genre(mReport); !genre.Done(); genre.Next()) {
        PrintGenreBanner(genre.GetGenre(), false);

        PrintTableHeading(kRuleColumns);

        int64_t violations = 0;
        for (const cRuleRow& row : MakeRuleRows(cReportSpecIter(genre))) {
            const int found = row.added + row.removed + row.modified;
            violations += found;
            Put(found > 0 ? u"* " : u"  ");
            // A name of 32 or more characters leaves no blank before the severity. It gets a line
            // of its own, and the numbers follow on the next one after 2 + 32 = 34 blanks, under
            // their headings. A name of 31 still fits.
            if (CharCount(row.name) >= kRuleNameWidth) {
                Put(row.name);
                EndLine();
                mPending.append(2 + kRuleNameWidth, u' ');
            } else {
                PutField(row.name, kRuleNameWidth);
            }
            PutNumberField(row.severity, kSeverityWidth);
            PutNumberField(row.added, kCountWidth);
            PutNumberField(row.removed, kCountWidth);
            PutNumberField(row.modified, kCountWidth);
            EndLine();
            if (!row.startPoint.empty()) {
                Put(u"  (");
                Put(row.startPoint);
                Put(u")");
                EndLine();
            }
        }
        EndLine();
        Put(AppString(STR_OBJECTS_SCANNED));
        Put(u" ");
        PutNumber(genre.GetGenreHeader()->GetObjectsScanned());
        EndLine();
        Put(AppString(STR_TOTAL_VIOLATIONS));
        Put(u" ");
        PutNumber(violations);
        EndLine();
        EndLine();
    }
}

void cTextReportViewer::PrintRuleHeading(const cReportSpecIter& rule)
{
    if (!WantsSpecHeader())
        return;
    PutSeparator(u'-', kLineWidth);
    Put(AppString(STR_RULE_NAME));
    Put(u": ");
    Put(cKVUtil::DisplayEncode(rule.GetSpec()->GetName()));
    Put(u" (");
    Put(mTranslator->ToStringDisplay(rule.GetSpec()->GetStartPoint(), false));
    Put(u")");
    EndLine();
    Put(AppString(STR_SEVERITY_LEVEL));
    Put(u": ");
    PutNumber(SeverityOf(rule.GetAttr()));
    EndLine();
    PutSeparator(u'-', kLineWidth);
}

void cTextReportViewer::PrintSummaryLine(const cFCOName& name)
{
    // mOffered is set only while the update form's object summary is printed. The name goes into
    // the list at the same moment as its "[x]" line, so ReadUpdateForm can match each line against
    // it.
    if (mOffered) {
        Put(u"[x] ");
        mOffered->insert(name);
    }
    Put(mTranslator->ToStringDisplay(name, true));
    EndLine();
}

void cTextReportViewer::PrintObjectNames(int titleId, iFCOSet* set)
{
    // A missing or empty set prints nothing at all, not even its title.
    if (!set || set->IsEmpty())
        return;
    Put(AppString(titleId));
    Put(u":");
    EndLine();
    const cFCOIterHolder iter(set->GetIter());
    for (iter->SeekBegin(); !iter->Done(); iter->Next())
        PrintSummaryLine(iter->FCO()->GetName());
    EndLine();
}

// Walks the report for both object sections and calls printRule for the rules with violations. The
// genre banner comes first because it selects the translator and displayer printRule uses.
void cTextReportViewer::PrintRuleSection(int textId, bool offersUpdate,
                                         const std::function<void(const cReportSpecIter&)>& printRule)
{
    PrintSectionBanner(textId);
    for (cReportGenreIter genre(mReport); !genre.Done(); genre.Next()) {
        PrintGenreBanner(genre.GetGenre(), offersUpdate);
        mOffered = nullptr;
        if (offersUpdate && mUpdateMode) {
            // The entry is made even when the genre turns out to have no violations, so its "#"
            // line in the form is still recognised. Clearing it drops the names of an earlier
            // print.
            mOffered = &mUpdateLists[genre.GetGenre()];
            mOffered->clear();
        }
        bool printed = false;
        for (cReportSpecIter rule(genre); !rule.Done(); rule.Next()) {
            if (!HasViolations(rule))
                continue;
            printed = true;
            printRule(rule);
        }
        if (!printed) {
            Put(AppString(STR_NO_VIOLATIONS_IN_SECTION));
            EndLine();
            EndLine();
        }
        // Reset so that names printed after this section are neither marked nor recorded.
        mOffered = nullptr;
    }
}

void cTextReportViewer::PrintObjectSummary()
{
    PrintRuleSection(STR_OBJECT_SUMMARY, true, [&](const cReportSpecIter& rule) {
        PrintRuleHeading(rule);
        EndLine();
        if (mUpdateMode) {
            Put(AppString(STR_UPDATE_BALLOT_INSTRUCTIONS));
            EndLine();
            EndLine();
        }
        PrintObjectNames(STR_ADDED, rule.GetAddedSet());
        PrintObjectNames(STR_REMOVED, rule.GetRemovedSet());
        cReportChangeIter change(rule);
        // Leaves only this rule's lambda; the walk goes on with the next rule.
        if (change.Done())
            return;
        Put(AppString(STR_CHANGED));
        Put(u":");
        EndLine();
        for (; !change.Done(); change.Next())
            PrintSummaryLine(change.GetNew()->GetName());
        EndLine();
    });
}

// Prints the added or the removed objects of a rule under a banner with their number. At level 3
// the names are enough; level 4 adds a property table to each.
void cTextReportViewer::PrintDetailObjects(int bannerId, int nameId, iFCOSet* set, bool added)
{
    if (!set || set->IsEmpty())
        return;
    PrintCountBanner(bannerId, set->Size());
    const cFCOIterHolder iter(set->GetIter());
    for (iter->SeekBegin(); !iter->Done(); iter->Next()) {
        const iFCO* fco = iter->FCO();
        Put(AppString(nameId));
        Put(u" ");
        Put(mTranslator->ToStringDisplay(fco->GetName(), false));
        EndLine();
        if (mLevel == 4) {
            EndLine();
            // An added object has only an observed side and a removed one only an expected side;
            // the other column shows "---". Without a change vector every printed property is
            // marked "*".
            PrintPropertyTable(added ? nullptr : fco, added ? fco : nullptr, nullptr);
            EndLine();
        }
    }
    EndLine();
}

void cTextReportViewer::PrintObjectDetail()
{
    PrintRuleSection(STR_OBJECT_DETAIL, false, [&](const cReportSpecIter& rule) {
        PrintRuleHeading(rule);
        PrintDetailObjects(STR_ADDED_FILES, STR_ADDED_FILE_NAME, rule.GetAddedSet(), true);
        PrintDetailObjects(STR_REMOVED_FILES, STR_REMOVED_FILE_NAME, rule.GetRemovedSet(), false);
        // Without changes there is no count banner; the return ends this rule only.
        if (rule.GetNumChanged() == 0)
            return;
        PrintCountBanner(STR_CHANGED_FILES, rule.GetNumChanged());
        for (cReportChangeIter change(rule); !change.Done(); change.Next()) {
            Put(AppString(STR_CHANGED_FILE_NAME));
            Put(u" ");
            Put(mTranslator->ToStringDisplay(change.GetOld()->GetName(), false));
            EndLine();
            EndLine();
            PrintPropertyTable(change.GetOld(), change.GetNew(), change.GetChangeVector());
            EndLine();
        }
        EndLine();
    });
}

// A property is shown when at least one of the objects holds it with a defined value. If it is
// undefined on both sides, or held by neither, the row is left out.
bool cTextReportViewer::ShouldShowProperty(const iFCO* oldFCO, const iFCO* newFCO, int index) const
{
    const iFCOProp* oldProp = nullptr;
    const iFCOProp* newProp = nullptr;
    // The valid vector is asked first, so GetPropAt is used only for a property the object holds.
    if (oldFCO && oldFCO->GetPropSet()->GetValidVector().ContainsItem(index))
        oldProp = oldFCO->GetPropSet()->GetPropAt(index);
    if (newFCO && newFCO->GetPropSet()->GetValidVector().ContainsItem(index))
        newProp = newFCO->GetPropSet()->GetPropAt(index);
    if (oldProp && newProp)
        return !(oldProp->IsUndefined() && newProp->IsUndefined());
    if (oldProp || newProp)
        return !(oldProp ? oldProp : newProp)->IsUndefined();
    return false;
}

// At least one of the two objects must be given, since the property names and their number come
// from the old one or, without it, from the new one. A null changed means there is nothing to
// compare.
void cTextReportViewer::PrintPropertyTable(const iFCO* oldFCO, const iFCO* newFCO, const cFCOPropVector* changed)
{
    PrintTableHeading(kPropertyColumns);

    const iFCOPropSet* names = (oldFCO ? oldFCO : newFCO)->GetPropSet();
    // The value's text when the object holds the property, else "---".
    auto valueText = [&](const iFCO* fco, int index) -> TSTRING {
        if (fco && fco->GetPropSet()->GetValidVector().ContainsItem(index))
            return mDisplayer->PropAsString(fco, index, kValueIndent, 0);
        return u"---";
    };
    for (int i = 0; i < names->GetNumProps(); ++i) {
        const bool isChanged = changed && changed->ContainsItem(i);
        // Level 4 lists every property that can be shown; below it only the changed ones appear.
        if (!(mLevel == 4 || isChanged) || !ShouldShowProperty(oldFCO, newFCO, i))
            continue;
        // In a comparison the star marks a changed property; without a change vector each row gets
        // it.
        const TSTRING marker = (!changed || isChanged) ? u"*" : u" ";
        const bool multiLine = mDisplayer->IsMultiLineProp(i);
        const TSTRING name = names->GetPropName(i);

        // A property of several lines takes two labelled blocks, Expected above Observed. The
        // marker is held back for the second, so the property is starred once.
        PutField(multiLine ? u" " : marker, kMarkerWidth);
        PutField(multiLine ? name + u" " + AppString(STR_EXPECTED) : name, kPropNameWidth);
        const TSTRING expected = valueText(oldFCO, i);
        PutField(expected, kValueWidth);
        if (multiLine) {
            EndLine();
            PutField(marker, kMarkerWidth);
            PutField(name + u" " + AppString(STR_OBSERVED), kPropNameWidth);
        } else if (CharCount(expected) > kValueWidth - 1) {
            EndLine();
            Put(TSTRING(kMarkerWidth + kPropNameWidth + kValueWidth, u' '));
        }
        PutField(valueText(newFCO, i), kValueWidth);
        EndLine();
    }
}

void cTextReportViewer::PrintErrorEntry(const eError& error)
{
    PutField(DecimalText(mErrorNumber) + u".", kErrorNumberWidth);
    Put(cErrorMessageTable::GetInstance().Lookup(error.GetErrorId()));
    EndLine();
    Put(TSTRING(kErrorNumberWidth, u' '));
    // Encoded before it is indented, so the encoder sees the message alone and not the blanks
    // added for layout. Continuation lines start under the text, 5 characters in.
    Put(IndentLines(EncodeForDisplay(error.GetMsg()), kErrorNumberWidth, 0));
    EndLine();
    ++mErrorNumber;
}

// Errors of the run as a whole come first, then those of the rules by genre, with one numbering
// through both. IgnoreSpec is not asked, so errors of rules left out elsewhere are printed too.
void cTextReportViewer::PrintErrorReport()
{
    PrintSectionBanner(STR_ERROR_REPORT);
    bool any = false;
    cErrorQueueIter runErrors(*mReport.GetErrorQueue());
    for (runErrors.Rewind(); !runErrors.IsDone(); runErrors.Next()) {
        PrintErrorEntry(runErrors.GetError());
        any = true;
    }
    if (any)
        EndLine();
    for (cReportGenreIter genre(mReport); !genre.Done(); genre.Next()) {
        bool genreHasErrors = false;
        for (cReportSpecIter rule(genre); !rule.Done(); rule.Next()) {
            cErrorQueueIter errors(*rule.GetErrorQueue());
            for (errors.Rewind(); !errors.IsDone(); errors.Next()) {
                // The banner waits for the genre's first error, so a genre without errors does not
                // appear.
                if (!genreHasErrors)
                    PrintGenreBanner(genre.GetGenre(), false);
                genreHasErrors = true;
                PrintErrorEntry(errors.GetError());
            }
        }
        if (genreHasErrors) {
            EndLine();
            any = true;
        }
    }
    if (!any) {
        Put(AppString(STR_REPORT_NO_ERRORS));
        EndLine();
        EndLine();
    }
}

void cTextReportViewer::PrintEnd()
{
    PutSeparator(u'-', kLineWidth);
    Put(AppString(STR_END_OF_REPORT));
    EndLine();
    EndLine();
    Put(AppString(STR_COPYRIGHT));
    EndLine();
}

// One line per object, with the kind, a colon, a tab and the name, and no banners or blank lines
// between.
void cTextReportViewer::PrintObjectList()
{
    for (cReportGenreIter genre(mReport); !genre.Done(); genre.Next()) {
        // Called directly because no genre banner is printed here to do it, and the names need the
        // translator.
        SelectGenre(genre.GetGenre());
        for (cReportSpecIter rule(genre); !rule.Done(); rule.Next()) {
            auto printSet = [&](int titleId, iFCOSet* set) {
                if (!set)
                    return;
                const cFCOIterHolder iter(set->GetIter());
                for (iter->SeekBegin(); !iter->Done(); iter->Next()) {
                    Put(AppString(titleId));
                    Put(u":\t");
                    Put(mTranslator->ToStringDisplay(iter->FCO()->GetName(), true));
                    EndLine();
                }
            };
            printSet(STR_ADDED, rule.GetAddedSet());
            printSet(STR_REMOVED, rule.GetRemovedSet());
            for (cReportChangeIter change(rule); !change.Done(); change.Next()) {
                Put(AppString(STR_CHANGED));
                Put(u":\t");
                Put(mTranslator->ToStringDisplay(change.GetNew()->GetName(), true));
                EndLine();
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Counts and the summary line

void cTextReportViewer::CountViolations()
{
    // Both getters come through here, so the report is walked once for the two numbers.
    if (mCounted)
        return;
    mViolationCount = 0;
    mMaxSeverity = 0;
    for (cReportGenreIter genre(mReport); !genre.Done(); genre.Next()) {
        for (cReportSpecIter rule(genre); !rule.Done(); rule.Next()) {
            if (!HasViolations(rule))
                continue;
            mViolationCount += CountOf(rule.GetAddedSet()) + CountOf(rule.GetRemovedSet()) + rule.GetNumChanged();
            // Only rules with violations get this far, so a severe rule that found nothing does
            // not raise the maximum.
            mMaxSeverity = std::max(mMaxSeverity, SeverityOf(rule.GetAttr()));
        }
    }
    mCounted = true;
}

int32_t cTextReportViewer::GetViolationCount()
{
    CountViolations();
    return mViolationCount;
}

int32_t cTextReportViewer::GetMaxSeverity()
{
    CountViolations();
    return mMaxSeverity;
}

TSTRING cTextReportViewer::MakeSingleLineSummary() const
{
    const std::tm* local = cTimeUtil::ToLocalTm(mHeader.GetCreationTime());
    wchar_t stamp[256];
    // wcsftime answers 0 when it could write nothing, and the buffer is then not usable. Like a
    // time that cannot be converted, this raises an error instead of printing a line without its
    // time.
    if (!local || std::wcsftime(stamp, 256, L"%Y%m%d%H%M%S", local) == 0)
        throw ePoly(eError::ComputeId("eError"), TSTRING(), 0);

    // Summed here and not taken from CountViolations, because the line needs the three kinds
    // apart. All rules count, including those IgnoreSpec would leave out.
    int64_t added = 0, removed = 0, changed = 0, violations = 0;
    int32_t severity = 0;
    for (cReportGenreIter genre(mReport); !genre.Done(); genre.Next()) {
        for (cReportSpecIter rule(genre); !rule.Done(); rule.Next()) {
            const int a = CountOf(rule.GetAddedSet());
            const int r = CountOf(rule.GetRemovedSet());
            const int c = rule.GetNumChanged();
            added += a;
            removed += r;
            changed += c;
            if (a + r + c > 0) {
                violations += a + r + c;
                severity = std::max(severity, SeverityOf(rule.GetAttr()));
            }
        }
    }

    TSTRING line = AppString(STR_KVREPORT);
    line += u" ";
    line += mHeader.GetSystemName();
    line += u" ";
    // wcsftime works in wchar_t, while the report's text is made of TCHAR units, so the stamp has
    // to be converted.
    line += FromWcharString(stamp);
    const struct {
        int label;
        int64_t value;
    } counters[] = {
        {STR_SUMMARY_VIOLATIONS, violations}, {STR_SUMMARY_SEVERITY, severity}, {STR_SUMMARY_ADDED, added},
        {STR_SUMMARY_REMOVED, removed},       {STR_SUMMARY_CHANGED, changed},
    };
    // Each counter adds a blank, its label, a colon and the number, in the table's fixed order.
    for (const auto& counter : counters) {
        line += u" ";
        line += AppString(counter.label);
        line += u":";
        line += DecimalText(counter.value);
    }
    return line;
}
