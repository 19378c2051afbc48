// A console program's modes as one table: for each mode the letter that
// follows "-m", its long word, the factory that makes it and what its help
// prints. The program's entry picks the mode through the table and its help
// mode lists and finds the usages through the same rows.
#pragma once

#include "platform/tchar.h"

#include <cstddef>
#include <memory>
#include <span>

// One mode of a program whose mode interface is tMode.
template <class tMode>
struct tModeRow {
    const TCHAR* letter;                // after "-m"; null when the mode has none
    const TCHAR* word;                  // the long word as typed; null when none
    std::unique_ptr<tMode> (*create)(); // null: not part of the program yet
    int usage = 0;                      // the text id of its usage; 0: help lists none
    int helpSwitch = 0;                 // the help mode's switch naming it
};

// The factory of a row: a new tConcrete, owned by the caller.
template <class tMode, class tConcrete>
std::unique_ptr<tMode> MakeMode()
{
    return std::make_unique<tConcrete>();
}

template <class tMode>
class tModeTable {
public:
    using tRow = tModeRow<tMode>;

    template <std::size_t N>
    constexpr explicit tModeTable(const tRow (&rows)[N]) : mRows(rows)
    {
    }

    // The row whose letter, or whose long word, is the text; null when none.
    const tRow* ByLetter(TSTRINGVIEW letter) const
    {
        return Find([&](const tRow& row) { return row.letter && letter == row.letter; });
    }
    const tRow* ByWord(TSTRINGVIEW word) const
    {
        return Find([&](const tRow& row) { return row.word && word == row.word; });
    }
    // The row the command line names: by its letter (the word after "-m")
    // or by its long word.
    const tRow* Named(bool byLetter, TSTRINGVIEW name) const { return byLetter ? ByLetter(name) : ByWord(name); }
    // The row with a usage that the help mode's name stands for: the letter,
    // or the long word without its two leading dashes.
    const tRow* ByHelpName(TSTRINGVIEW name) const
    {
        return Find([&](const tRow& row) {
            return row.usage && ((row.letter && name == row.letter) || HelpName(row) == name);
        });
    }
    // The long word without its two leading dashes ("--check" gives "check").
    static TSTRINGVIEW HelpName(const tRow& row)
    {
        TSTRINGVIEW word = row.word ? row.word : u"";
        if (word.starts_with(u"--"))
            word.remove_prefix(2);
        return word;
    }
    // Every row in table order.
    std::span<const tRow> Rows() const { return mRows; }

private:
    template <class tPred>
    const tRow* Find(tPred pred) const
    {
        for (const tRow& row : mRows)
            if (pred(row))
                return &row;
        return nullptr;
    }

    std::span<const tRow> mRows;
};
