/*
 * Keeps the state of a policy parse and turns what the parser reads into spec lists. Init selects
 * the default genre and starts afresh; section headers then choose a genre and its section,
 * conditional and attribute blocks push and pop their own stacks, and rules and stop points gather
 * in the current section. Finish builds one spec list for each section and clears the parse. The
 * state is process-wide and has no lock, so only one parse can run at a time. Global variables
 * live apart from it: they outlast Init, Clear and Finish, and Reset empties them.
 */
#include "policy/parserhelper.h"
#include "core/coreerrors.h"
#include "core/errorbucket.h"
#include "core/fsservices.h"
#include "core/ntmbs.h"
#include "core/usernotify.h"
#include "fco/casefold.h"
#include "fco/fconametranslator.h"
#include "fco/fcospec.h"
#include "fco/fcospecattr.h"
#include "fco/fcospechelper.h"
#include "fco/fcospeclist.h"
#include "fco/genreswitcher.h"
#include "fco/kvfactory.h"
#include "fco/parsergenreutil.h"
#include "platform/nodestructor.h"
#include "policy/parsererrors.h"
#include "policy/parserpackage.h"

#include <map>
#include <unordered_map>

namespace {

constexpr int kVariableBuckets = 6007;

// The process-wide parse state.
struct cHelperState {
    cErrorBucket* bucket = nullptr;
    bool syntaxCheck = false;
    int line = 1;
    // The conditional blocks, innermost last; 1 marks one whose statements are skipped. The 0 at
    // the bottom belongs to no block, so a size of 1 means top level.
    std::vector<int> states{0};
    // Set by a section header whose genre is unknown or not appropriate, and cleared by the next
    // header that is accepted.
    bool ignoringSection = false;
    // Points into sections; null as long as no section exists. Clear resets both together.
    cPolicySection* current = nullptr;
    std::map<int32_t, std::unique_ptr<cPolicySection>> sections; // by genre id
    std::vector<cPolicyScope> scopes;                               // innermost last
    // The parser utility of the genre made current last, made on first need.
    std::unique_ptr<iParserGenreUtil> util;
    // The genre util was made for; CurrentGenreUtil compares it to notice a switch.
    int32_t utilGenre = 0;
    // The masks made so far, by genre and mask text: rules written with one
    // mask (a generated policy's thousands) share it.
    std::map<std::pair<int32_t, TSTRING>, cPolicySpecMask> masks;
};

cHelperState& State()
{
    static cHelperState state;
    return state;
}

cStringHashTable<TSTRING>& GlobalVariables()
{
    static tNoDestructor<cStringHashTable<TSTRING>> table(kVariableBuckets);
    return *table;
}

// A new parser utility of the current genre; the caller owns it.
std::unique_ptr<iParserGenreUtil> NewGenreUtil()
{
    iKVFactory* factory = iKVFactory::GetInstance();
    std::unique_ptr<iParserGenreUtil> util = factory ? factory->CreateParserGenreUtil() : nullptr;
    if (!util)
        throw eInternal(eInternal::tMessage{u"The current genre has no policy parser utility."});
    return util;
}

// The current genre's utility, kept while the genre stays current.
const iParserGenreUtil* CurrentGenreUtil()
{
    cHelperState& state = State();
    const int32_t genre = cGenreSwitcher::GetInstance().CurrentGenre();
    if (!state.util || state.utilGenre != genre) {
        state.util = NewGenreUtil();
        state.utilGenre = genre;
    }
    return state.util.get();
}

const iFCONameTranslator* CurrentTranslator()
{
    iKVFactory* factory = iKVFactory::GetInstance();
    const iFCONameTranslator* translator = factory ? factory->GetNameTranslator() : nullptr;
    if (!translator)
        throw eInternal(eInternal::tMessage{u"The current genre has no name translator."});
    return translator;
}

// The text from a position on, for an escape error; bytes the locale cannot
// convert are shown as their Latin-1 characters.
TSTRING EscapeErrorText(const std::string& text, size_t from)
{
    const std::string rest = text.substr(from);
    try {
        return NarrowToWide(rest);
    } catch (const eCharacterEncoding&) {
        TSTRING shown;
        for (char c : rest)
            shown.push_back(static_cast<TCHAR>(static_cast<unsigned char>(c)));
        return shown;
    }
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

// Text decoded so far: narrow bytes still to be converted in the locale,
// and characters that are already wide.
class cDecodedText {
public:
    // A byte is held back because a character of the locale may span several: in a UTF-8 locale
    // the bytes C3 and A9 must be converted together to give one character.
    void AddByte(char byte) { mPending.push_back(byte); }
    // The bytes held back come earlier in the text, so they are converted before the character is
    // appended.
    void AddChar(TCHAR c)
    {
        Flush();
        mWide.push_back(c);
    }
    TSTRING Take()
    {
        Flush();
        return std::move(mWide);
    }

private:
    void Flush()
    {
        if (!mPending.empty()) {
            mWide += NarrowToWide(mPending);
            mPending.clear();
        }
    }
    std::string mPending;
    TSTRING mWide;
};

// Replaces each $(NAME) that no backslash escapes by its value, going on
// after the value; a $( without a closing parenthesis ends the work.
template <class Lookup>
void SubstituteWith(TSTRING& text, const Lookup& lookup)
{
    // True after a backslash that is not itself escaped. In \$(A) the reference stays as written,
    // backslash included; in \\$(A) the two backslashes pair up and A is replaced.
    bool escaped = false;
    size_t i = 0;
    while (i < text.size()) {
        const TCHAR c = text[i];
        if (c == u'$' && !escaped && i + 1 < text.size() && text[i + 1] == u'(') {
            const size_t close = text.find(u')', i + 2);
            if (close == TSTRING::npos)
                return;
            const TSTRING name = text.substr(i + 2, close - i - 2);
            TSTRING value;
            // An undefined name throws with the references before it already replaced, since text
            // is changed in place.
            if (!lookup(name, value))
                throw eParserUseUndefVar(name, eParserHelper::CURRENT_LINE);
            text.replace(i, close + 1 - i, value);
            // A value is not searched again, so a variable that names itself cannot loop. With X
            // set to $(Y), a$(X)b becomes a$(Y)b: the reference at 1 is replaced by four
            // characters and the work goes on at 5, the b.
            i += value.size();
            escaped = false;
            continue;
        }
        escaped = c == u'\\' && !escaped;
        ++i;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// cPolicySection

cPolicySection::cPolicySection() : mVariables(kVariableBuckets), mPredefined(kVariableBuckets)
{
    // The predefined variables come from the genre current at this moment, so the section's genre
    // must be selected before the section is made.
    std::unique_ptr<iParserGenreUtil> util = NewGenreUtil();
    TSTRING name, value;
    for (int i = 0; util->GetPredefinedVariable(i, name, value); ++i)
        mPredefined.Insert(name, value);
}

cPolicySection::~cPolicySection() = default;

void cPolicySection::SetVariable(const TSTRING& name, const TSTRING& value)
{
    // Only predefined names are refused. A name that is also a global variable is accepted, and
    // the section's value then hides the global one.
    if (mPredefined.Find(name))
        throw eParserRedefineVar(name, eParserHelper::CURRENT_LINE);
    mVariables.Insert(name, value);
}

bool cPolicySection::LookupVariable(const TSTRING& name, TSTRING& value) const
{
    // The first table that has the name wins: predefined, then the section's own, then global.
    return mPredefined.Lookup(name, value) || mVariables.Lookup(name, value) || GlobalVariables().Lookup(name, value);
}

void cPolicySection::SubstituteVariables(TSTRING& text) const
{
    SubstituteWith(text, [this](const TSTRING& name, TSTRING& value) { return LookupVariable(name, value); });
}

// Makes a string that is equal for equal names and in which an ancestor's key is a prefix of its
// descendants' keys. Each component is written as its length in two units and then its text, so
// the components ab, c and a, bc give different keys. Names that are not case-sensitive are
// folded.
TSTRING cPolicySection::PointKey(const cFCOName& name, std::vector<size_t>* prefixEnds)
{
    TSTRING key;
    for (cFCONameIter it(name); !it.Done(); it.Next()) {
        const TSTRINGVIEW component(it.GetName());
        const size_t length = component.size();
        key.push_back(static_cast<TCHAR>(length & 0xFFFF));
        key.push_back(static_cast<TCHAR>(length >> 16));
        if (name.IsCaseSensitive())
            key.append(component);
        else
            key += FoldCase(component);
        // The end of each component's part, so that cutting the key there gives an ancestor's key:
        // usr and lib end at 5 and 10, and the first 5 units are the key of usr alone.
        if (prefixEnds)
            prefixEnds->push_back(key.size());
    }
    return key;
}

// Stores the point twice: the list keeps the order of appearance, the key set answers
// IsPointDefined without a walk. Duplicates are not refused here; MakePoint does that beforehand.
void cPolicySection::AddPoint(const cFCOName& name)
{
    mPoints.push_back(name);
    mPointKeys.insert(PointKey(name));
}

bool cPolicySection::IsPointDefined(const cFCOName& name) const { return mPointKeys.count(PointKey(name)) != 0; }

// ---------------------------------------------------------------------------
// State, lines and conditional blocks

void cParserHelper::Init(cErrorBucket* bucket)
{
    cGenreSwitcher& switcher = cGenreSwitcher::GetInstance();
    // Rules that stand before any section header belong to this genre, through GetCurrentSection.
    switcher.SelectGenre(switcher.GetDefaultGenre());
    Clear();
    cHelperState& state = State();
    state.bucket = bucket;
    state.line = 1;
    state.syntaxCheck = false;
}

// Drops what was parsed but keeps the error bucket, the line number and the syntax-check flag;
// Init and Reset set those themselves.
void cParserHelper::Clear()
{
    cHelperState& state = State();
    state.current = nullptr;
    state.sections.clear();
    state.states.assign(1, 0);
    state.scopes.clear();
    state.ignoringSection = false;
    state.util.reset();
    state.utilGenre = 0;
    state.masks.clear();
}

void cParserHelper::Reset()
{
    Clear();
    cHelperState& state = State();
    state.bucket = nullptr;
    state.line = 1;
    state.syntaxCheck = false;
    GlobalVariables().Clear();
}

cErrorBucket* cParserHelper::GetErrorBucket() { return State().bucket; }
bool cParserHelper::IsSyntaxCheck() { return State().syntaxCheck; }
void cParserHelper::SetSyntaxCheck(bool check) { State().syntaxCheck = check; }
int cParserHelper::GetLineNumber() { return State().line; }
void cParserHelper::IncrementLineNumber() { ++State().line; }

// Marks the caller's own object as non-fatal before posting it. Without a bucket the warning is
// dropped.
void cParserHelper::PostWarning(eParserHelper& warning)
{
    warning.SetFatality(false);
    if (cErrorBucket* bucket = State().bucket)
        bucket->Post(warning);
}

// Only the innermost block is looked at, so a block opened inside a skipped one must itself be
// pushed as 1 to be skipped.
bool cParserHelper::IsIgnoring() { return TopState() == 1 || State().ignoringSection; }

void cParserHelper::PushState(int state) { State().states.push_back(state); }

void cParserHelper::PopState()
{
    std::vector<int>& states = State().states;
    if (!states.empty())
        states.pop_back();
}

int cParserHelper::TopState()
{
    const std::vector<int>& states = State().states;
    return states.empty() ? 0 : states.back();
}

// The state of the block around the innermost one, or 0 when the stack has fewer than two entries.
int cParserHelper::ParentState()
{
    const std::vector<int>& states = State().states;
    return states.size() < 2 ? 0 : states[states.size() - 2];
}

// Swaps taken and skipped for the innermost block without regard to the block around it, which
// ParentState reports.
void cParserHelper::FlipTopState()
{
    std::vector<int>& states = State().states;
    if (!states.empty())
        states.back() = states.back() == 0 ? 1 : 0;
}

bool cParserHelper::IsAtTopLevel() { return State().states.size() == 1; }

// Compares whole names after case folding, so neither a prefix nor a pattern matches; an empty
// list matches nothing.
bool cParserHelper::HostMatches(const std::list<TSTRING>& hosts)
{
    TSTRING machine;
    iFSServices::GetInstance().GetMachineName(machine);
    const TSTRING folded = FoldCase(machine);
    for (const TSTRING& host : hosts)
        if (FoldCase(host) == folded)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Sections and variables

void cParserHelper::SelectSection(const TSTRING& name)
{
    cHelperState& state = State();
    // A header inside a conditional or attribute block would leave that block open across two
    // sections, so it is refused before anything changes.
    if (!IsAtTopLevel() || !IsScopeStackEmpty())
        throw eParserSectionInsideBlock(name, eParserHelper::CURRENT_LINE);

    cGenreSwitcher& switcher = cGenreSwitcher::GetInstance();
    const int32_t genre = switcher.StringToGenre(name.c_str());
    if (genre != 0 && cGenreSwitcher::IsGenreAppropriate(genre)) {
        // Selected before the section is made, because its constructor takes the predefined
        // variables of the current genre.
        switcher.SelectGenre(genre);
        // A section that GetCurrentSection made for rules ahead of any header counts too, so a
        // later header for the same genre is a duplicate.
        if (state.sections.count(genre))
            throw eParserSectionAlreadyDefined(name, eParserHelper::CURRENT_LINE);
        auto section = std::make_unique<cPolicySection>();
        state.current = section.get();
        state.sections.emplace(genre, std::move(section));
        state.ignoringSection = false;
        return;
    }
    if (!state.syntaxCheck) {
        eParserIgnoringSection warning(name, eParserHelper::CURRENT_LINE);
        PostWarning(warning);
    }
    // current still points at the section before, but MakeRule, AddRule and AddStopPoint test
    // IsIgnoring, so no rule or stop point of the ignored text lands in it.
    state.ignoringSection = true;
}

// Makes a section for the current genre when none has been selected. A null current means that
// sections is empty, so the assignment replaces nothing.
cPolicySection* cParserHelper::GetCurrentSection()
{
    cHelperState& state = State();
    if (!state.current) {
        const int32_t genre = cGenreSwitcher::GetInstance().CurrentGenre();
        auto section = std::make_unique<cPolicySection>();
        state.current = section.get();
        state.sections[genre] = std::move(section);
    }
    return state.current;
}

void cParserHelper::SetGlobalVariable(const TSTRING& name, const TSTRING& value)
{
    GlobalVariables().Insert(name, value);
}

bool cParserHelper::LookupVariable(const TSTRING& name, TSTRING& value)
{
    if (const cPolicySection* section = State().current)
        return section->LookupVariable(name, value);
    // With no section yet, the predefined variables are read straight from the genre's utility.
    // Making a section just for the lookup would turn a later header for this genre into a
    // duplicate.
    const iParserGenreUtil* util = CurrentGenreUtil();
    TSTRING predefined, predefinedValue;
    for (int i = 0; util->GetPredefinedVariable(i, predefined, predefinedValue); ++i)
        if (predefined == name) {
            value = predefinedValue;
            return true;
        }
    return GlobalVariables().Lookup(name, value);
}

void cParserHelper::SubstituteVariables(TSTRING& text)
{
    // Most of the work is spared for text without a reference; no lookup and no copy is needed.
    if (text.find(u"$(") == TSTRING::npos)
        return;
    SubstituteWith(text, [](const TSTRING& name, TSTRING& value) { return LookupVariable(name, value); });
}

bool cParserHelper::Echo(const TSTRING& text)
{
    if (IsIgnoring() || IsSyntaxCheck())
        return false;
    // The text goes in as an argument and not as the format, so a percent sign in it is printed as
    // it stands.
    iUserNotify::GetInstance()->Notify(1, u"%s\n", text);
    return true;
}

// ---------------------------------------------------------------------------
// Escapes

TSTRING cParserHelper::DecodeEscapes(const std::string& text)
{
    cDecodedText out;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const char c = text[i++];
        // A backslash that ends the text has nothing to escape and is kept.
        if (c != '\\' || i == n) {
            out.AddByte(c);
            continue;
        }
        const char e = text[i];
        // Takes one or two digits: \x414 is the byte 0x41 followed by the character 4. An x with
        // no hexadecimal digit after it falls through to the last branch and stands for itself.
        if (e == 'x' && i + 1 < n && IsHexDigit(text[i + 1])) {
            const size_t first = i + 1;
            int value = HexValue(text[first]);
            i = first + 1;
            if (i < n && IsHexDigit(text[i]))
                value = value * 16 + HexValue(text[i++]);
            if (value == 0)
                throw eParserBadHex(EscapeErrorText(text, first), eParserHelper::CURRENT_LINE);
            out.AddByte(static_cast<char>(value));
        } else if (e == 'u') {
            const size_t first = i + 1;
            int value = 0;
            // Exactly four digits are required, unlike \x; fewer is an error and a fifth is
            // ordinary text.
            for (size_t k = 0; k < 4; ++k) {
                if (first + k >= n || !IsHexDigit(text[first + k]))
                    throw eParserBadHex(EscapeErrorText(text, first), eParserHelper::CURRENT_LINE);
                value = value * 16 + HexValue(text[first + k]);
            }
            if (value == 0)
                throw eParserBadHex(EscapeErrorText(text, first), eParserHelper::CURRENT_LINE);
            i = first + 4;
            // A character, not a byte: from 0x80 on a byte would be the
            // locale's, which is not the character named.
            if (value < 0x80)
                out.AddByte(static_cast<char>(value));
            else
                out.AddChar(static_cast<TCHAR>(value));
        } else if (IsOctalDigit(e)) {
            const size_t first = i;
            // Up to three digits, of which the low byte counts: \101 is 65 and \777 is 511, giving
            // 255. \400 is 256, whose low byte is 0, so it is refused like \0.
            int value = 0;
            for (int k = 0; k < 3 && i < n && IsOctalDigit(text[i]); ++k)
                value = value * 8 + (text[i++] - '0');
            // A NUL would end the text where it stands.
            if ((value & 0xFF) == 0)
                throw eParserBadHex(EscapeErrorText(text, first), eParserHelper::CURRENT_LINE);
            out.AddByte(static_cast<char>(value & 0xFF));
        } else {
            ++i;
            switch (e) {
            case 'a': out.AddByte('\a'); break;
            case 'b': out.AddByte('\b'); break;
            case 'f': out.AddByte('\f'); break;
            case 'n': out.AddByte('\n'); break;
            case 'r': out.AddByte('\r'); break;
            case 't': out.AddByte('\t'); break;
            case 'v': out.AddByte('\v'); break;
            default: out.AddByte(e); break; // the character itself
            }
        }
    }
    return out.Take();
}

// ---------------------------------------------------------------------------
// Property masks

void cParserHelper::CreatePropVector(const TSTRING& mask, cFCOPropVector& props, const iParserGenreUtil* util)
{
    // Spaces are dropped first, so they may stand anywhere in a mask, even inside a name after &.
    TSTRING text;
    for (TCHAR c : mask)
        if (c != u' ')
            text.push_back(c);

    props.Clear();
    // Holds until the next sign, and a mask without a leading sign adds. The items apply from left
    // to right: +ab-b leaves only a.
    bool add = true;
    size_t i = 0;
    while (i < text.size()) {
        const TCHAR c = text[i];
        if (c == u'+' || c == u'-') {
            add = c == u'+';
            ++i;
            continue;
        }
        TSTRING name;
        if (c == u'&') {
            // A name after & runs to the next &, + or -, or to the end, while any other character
            // is a property of its own: in +a&xyz-b the names are a, xyz and b.
            const size_t end = text.find_first_of(u"&+-", i + 1);
            const size_t stop = end == TSTRING::npos ? text.size() : end;
            name = text.substr(i + 1, stop - i - 1);
            i = stop;
        } else {
            name.assign(1, c);
            ++i;
        }
        int index = -1;
        if (!util->MapStringToProp(name, index) || index < 0)
            throw eParserPropChar(name, eParserHelper::CURRENT_LINE);
        if (add)
            props.AddItemAndGrow(index);
        else
            props.RemoveItem(index);
    }
}

// ---------------------------------------------------------------------------
// Rules and stop points

std::unique_ptr<cPolicyRule> cParserHelper::MakeRule(const TSTRING& mask, const cPolicyAttrList& attrs)
{
    // AddRule accepts this null, so a caller can pass the result on without testing it.
    if (IsIgnoring())
        return nullptr;
    std::map<std::pair<int32_t, TSTRING>, cPolicySpecMask>& masks = State().masks;
    // The genre is part of the key because each genre's utility maps the mask's letters to its own
    // property numbers.
    std::pair<int32_t, TSTRING> key(cGenreSwitcher::GetInstance().CurrentGenre(), mask);
    auto known = masks.find(key);
    if (known == masks.end())
        known = masks.emplace(std::move(key), cPolicySpecMask(u"default", mask, CurrentGenreUtil())).first;
    // The innermost scope is enough here, since PushScope has already merged the outer ones into
    // it. The scope must still be open when the rule is made.
    auto rule = std::make_unique<cPolicyRule>(known->second, attrs);
    if (const cPolicyAttrList* scope = GetScopeAttrs())
        rule->GetAttrs().MergeFrom(*scope);
    return rule;
}

namespace {

// The name of a start or stop point, checked against the section's points.
cFCOName MakePoint(const std::list<TSTRING>& texts, const cPolicySection& section)
{
    const iParserGenreUtil* util = CurrentGenreUtil();
    cFCOName name;
    util->MakeFCOName(texts, name);
    const iFCONameTranslator* translator = CurrentTranslator();
    // Tested on the translated name, while the error shows the text as the policy has it.
    if (!util->IsAbsolutePath(translator->ToStringRaw(name))) {
        // Named as written, with the form the genre wants where it has one.
        const TSTRING written = JoinPolicyTexts(texts);
        eParserRelativePath e(written, eParserHelper::CURRENT_LINE);
        const TSTRING hint = util->AbsoluteFormHint(written);
        if (!hint.empty())
            e.SetMsg(e.GetMsg() + u"\n" + hint);
        throw e;
    }
    // Start points and stop points share one set, so a path can be a rule or a stop point once in
    // a section, never both.
    if (section.IsPointDefined(name))
        throw eParserPointAlreadyDefined(translator->ToStringDisplay(name, false), eParserHelper::CURRENT_LINE);
    return name;
}

} // namespace

void cParserHelper::AddRule(const std::list<TSTRING>& name, std::unique_ptr<cPolicyRule> rule)
{
    if (IsIgnoring() || !rule)
        return;
    cPolicySection* section = GetCurrentSection();
    // Checked before anything is stored: when MakePoint throws, the section is unchanged and the
    // rule is freed.
    const cFCOName start = MakePoint(name, *section);
    rule->SetStartPoint(start);
    section->AddPoint(start);
    section->AddRule(std::move(rule));
}

void cParserHelper::AddStopPoint(const std::list<TSTRING>& name)
{
    if (IsIgnoring())
        return;
    cPolicySection* section = GetCurrentSection();
    section->AddPoint(MakePoint(name, *section));
}

// ---------------------------------------------------------------------------
// Scoped attribute blocks

void cParserHelper::PushScope(const cPolicyAttrList& attrs)
{
    std::vector<cPolicyScope>& scopes = State().scopes;
    cPolicyScope scope;
    scope.attrs = attrs;
    // Each scope carries the attributes of all scopes around it, so later code needs only the last
    // entry and PopScope restores the outer set by dropping one.
    if (!scopes.empty())
        scope.attrs.MergeFrom(scopes.back().attrs);
    scopes.push_back(std::move(scope));
}

void cParserHelper::PopScope()
{
    std::vector<cPolicyScope>& scopes = State().scopes;
    if (!scopes.empty())
        scopes.pop_back();
}

void cParserHelper::EndScope()
{
    if (GetScopeStatementCount() == 0 && iUserNotify::GetInstance()->GetVerbosity() >= 2) {
        eParserNoStatementsInScope warning(TSTRING(), 0);
        PostWarning(warning);
    }
    PopScope();
}

const cPolicyAttrList* cParserHelper::GetScopeAttrs()
{
    const std::vector<cPolicyScope>& scopes = State().scopes;
    return scopes.empty() ? nullptr : &scopes.back().attrs;
}

void cParserHelper::CountStatement()
{
    // Every open scope counts the statement, so an outer block whose only statements lie in an
    // inner one is not taken for empty.
    for (cPolicyScope& scope : State().scopes)
        ++scope.statements;
}

int cParserHelper::GetScopeStatementCount()
{
    const std::vector<cPolicyScope>& scopes = State().scopes;
    return scopes.empty() ? 0 : scopes.back().statements;
}

bool cParserHelper::IsScopeStackEmpty() { return State().scopes.empty(); }

// ---------------------------------------------------------------------------
// Rule lists

int cParserHelper::GetRecurseDepth(const cPolicyAttrList* attrs)
{
    // No attribute and the value true both give -1, false gives 0, and anything else must be a
    // number within cRecurseDepthLimits.
    const cPolicyAttr* recurse = attrs ? attrs->Find(STR_PARSER_RECURSE) : nullptr;
    if (!recurse)
        return -1;
    const TSTRING value = FoldCase(recurse->GetValue());
    if (value == ParserString(STR_PARSER_FALSE))
        return 0;
    if (value == ParserString(STR_PARSER_TRUE))
        return -1;
    cRecurseDepthLimits limits;
    int32_t depth = 0;
    // The attribute's own line is given: this runs while the lists are built, when the current
    // line is no longer that of the attribute.
    if (!limits.ParseInt(recurse->GetValue(), &depth))
        throw eParserUnrecognizedAttrVal(recurse->GetValue(), recurse->GetLine());
    return depth;
}

namespace {

// For each rule of the section, the points that lie below its start point
// with no other point between (the stop points that Add would keep), in
// order of appearance: a point goes to the nearest rule above it, unless a
// point nearer than that rule stands between them.
std::vector<std::vector<const cFCOName*>> NearestPointsBelow(const cPolicySection& section)
{
    // Keys of start points to rule numbers, in the order of GetRules; BuildSpecList walks the same
    // order with its own index.
    std::unordered_map<TSTRING, size_t> ruleOf;
    size_t index = 0;
    for (const std::unique_ptr<cPolicyRule>& rule : section.GetRules())
        ruleOf.emplace(cPolicySection::PointKey(rule->GetStartPoint()), index++);
    std::unordered_set<TSTRING> points;
    for (const cFCOName& point : section.GetPoints())
        points.insert(cPolicySection::PointKey(point));

    // The entries point at the section's own names, so they hold only while its list of points is
    // unchanged.
    std::vector<std::vector<const cFCOName*>> below(index);
    std::vector<size_t> ends;
    for (const cFCOName& point : section.GetPoints()) {
        ends.clear();
        const TSTRING key = cPolicySection::PointKey(point, &ends);
        // Walks from the parent up to the topmost component: the last end is the point itself and
        // is skipped, so a point of one component has no ancestor to try. This costs one lookup
        // for each level instead of a comparison with every rule.
        for (size_t k = ends.size(); k-- > 1;) {
            const TSTRING ancestor = key.substr(0, ends[k - 1]);
            if (auto rule = ruleOf.find(ancestor); rule != ruleOf.end()) {
                below[rule->second].push_back(&point);
                break;
            }
            // A stop point nearer than any rule already cuts off this branch. With a rule at /usr,
            // a stop point at /usr/lib and a rule at /usr/lib/x, the rule at /usr receives only
            // /usr/lib.
            if (points.count(ancestor))
                break;
        }
    }
    return below;
}

} // namespace

void cParserHelper::BuildSpecList(int32_t genre, const cPolicySection& section, cFCOSpecList& list)
{
    // Selected first, because NewGenreUtil makes the utility of whichever genre is current.
    iKVFactory* factory = cGenreSwitcher::GetInstance().SelectGenre(genre);
    const std::unique_ptr<iParserGenreUtil> util = NewGenreUtil();
    const std::vector<std::vector<const cFCOName*>> stopsOf = NearestPointsBelow(section);

    size_t index = 0;
    for (const std::unique_ptr<cPolicyRule>& rule : section.GetRules()) {
        const cFCOName& start = rule->GetStartPoint();
        const cPolicyAttrList& attrs = rule->GetAttrs();

        // The helper is complete before the rule takes it: stop points are
        // checked against its start point as they are added.
        std::unique_ptr<iFCOSpecHelper> helper;
        const int depth = GetRecurseDepth(&attrs);
        // Depth 0 means the start point alone, so stop points have no use there and a helper
        // without children takes the place of the stop set.
        if (depth != 0) {
            auto stops = std::make_unique<cFCOSpecStopPointSet>();
            stops->SetRecurseDepth(depth);
            stops->SetStartPoint(start);
            for (const cFCOName* point : stopsOf[index])
                stops->Add(*point);
            helper = std::move(stops);
        } else {
            helper = std::make_unique<cFCOSpecNoChildren>();
            helper->SetStartPoint(start);
        }
        ++index;
        const TCHAR* shortName = start.GetShortName();
        // The start point's last component serves as the name until a rule name attribute replaces
        // it below.
        const tRefHolder<iFCOSpec> spec = factory->CreateSpec(shortName ? shortName : u"", nullptr);
        spec->SetHelper(helper.release());
        spec->SetStartPoint(start);

        // A copy, so the type property added for this spec does not alter the rule's mask.
        cFCOPropVector props = rule->GetDefaultMask().GetPropVector();
        util->AddTypeProp(props);
        spec->SetPropVector(cDefaultSpecMask::GetInstance(), props);

        const tRefHolder<cFCOSpecAttr> specAttr = AdoptRef(new cFCOSpecAttr);
        if (const cPolicyAttr* name = attrs.Find(STR_PARSER_RULENAME)) {
            spec->SetName(name->GetValue());
            specAttr->SetName(name->GetValue());
        }
        if (const cPolicyAttr* severity = attrs.Find(STR_PARSER_SEVERITY)) {
            cSeverityLimits limits;
            int32_t value = 0;
            // Severity is checked only now, so a bad value is reported with the line stored in the
            // attribute.
            if (!limits.ParseInt(severity->GetValue(), &value))
                throw eParserBadSevVal(severity->GetValue(), severity->GetLine());
            specAttr->SetSeverity(value);
        }
        if (const cPolicyAttr* emails = attrs.Find(STR_PARSER_EMAILTO)) {
            TSTRING address;
            // Empty items (";;", a trailing ";") name nobody to mail.
            for (int i = 0; GetListItem(emails->GetValue(), address, i); ++i)
                if (!address.empty())
                    specAttr->AddEmail(address);
        }
        list.Add(spec.Get(), specAttr.Get());
    }
}

void cParserHelper::Finish(std::vector<cGenreSpecListPair>* out)
{
    cHelperState& state = State();
    // A null out discards the parse without building any list or checking for rules.
    if (out) {
        bool anyRules = false;
        // Growing the vector could copy the pairs already built, which the room reserved here
        // avoids.
        out->reserve(out->size() + state.sections.size());
        // The map is ordered by genre id, so the lists come out in that order and not in the order
        // of the policy's sections.
        for (const auto& [genre, section] : state.sections) {
            // Built in place: a copy of a list adds each of its pairs anew.
            out->emplace_back();
            cGenreSpecListPair& pair = out->back();
            try {
                BuildSpecList(genre, *section, pair.GetSpecList());
            } catch (...) {
                // Removes the half-built pair before the error goes on; pairs finished for earlier
                // sections stay in out.
                out->pop_back();
                throw;
            }
            pair.SetGenre(genre);
            // An empty section only warns, and its pair stays in out with an empty list.
            if (pair.GetSpecList().IsEmpty()) {
                const TCHAR* longName = cGenreSwitcher::GetInstance().GenreToString(genre, true);
                eParserNoRulesInSection warning(ParserString(STR_PARSER_SECTION) + (longName ? longName : u""),
                                                eParserHelper::CURRENT_LINE);
                PostWarning(warning);
            } else {
                anyRules = true;
            }
        }
        Clear();
        if (!anyRules)
            throw eParserNoRules(TSTRING(), 0);
        return;
    }
    Clear();
}
