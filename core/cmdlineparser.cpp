/*
 * Turns a command line into an ordered list of arguments, checked against rules registered
 * beforehand. Switches, exclusions and dependencies must be added before parsing, since the parse
 * looks each switch up in the table and tests the rules once the whole line is read. Final
 * parameters, the plain words that belong to no switch, join the same list under their own id.
 * Errors leave as exceptions that mostly carry the offending switch as typed. An iterator then
 * walks the list, and a helper uses it to apply verbosity and text settings.
 */
#include "core/cmdlineparser.h"
#include "core/coreerrors.h"
#include "core/corepackage.h"

namespace {

constexpr int kSwitchBuckets = 17;

// A lone "-" counts as a switch and an empty word as a plain one. A parameter can therefore never
// begin with "-": "-5" is looked up as a switch.
bool IsSwitchWord(TSTRINGVIEW word) { return !word.empty() && word[0] == u'-'; }

TSTRING ArgumentText(TSTRINGVIEW word) { return CoreString(STR_ARGUMENT) + TSTRING(word); }

} // namespace

cCmdLineParser::cCmdLineParser() : mSwitches(kSwitchBuckets) {}

void cCmdLineParser::AddArg(int id, const TSTRING& shortName, const TSTRING& longName, ParamCount count,
                            bool mayRepeat)
{
    // With both names empty the call describes the final parameters instead of a switch. A later
    // such call replaces the earlier one, and mayRepeat has no effect on it.
    if (shortName.empty() && longName.empty()) {
        mFinalId = id;
        mFinalCount = count;
        return;
    }
    const cCmdLineArgDef row{id, count};
    if (!shortName.empty())
        mSwitches.Insert(shortName, row);
    // The key keeps one dash because the parse strips only the first: "--all" is looked up as
    // "-all", "-a" as "a". This also keeps equal short and long names apart.
    if (!longName.empty())
        mSwitches.Insert(u"-" + longName, row);
    if (mayRepeat)
        mRepeatable.insert(id);
}

// Returns the number of exclusions so far, so the first pair gives 1.
int cCmdLineParser::AddMutEx(int id1, int id2)
{
    mExclusions.emplace_back(id1, id2);
    return static_cast<int>(mExclusions.size());
}

void cCmdLineParser::AddDependency(int id, int requiredId, bool mutual)
{
    mDependencies.push_back({id, requiredId, mutual});
}

void cCmdLineParser::Parse(int argc, const TCHAR* const argv[])
{
    std::vector<TSTRINGVIEW> words;
    // A null entry becomes an empty plain word, so the later words keep their index.
    for (int i = 0; i < argc; ++i)
        words.emplace_back(argv && argv[i] ? TSTRINGVIEW(argv[i]) : TSTRINGVIEW());
    ParseWords(words);
}

void cCmdLineParser::Parse(const std::vector<TSTRING>& argv)
{
    // The views point into the caller's strings, which is enough because the parse stores copies
    // of what it keeps.
    ParseWords(std::vector<TSTRINGVIEW>(argv.begin(), argv.end()));
}

// The final parameters, from words[first] to the end of the line; a switch
// among them is an error (after lastSwitch, the switch before them, if any).
void cCmdLineParser::TakeFinalParams(const std::vector<TSTRINGVIEW>& words, size_t first, TSTRINGVIEW lastSwitch)
{
    const size_t argc = words.size();
    // With OneParam the first plain word must also be the last word of the line. Both "a b" and "a
    // -x" fail here, before the loop can complain about the switch.
    if (mFinalCount == NoParams || (mFinalCount == OneParam && first + 1 != argc))
        throw eCmdLineBadParam(TSTRING());
    // The empty switch text marks an entry that no switch introduced.
    mArgs.push_back({mFinalId, {}, {}});
    for (size_t j = first; j < argc; ++j) {
        if (IsSwitchWord(words[j])) {
            if (!lastSwitch.empty())
                throw eCmdLineBadArgParam(ArgumentText(lastSwitch));
            throw eCmdLineBadSwitchPos(ArgumentText(words[j]));
        }
        mArgs.back().params.emplace_back(words[j]);
    }
}

void cCmdLineParser::ParseWords(const std::vector<TSTRINGVIEW>& words)
{
    mArgs.clear();
    const size_t argc = words.size();
    // Word 0 is skipped by both loops, which leaves index 0 free to mean none.
    size_t lastSwitchWord = 0; // index of the last switch word on the line, 0 for none
    for (size_t i = 1; i < argc; ++i)
        if (IsSwitchWord(words[i]))
            lastSwitchWord = i;

    TSTRINGVIEW lastSwitch;
    bool finalSeen = false;
    for (size_t i = 1; i < argc && !finalSeen;) {
        const TSTRINGVIEW w = words[i];
        if (!IsSwitchWord(w)) {
            TakeFinalParams(words, i, lastSwitch);
            finalSeen = true;
            continue;
        }

        lastSwitch = w;
        const cCmdLineArgDef* row = mSwitches.Find(TSTRING(w.substr(1)));
        if (!row)
            throw eCmdLineInvalidArg(ArgumentText(w));
        // Repeats are judged by id, so the short form followed by the long form of one switch is a
        // repeat too.
        if (ArgInList(row->id) && mRepeatable.count(row->id) == 0)
            throw eCmdLineMultiArg(ArgumentText(w));
        mArgs.push_back({row->id, {}, TSTRING(w)});
        const bool plainWordNext = i + 1 < argc && !IsSwitchWord(words[i + 1]);
        switch (row->count) {
        case OneParam:
            if (!plainWordNext)
                throw eCmdLineBadParam(ArgumentText(w));
            mArgs.back().params.emplace_back(words[++i]);
            break;
        case ManyParams:
            // Takes every plain word up to the next switch, possibly none, so final parameters
            // cannot directly follow such a switch.
            while (i + 1 < argc && !IsSwitchWord(words[i + 1]))
                mArgs.back().params.emplace_back(words[++i]);
            break;
        default:
            // A plain word after a switch without parameters can only start
            // the final parameters, and those cannot be followed by a switch.
            if (plainWordNext && lastSwitchWord > i + 1)
                throw eCmdLineBadParam(ArgumentText(w));
            break;
        }
        ++i;
    }
    // Final parameters that are absent are an error only for OneParam; otherwise no entry is added
    // for them.
    if (!finalSeen && mFinalCount == OneParam)
        throw eCmdLineBadParam(TSTRING());

    // Both tests need the complete list, as the switches of a rule may come in either order.
    TestMutEx();
    TestDependencies();
}

const cCmdLineArg* cCmdLineParser::FirstArg(int id) const
{
    for (const cCmdLineArg& arg : mArgs)
        if (arg.id == id)
            return &arg;
    return nullptr;
}

bool cCmdLineParser::ArgInList(int id) const { return FirstArg(id) != nullptr; }

bool cCmdLineParser::LookupArgInfo(int id, TSTRING& shortName, TSTRING& longName) const
{
    shortName.clear();
    longName.clear();
    // Rows are keyed by name, so the whole table is walked to find both names of an id. A leading
    // dash in the key tells the long one.
    for (cStringHashTableIter<cCmdLineArgDef> it(mSwitches); !it.IsDone(); it.Next()) {
        if (it.GetValue().id != id)
            continue;
        const TSTRING& name = it.GetKey();
        if (!name.empty() && name[0] == u'-')
            longName = name.substr(1);
        else
            shortName = name;
    }
    return !shortName.empty() || !longName.empty();
}

// "-" and the short name, or "--" and the long name; a switch that lacks the
// name of the asked form is named by the other.
TSTRING cCmdLineParser::SwitchName(int id, bool shortForm) const
{
    TSTRING shortName, longName;
    LookupArgInfo(id, shortName, longName);
    if (shortForm ? (!shortName.empty() || longName.empty()) : longName.empty() && !shortName.empty())
        return u"-" + shortName;
    return u"--" + longName;
}

void cCmdLineParser::TestMutEx() const
{
    for (const auto& [id1, id2] : mExclusions) {
        const cCmdLineArg* first = FirstArg(id1);
        const cCmdLineArg* second = FirstArg(id2);
        // The message quotes the first occurrence of each switch as typed, in the order of the
        // rule, not of the line.
        if (first && second)
            throw eCmdLineMutEx(first->switchText + u", " + second->switchText);
    }
}

void cCmdLineParser::TestDependencies() const
{
    for (const cDependency& dependency : mDependencies) {
        const cCmdLineArg* given = FirstArg(dependency.id);
        const cCmdLineArg* required = FirstArg(dependency.requiredId);
        int from = dependency.id;
        int to = dependency.requiredId;
        // A mutual rule also fails when only the required switch was given. For the pair (a, b)
        // with just b typed, the swap makes the message say that b requires a.
        if (!given && required && dependency.mutual) {
            std::swap(from, to);
            given = required;
        } else if (!given || required)
            continue;
        // The message takes the form in which the user typed the switch.
        const bool shortForm = given->switchText.size() == 2;
        throw eCmdLineDependency(u"The switch " + SwitchName(from, shortForm) + u" requires "
                                 + SwitchName(to, shortForm) + u".");
    }
}

namespace {
[[noreturn]] void OutOfRange() { throw eInternal(u"cmdlineparser", __LINE__); }
} // namespace

// Searches from the first argument, whatever the current position, and stops at the first match.
// On a miss the index ends one past the last argument.
bool cCmdLineIter::SeekToArg(int id)
{
    for (mIndex = 0; mIndex < mArgs.size(); ++mIndex)
        if (mArgs[mIndex].id == id)
            return true;
    return false;
}

const cCmdLineArg& cCmdLineIter::Current() const
{
    if (Done())
        OutOfRange();
    return mArgs[mIndex];
}

int cCmdLineIter::ArgId() const { return Current().id; }

int cCmdLineIter::NumParams() const { return static_cast<int>(Current().params.size()); }

const TSTRING& cCmdLineIter::ParamAt(int i) const
{
    const cCmdLineArg& arg = Current();
    if (i < 0 || static_cast<size_t>(i) >= arg.params.size())
        OutOfRange();
    return arg.params[static_cast<size_t>(i)];
}

const TSTRING& cCmdLineIter::SwitchText() const { return Current().switchText; }

void ApplySwitchSettings(const cCmdLineParser& parser, int verboseId, int silentId, int& verbosity,
                         std::initializer_list<cSwitchText> texts)
{
    // Settings are applied in the order of the line, so the last one wins: verbose followed by
    // silent leaves 0. Without either switch verbosity keeps the caller's value.
    for (cCmdLineIter it(parser); !it.Done(); it.Next()) {
        const int id = it.ArgId();
        if (id == verboseId)
            verbosity = 2;
        else if (id == silentId)
            verbosity = 0;
        for (const cSwitchText& text : texts)
            if (id == text.id)
                *text.text = it.ParamAt(0);
    }
}
