/*
 * Turns policy text into rule lists, trims those lists to what a check asks for, compares them
 * with a database's lists and sums up a report as bits. Both loaders end in ParsePolicyText, one
 * after reading the text with the site key's public half, the other after evening out the line
 * ends. The narrowing functions change the caller's list in place, and IgnoreProperties also
 * depends on the switcher's current genre. The comparisons answer by returning or throwing, so
 * there is no result to test.
 */
#include "korvane/policyselection.h"
#include "korvane/korvaneerrors.h"
#include "korvane/korvanepackage.h"
#include "korvane/modesettings.h"

#include "app/apperrors.h"
#include "app/apppackage.h"
#include "app/fcodatabasefile.h"
#include "app/fcoreport.h"
#include "app/filemanip.h"
#include "app/kvutil.h"
#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/usernotify.h"
#include "crypto/keyfile.h"
#include "fco/fconametranslator.h"
#include "fco/fcoset.h"
#include "fco/fcospec.h"
#include "fco/fcospecattr.h"
#include "fco/genreswitcher.h"
#include "fco/kvfactory.h"
#include "fco/parsergenreutil.h"
#include "policy/parsererrors.h"
#include "policy/parserhelper.h"
#include "policy/policyparser.h"

#include <memory>
#include <sstream>

namespace korvane {

namespace {

void NotifyFile(int level, const TSTRING& text, const TSTRING& fileName)
{
    iUserNotify::GetInstance()->Notify(level, u"%s%s\n", text, cKVUtil::DisplayEncode(fileName));
}

void ParsePolicyText(std::vector<cGenreSpecListPair>& out, const std::string& text, cErrorBucket* bucket)
{
    std::istringstream in(text);
    cPolicyParser parser(in);
    parser.Execute(out, bucket);
}

// The next item of an ignore list: the characters up to the next ':' or ','
// or the end; the cursor moves past the separator. Answers whether the item
// ended at ':' (a section name).
bool NextIgnoreItem(const TSTRING& list, size_t& cursor, TSTRING& item)
{
    // For "a:b,c" the calls give "a" with true, then "b" and "c" with false. At the end the cursor
    // equals the list's size, and a further call gives an empty item and false, which is what
    // stops the caller's loop.
    const size_t end = list.find_first_of(u":,", cursor);
    const size_t stop = end == TSTRING::npos ? list.size() : end;
    item = list.substr(cursor, stop - cursor);
    cursor = stop == list.size() ? stop : stop + 1;
    return end != TSTRING::npos && list[end] == u':';
}

} // namespace

void LoadPolicy(std::vector<cGenreSpecListPair>& out, const TSTRING& policyFile, const TSTRING& siteKeyFile,
                cErrorBucket* bucket)
{
    cKeyFile siteKey;
    cKVUtil::LoadKeyFile(siteKey, siteKeyFile);
    NotifyFile(2, AppString(STR_OPEN_POLICY_FILE), policyFile);

    cFileManip manip(policyFile);
    if (manip.GetEncoding() != ENCODING_SIGNED)
        cKVUtil::DisplayError(eKVPolUnencrypted(TSTRING(), eError::NON_FATAL | eError::NO_CLOSING_LINE));

    std::string text;
    cKVUtil::LoadPolicyText(policyFile, text, siteKey.GetPublicKey());
    NotifyFile(1, AppString(STR_PARSING_POLICY), policyFile);
    ParsePolicyText(out, text, bucket);
}

void LoadPlainTextPolicy(std::vector<cGenreSpecListPair>& out, const TSTRING& textFile, cErrorBucket* bucket,
                         std::string* bytes)
{
    std::string text;
    try {
        cFileArchive file;
        file.OpenRead(textFile.c_str());
        char buffer[4096];
        for (int n; (n = file.ReadBytes(buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        file.Close();
    } catch (const eArchive&) {
        // A failure while reading or closing is turned into eOpen just like one while opening.
        throw eOpen(textFile);
    }
    // Read as a text file: each line ends in a single line feed.
    std::string lines;
    lines.reserve(text.size());
    // A carriage return is dropped only when a line feed follows it: "a\r\nb" becomes "a\nb",
    // while a lone one stays.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lines.push_back(text[i]);
    NotifyFile(1, AppString(STR_PARSING_POLICY), textFile);
    ParsePolicyText(out, lines, bucket);
    // Handed over only once the parse has returned; if it throws, the caller's string is left as
    // it was.
    if (bytes)
        *bytes = std::move(text);
}

void IgnoreProperties(cFCOSpecList& specs, const TSTRING& ignoreList)
{
    cGenreSwitcher& switcher = cGenreSwitcher::GetInstance();
    const int32_t current = switcher.CurrentGenre();
    const std::unique_ptr<iParserGenreUtil> util = iKVFactory::GetInstance()->CreateParserGenreUtil();

    int32_t itemGenre = switcher.GetDefaultGenre();
    TSTRING propText;
    TSTRING shown;
    size_t cursor = 0;
    TSTRING item;
    for (;;) {
        const bool section = NextIgnoreItem(ignoreList, cursor, item);
        // An empty item ends the whole list, not just the item: in "a,,b" the "b" is never looked
        // at.
        if (item.empty())
            break;
        if (section) {
            itemGenre = switcher.StringToGenre(item.c_str());
            if (itemGenre == 0)
                throw eKVUnknownSectionName(item);
            continue;
        }
        if (itemGenre != current)
            continue;
        // Without letters each name gets its own "&": the items Size and Type make "&Size&Type".
        propText += util->UsesPropLetters() ? item : u"&" + item;
        shown += (shown.empty() ? u"" : u", ") + item;
    }
    if (propText.empty())
        return;

    cFCOPropVector ignore(32);
    try {
        cParserHelper::CreatePropVector(propText, ignore, util.get());
    } catch (const eParserHelper&) {
        throw eKVBadPropsToIgnore(ignoreList);
    }
    iUserNotify::GetInstance()->Notify(1, u"%s %s\n", KorvaneString(STR_KV_IGNORING_PROPS),
                                       cKVUtil::DisplayEncode(shown));

    const iFCOSpecMask* mask = cDefaultSpecMask::GetInstance();
    for (cFCOSpecListIter it(specs); !it.Done(); it.Next()) {
        cFCOPropVector props = it.GetSpec()->GetPropVector(mask);
        // The AND picks the ignored bits that are set and the XOR clears just those: 1101 with
        // ignore 0101 gives 0101, then 1000. A plain XOR with ignore would switch on ignored
        // properties the rule did not have.
        props ^= props & ignore;
        it.GetSpec()->SetPropVector(mask, props);
    }
}

void KeepRulesNamed(cFCOSpecList& specs, const TSTRING& ruleName)
{
    NotifyFile(1, KorvaneString(STR_KV_CHECKING_RULES_NAMED), ruleName);
    for (cFCOSpecListIter it(specs); !it.Done();) {
        // Remove leaves the iterator on the following rule, so Next is called only for a rule that
        // stays; calling it after Remove would skip one.
        if (it.GetSpec()->GetName() != ruleName)
            it.Remove();
        else
            it.Next();
    }
}

void RemoveRulesBelowSeverity(cFCOSpecList& specs, int severity)
{
    iUserNotify* notify = iUserNotify::GetInstance();
    notify->Notify(1, u"%s%d\n", KorvaneString(STR_KV_CHECKING_SEVERITY), severity);
    iFCONameTranslator* translator = iKVFactory::GetInstance()->GetNameTranslator();
    for (cFCOSpecListIter it(specs); !it.Done();) {
        const int32_t ruleSeverity = it.GetAttr()->GetSeverity();
        // The limit itself is kept: at 66, rules of 66 and 100 stay and one of 33 goes.
        if (ruleSeverity >= severity) {
            it.Next();
            continue;
        }
        if (notify->GetVerbosity() >= 2)
            notify->Notify(2, RuntimeFormat(KorvaneString(STR_KV_IGNORING_RULE)),
                           translator->ToStringDisplay(it.GetSpec()->GetStartPoint(), false),
                           static_cast<int>(ruleSeverity));
        it.Remove();
    }
}

void RemoveRulesBelowSeverityName(cFCOSpecList& specs, const TSTRING& name)
{
    static const struct {
        const TCHAR* name;
        int severity;
    } kNames[] = {{u"low", 33}, {u"medium", 66}, {u"high", 100}};
    for (const auto& row : kNames) {
        if (EqualsIgnoringCase(name, row.name)) {
            RemoveRulesBelowSeverity(specs, row.severity);
            return;
        }
    }
    throw eKVBadSeverityName(name);
}

void CheckPolicyAgainstDatabase(const std::vector<cGenreSpecListPair>& policy, cFCODatabaseFile& db)
{
    cDbFileGenreIter genre(db);
    size_t stored = 0;
    for (genre.SeekBegin(); !genre.Done(); genre.Next())
        ++stored;
    // Equal counts close the gap the loop below leaves: it looks up only the policy's sections, so
    // an extra section in the database would otherwise go unnoticed.
    if (stored != policy.size())
        throw eICBadPol();
    for (const cGenreSpecListPair& section : policy) {
        if (!genre.SeekToGenre(section.GetGenre()))
            throw eICBadPol();
        CheckSpecListsMatch(section.GetSpecList(), genre.GetSpecList());
    }
}

void CheckSpecListsMatch(const cFCOSpecList& policy, const cFCOSpecList& db)
{
    // The pairwise loop stops at the end of the shorter list, so a surplus rule has to be caught
    // by the sizes.
    if (policy.Size() != db.Size())
        throw eICBadPol();
    const iFCOSpecMask* mask = cDefaultSpecMask::GetInstance();
    // Sorted iterators pair the rules regardless of the order in which each list holds them.
    cFCOSpecListSortedIter a(policy), b(db);
    for (; !a.Done() && !b.Done(); a.Next(), b.Next()) {
        if (!SpecsEqual(a.GetSpec(), b.GetSpec())
            || a.GetSpec()->GetPropVector(mask) != b.GetSpec()->GetPropVector(mask))
            throw eICBadPol();
    }
}

int GetExitBits(const cFCOReport& report)
{
    // Bits gather over all genres and rules: one rule with an added object and another with a
    // changed one give 1 | 4 = 5.
    int bits = 0;
    for (cReportGenreIter genre(report); !genre.Done(); genre.Next()) {
        for (cReportSpecIter rule(genre); !rule.Done(); rule.Next()) {
            if (!rule.GetAddedSet()->IsEmpty())
                bits |= EXIT_BIT_ADDED;
            if (!rule.GetRemovedSet()->IsEmpty())
                bits |= EXIT_BIT_REMOVED;
            if (rule.GetNumChanged() != 0)
                bits |= EXIT_BIT_CHANGED;
        }
    }
    return bits;
}

bool ReportHasChanges(const cFCOReport& report) { return GetExitBits(report) != 0; }

} // namespace korvane
