// The semantic side of the policy parser: the process-wide state that the
// scanner and the grammar's actions work on while a policy is parsed, the
// per-section records, variables, host conditions, sections, escapes,
// rules, stop points, attributes and property masks, and the building of
// each section's rule list at the end of a parse.
//
// All of it is process-wide and unguarded: one parse at a time, on one
// thread. Init starts a parse (and empties what a failed parse left behind);
// Finish ends a successful one. Variables of a global section live in a
// table that stays for the life of the process.
#pragma once

#include "core/stringhashtable.h"
#include "fco/fconame.h"
#include "platform/tchar.h"
#include "policy/policyrule.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class cErrorBucket;
class cFCOPropVector;
class cFCOSpecList;
class cGenreSpecListPair;
class iParserGenreUtil;

// What one policy section (one genre) collects.
class cPolicySection {
public:
    // Loads the current genre's predefined variables.
    cPolicySection();
    ~cPolicySection();
    cPolicySection(const cPolicySection&) = delete;
    cPolicySection& operator=(const cPolicySection&) = delete;

    // Raises eParserRedefineVar (the name, current line) for a predefined
    // name; otherwise sets or replaces the section's own variable.
    void SetVariable(const TSTRING& name, const TSTRING& value);
    // Predefined variables first, then the section's own, then the global
    // ones; false when the name is found nowhere.
    bool LookupVariable(const TSTRING& name, TSTRING& value) const;
    // Replaces each unescaped $(NAME) of a decoded quoted string by its value
    // (values are not scanned again); a $( without a closing parenthesis
    // leaves the rest as written. Raises eParserUseUndefVar for an unknown
    // name.
    void SubstituteVariables(TSTRING& text) const;

    void AddPoint(const cFCOName& name);
    // Takes the rule.
    void AddRule(std::unique_ptr<cPolicyRule> rule) { mRules.push_back(std::move(rule)); }
    // Whether a start or stop point already recorded is equal to the name
    // (with the name's own case rule).
    bool IsPointDefined(const cFCOName& name) const;
    // A text that two names share exactly when they are equal: their
    // components, folded when case does not count, each after its length.
    // The key of a name's first k components is a prefix of its key.
    static TSTRING PointKey(const cFCOName& name, std::vector<size_t>* prefixEnds = nullptr);

    // Start points and stop points, in order of appearance.
    const std::list<cFCOName>& GetPoints() const { return mPoints; }
    const std::list<std::unique_ptr<cPolicyRule>>& GetRules() const { return mRules; }

private:
    std::list<cFCOName> mPoints;
    std::list<std::unique_ptr<cPolicyRule>> mRules;
    std::unordered_set<TSTRING> mPointKeys;
    cStringHashTable<TSTRING> mVariables;
    cStringHashTable<TSTRING> mPredefined;
};

class cParserHelper {
public:
    // Starts a parse: makes the default genre current, keeps the bucket (not
    // owned; may be null), forgets the sections, conditions and scoped
    // blocks of any earlier parse, sets the line to 1 and clears the
    // syntax-check flag.
    static void Init(cErrorBucket* bucket);
    // Ends a parse. With an output list: for each section in ascending order
    // of genre id, the genre is made current, its rule list built and the
    // pair appended (an empty one with eParserNoRulesInSection posted as a
    // warning); eParserNoRules is raised after the pairs when no section
    // held a rule. Without one (a syntax check) nothing is built. The
    // sections, conditions and scoped blocks are then cleared; an error on
    // the way leaves them to the next Init.
    static void Finish(std::vector<cGenreSpecListPair>* out);
    // Forgets everything, the global variables included; for tests and the
    // fuzz driver, which run many parses in one process.
    static void Reset();

    static cErrorBucket* GetErrorBucket();
    static bool IsSyntaxCheck();
    static void SetSyntaxCheck(bool check);

    // The line of the last token read; every policy error quotes it.
    static int GetLineNumber();
    static void IncrementLineNumber();

    // Conditional blocks: a stack of states, 0 accepting and 1 ignoring,
    // with one state (0) outside every "@@ifhost".
    static bool IsIgnoring();
    static void PushState(int state);
    static void PopState();
    static int TopState();
    static int ParentState();
    static void FlipTopState();
    static bool IsAtTopLevel();
    // Whether one of the hosts is the computer's name, without regard to
    // case.
    static bool HostMatches(const std::list<TSTRING>& hosts);

    // "@@section NAME". Raises eParserSectionInsideBlock inside a condition
    // or a scoped block and eParserSectionAlreadyDefined for a genre that
    // has a section; an unknown or inappropriate genre is skipped, with
    // eParserIgnoringSection posted unless the syntax is only checked.
    static void SelectSection(const TSTRING& name);
    // The section receiving statements, made for the current genre on first
    // need.
    static cPolicySection* GetCurrentSection();
    static void SetGlobalVariable(const TSTRING& name, const TSTRING& value);
    // Lookup and substitution for the scanner and the grammar: in the
    // current section, or, before there is one, in the current genre's
    // predefined variables and the global ones. Reading a variable makes no
    // section, so a quoted section name is not taken for a statement of the
    // default genre. Substitution raises eParserUseUndefVar.
    static bool LookupVariable(const TSTRING& name, TSTRING& value);
    static void SubstituteVariables(TSTRING& text);
    // "@@print" and "@@error": the text at notifier level 1, unless ignoring
    // or checking syntax only. Answers whether it was written.
    static bool Echo(const TSTRING& text);

    // The escapes of the narrow text between the quotes of a quoted string,
    // decoded, and the result converted to wide text. Raises eParserBadHex
    // (the text from the escape's first digit on, current line) for a hex,
    // octal or \u escape of value 0 and a \u without four hex digits, and
    // eCharacterEncoding for a result the locale cannot convert.
    static TSTRING DecodeEscapes(const std::string& text);

    // Fills the vector from a mask text: "+" adds, "-" removes, "&name" is a
    // property by name (up to the next "&", "+" or "-"), any other character
    // a property letter; blanks are ignored. Raises eParserPropChar with the
    // unknown letter or name.
    static void CreatePropVector(const TSTRING& mask, cFCOPropVector& props, const iParserGenreUtil* util);

    // Rules and stop points. MakeRule is the first step of a rule statement
    // (mask and attributes read; the innermost scoped block's attributes
    // merged in); null while ignoring. AddRule and AddStopPoint finish the
    // statement with the name's texts, raising eParserRelativePath and
    // eParserPointAlreadyDefined; both do nothing while ignoring.
    static std::unique_ptr<cPolicyRule> MakeRule(const TSTRING& mask, const cPolicyAttrList& attrs);
    static void AddRule(const std::list<TSTRING>& name, std::unique_ptr<cPolicyRule> rule);
    static void AddStopPoint(const std::list<TSTRING>& name);

    // Scoped attribute blocks.
    static void PushScope(const cPolicyAttrList& attrs);
    static void PopScope();
    // The end of a block: the empty-block warning in verbose runs, then
    // PopScope.
    static void EndScope();
    static const cPolicyAttrList* GetScopeAttrs();
    static void CountStatement();
    static int GetScopeStatementCount();
    static bool IsScopeStackEmpty();

    // -1 without a list or a recurse attribute, 0 for "false", -1 for
    // "true", else the number (eParserUnrecognizedAttrVal when refused).
    static int GetRecurseDepth(const cPolicyAttrList* attrs);
    // The section's rules as specs with their attributes; the genre becomes
    // current.
    static void BuildSpecList(int32_t genre, const cPolicySection& section, cFCOSpecList& list);

private:
    static void Clear();
    static void PostWarning(class eParserHelper& warning);
};
