// The policy parser: an LALR(1) parser of the policy grammar that pulls
// tokens from a scanner and, at each reduction, runs the production's
// action on the parser helper. It builds nothing itself; the rules, stop
// points, variables and sections are recorded by the actions.
//
// The state stack holds at most `depth` states (150 for the policy); one
// more fails with "Parser stack overflow", reported through the scanner's
// error operation, so deeply nested blocks cannot exhaust the machine's
// stack. Empty productions and the actions inside productions take a state
// each, as in any LR parser: 29 scoped blocks nested around a rule fit in
// 150 states, 30 do not; 48 nested "@@ifhost" blocks fit, 49 do not.
#pragma once

#include <memory>

class yy_scan;

class yy_parser {
public:
    // A depth below 1 is taken as 1.
    explicit yy_parser(int depth);
    ~yy_parser();
    yy_parser(const yy_parser&) = delete;
    yy_parser& operator=(const yy_parser&) = delete;

    // Parses the scanner's whole input: 0 when it was accepted, 1 after a
    // syntax error or stack overflow that the scanner's error operation
    // returned from (or a token of -2 from the scanner), -1 when an
    // "@@error" directive was obeyed. The errors that the scanner's error
    // operation and the actions raise leave through here; so does
    // eInternal for a null scanner.
    int Parse(yy_scan* scanner);

    int GetDepth() const { return mDepth; }

    struct cStacks;

private:
    int mDepth;
    std::unique_ptr<cStacks> mStacks;
};
