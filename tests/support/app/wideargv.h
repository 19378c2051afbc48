// A wide argument vector as a program's wide main receives it: argv[0] the
// program's name, the arguments converted in the program's locale, and a
// null after the last.
#pragma once

#include "core/ntmbs.h"
#include "platform/tchar.h"

#include <string>
#include <vector>

namespace kvtest {

class cWideArgv {
public:
    cWideArgv(const std::string& program, const std::vector<std::string>& args)
    {
        mWords.push_back(NarrowToWide(program));
        for (const std::string& arg : args)
            mWords.push_back(NarrowToWide(arg));
        for (TSTRING& word : mWords)
            mArgv.push_back(word.data());
        mArgv.push_back(nullptr);
    }
    cWideArgv(const cWideArgv&) = delete;
    cWideArgv& operator=(const cWideArgv&) = delete;

    int Argc() const { return static_cast<int>(mWords.size()); }
    TCHAR** Argv() { return mArgv.data(); }

private:
    std::vector<TSTRING> mWords;
    std::vector<TCHAR*> mArgv;
};

} // namespace kvtest
