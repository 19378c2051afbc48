#include "platform/winmain.h"
#include "platform/nativetext.h"
#include "platform/nodestructor.h"
#include "platform/win32process.h"

#include <clocale>
#include <cstring>
#include <string.h>
#include <vector>

namespace {

// The process's arguments: the original bytes and their wide copies.
struct cProgramArguments {
    int count = 0;
    char** narrow = nullptr;
    std::vector<TSTRING> wide;
    std::vector<TCHAR*> vector; // wide[i].data(), then null
};

cProgramArguments& Arguments()
{
    static tNoDestructor<cProgramArguments> arguments;
    return *arguments;
}

} // namespace

int RunWideMain(int argc, char* argv[], tWideMain wideMain)
{
    if (!std::setlocale(LC_CTYPE, ""))
        std::setlocale(LC_CTYPE, "C");

    cProgramArguments& args = Arguments();
    args.count = argc;
    args.narrow = argv;
    args.wide.clear();
    args.wide.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i)
        args.wide.push_back(NativeToWide(argv[i] ? std::string_view(argv[i]) : std::string_view()));
    args.vector.clear();
    for (TSTRING& text : args.wide)
        args.vector.push_back(text.data());
    args.vector.push_back(nullptr);
    return wideMain(argc, args.vector.data());
}

int WipeProgramArgument(TSTRINGVIEW value)
{
    // The secret is in memory: none of it may reach a core file.
    ProtectProcessMemory();
    cProgramArguments& args = Arguments();
    // The value may be one of the arguments themselves: compare with a copy,
    // itself wiped afterwards.
    TSTRING secret(value);
    int wiped = 0;
    for (int i = 1; i < args.count && i < static_cast<int>(args.wide.size()); ++i) {
        TSTRING& text = args.wide[i];
        if (TSTRINGVIEW(text.c_str()) != secret)
            continue;
        explicit_bzero(text.data(), text.size() * sizeof(TCHAR));
        if (char* bytes = args.narrow[i])
            explicit_bzero(bytes, std::strlen(bytes));
        ++wiped;
    }
    explicit_bzero(secret.data(), secret.size() * sizeof(TCHAR));
    return wiped;
}
