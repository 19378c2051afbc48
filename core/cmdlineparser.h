// The table-driven command-line parser every console program's modes use.
//
// A mode registers its switches (id, short name, long name, parameter count,
// whether it may repeat), the final parameters, pairs of switches that exclude
// each other and switches that require others; Parse then checks the whole
// command line against that table in one pass and keeps the parsed arguments
// in command-line order for cCmdLineIter.
//
// A word is a switch word when it begins with '-'. A short name is typed
// behind one dash (-m), a long name behind two (--check). Errors raised by
// Parse are the eCmdLine family (core/coreerrors.h), all fatal (flags 0);
// Parse prints nothing.
#pragma once

#include "core/stringhashtable.h"
#include "platform/tchar.h"

#include <cstddef>
#include <initializer_list>
#include <set>
#include <vector>

// One row of the switch table.
struct cCmdLineArgDef {
    int id;
    int count; // cCmdLineParser::ParamCount
};

// One parsed argument.
struct cCmdLineArg {
    int id;
    std::vector<TSTRING> params; // in command-line order
    TSTRING switchText;          // the word as typed, dashes included; empty for the final parameters
};

class cCmdLineParser {
public:
    // How many parameters a switch or the final parameters take.
    enum ParamCount { NoParams = 0, OneParam = 1, ManyParams = 2 /* zero or more */ };

    cCmdLineParser();

    // With both names empty, defines the final parameters (mayRepeat is
    // ignored). Otherwise registers the short name as typed behind one dash
    // and the long name behind two; a name registered again replaces its row.
    void AddArg(int id, const TSTRING& shortName, const TSTRING& longName, ParamCount count,
                bool mayRepeat = false);
    // The two switches must not both be given. Returns the number of pairs held.
    int AddMutEx(int id1, int id2);
    // Giving id requires giving requiredId; with mutual, giving either
    // requires the other. An id without a row never matches.
    void AddDependency(int id, int requiredId, bool mutual = false);

    // Parses argv[1] to argv[argc-1] (argv[0], the program, is skipped).
    // Raises on the first wrong word:
    //   eCmdLineInvalidArg   "Argument: <w>"  unknown switch
    //   eCmdLineMultiArg     "Argument: <w>"  a switch given again that may not repeat
    //   eCmdLineBadParam     "Argument: <w>"  a switch without its parameter, or with
    //                                         a stray word followed by more switches;
    //                        ""               wrong number of final parameters
    //   eCmdLineBadArgParam  "Argument: <last switch>"  a switch after the final
    //                                         parameters that followed switches
    //   eCmdLineBadSwitchPos "Argument: <w>"  a switch after final parameters that came first
    //   eCmdLineMutEx        "<first>, <second>"  two excluding switches, as typed
    //   eCmdLineDependency   "The switch -x requires -y." (or the -- form)
    // The arguments parsed before the wrong word stay available.
    void Parse(int argc, const TCHAR* const argv[]);
    // The same over words held as strings; argv[0] is the program.
    void Parse(const std::vector<TSTRING>& argv);

    // The registered short and long names of a switch (without dashes);
    // true when it has either.
    bool LookupArgInfo(int id, TSTRING& shortName, TSTRING& longName) const;
    // Whether the last Parse gave an argument with this id.
    bool ArgInList(int id) const;

private:
    friend class cCmdLineIter;

    void ParseWords(const std::vector<TSTRINGVIEW>& words);
    void TakeFinalParams(const std::vector<TSTRINGVIEW>& words, size_t first, TSTRINGVIEW lastSwitch);
    const cCmdLineArg* FirstArg(int id) const;
    TSTRING SwitchName(int id, bool shortForm) const;
    void TestMutEx() const;
    void TestDependencies() const;

    cStringHashTable<cCmdLineArgDef> mSwitches; // "m" for -m, "-check" for --check
    int mFinalId = -1;
    ParamCount mFinalCount = NoParams;
    std::vector<cCmdLineArg> mArgs;
    std::vector<std::pair<int, int>> mExclusions;
    struct cDependency {
        int id;
        int requiredId;
        bool mutual;
    };
    std::vector<cDependency> mDependencies;
    std::set<int> mRepeatable;
};

// Walks the parsed arguments of a parser, which must outlive it and not be
// parsed again while it is used. Positioned on the first argument.
class cCmdLineIter {
public:
    explicit cCmdLineIter(const cCmdLineParser& parser) : mArgs(parser.mArgs) {}

    void SeekBegin() { mIndex = 0; }
    void Next() { ++mIndex; }
    bool Done() const { return mIndex >= mArgs.size(); }
    // Starting from the first argument, stops on the first with this id and
    // answers true, or stands behind the last and answers false.
    bool SeekToArg(int id);

    // Raise eInternal when Done() or i is out of range.
    int ArgId() const;
    int NumParams() const;
    const TSTRING& ParamAt(int i) const;
    // The switch as it was typed, dashes included; empty for the final
    // parameters.
    const TSTRING& SwitchText() const;

private:
    const cCmdLineArg& Current() const;

    const std::vector<cCmdLineArg>& mArgs;
    size_t mIndex = 0;
};

// One row of a program's switch table: id, the names typed behind one and
// two dashes (empty: none), the parameter count and whether it may repeat.
struct cCmdLineSwitch {
    int id;
    const TCHAR* shortName;
    const TCHAR* longName;
    cCmdLineParser::ParamCount count;
    bool mayRepeat = false;
};

// Registers every row of a switch table.
template <size_t N>
void AddSwitches(cCmdLineParser& parser, const cCmdLineSwitch (&rows)[N])
{
    for (const cCmdLineSwitch& row : rows)
        parser.AddArg(row.id, row.shortName, row.longName, row.count, row.mayRepeat);
}

// A switch whose first parameter goes into a text.
struct cSwitchText {
    int id;
    TSTRING* text;
};

// What the switches a program's modes share set, in command-line order (the
// last given wins): the verbosity, 2 for verboseId and 0 for silentId, and
// each text from its switch's parameter. Other arguments are left as they
// are.
void ApplySwitchSettings(const cCmdLineParser& parser, int verboseId, int silentId, int& verbosity,
                         std::initializer_list<cSwitchText> texts);
