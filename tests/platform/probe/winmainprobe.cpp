// Shows what the layer's entry hands a wide main, for the entry's tests:
//     arg N: the argument's 16-bit units in hexadecimal
// then, when the arguments hold "-P VALUE", wipes VALUE and shows
//     wiped COUNT
//     cmdline: /proc/self/cmdline, each zero byte shown as '|'
//     arg N: every argument again
#include "platform/winmain.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

void PrintArguments(int argc, TCHAR* argv[])
{
    for (int i = 1; i < argc; ++i) {
        std::printf("arg %d:", i);
        for (const TCHAR* p = argv[i]; *p; ++p)
            std::printf(" %04x", static_cast<unsigned>(*p));
        std::printf("\n");
    }
}

int ProbeMain(int argc, TCHAR* argv[])
{
    if (argv[argc] != nullptr)
        std::printf("argument vector not terminated\n");
    PrintArguments(argc, argv);
    for (int i = 1; i + 1 < argc; ++i) {
        if (TSTRINGVIEW(argv[i]) != u"-P")
            continue;
        std::printf("wiped %d\n", WipeProgramArgument(argv[i + 1]));
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string cmdline{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (char& c : cmdline)
            if (c == '\0')
                c = '|';
        std::printf("cmdline: %s\n", cmdline.c_str());
        PrintArguments(argc, argv);
        break;
    }
    return 7;
}

} // namespace

int main(int argc, char* argv[]) { return RunWideMain(argc, argv, ProbeMain); }
