/*
 * Starts real child processes through CreateProcessW, WinExec and the command pipes, and checks
 * what they receive, print and return. Most CreateProcess tests go through Start, which sends the
 * child's output to a file, waits for the end and hands back a cRun; RunChild adds the quoted path
 * of the child program in front of the arguments. The first word after that path tells the child
 * what to do, such as args, exit or env. The drive map, the environment, the locale and the signal
 * settings belong to the whole test process, so a test that changes them puts them back.
 */
#include "platform/drivemap.h"
#include "platform/handles.h"
#include "platform/nativetext.h"
#include "platform/win32file.h"
#include "platform/win32process.h"
#include "tests/support/testsupport.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#ifndef KV_CHILD_PROGRAM
#error "KV_CHILD_PROGRAM names the tests' child program"
#endif

using namespace std::string_literals;

namespace {

using kvtest::cScopedEnv;
using kvtest::cTempDir;

std::string Show(TSTRINGVIEW text) { return WideToNativeLossy(text); }

const std::string kChild = KV_CHILD_PROGRAM;
// Has to stay below kChild: objects at namespace scope in one file are initialised in the order of
// their definition, and this one reads the other.
const TSTRING kChildName = NativeToWide(kChild);

// Cuts at the last slash, so "/b/t/kvchild" gives "/b/t"; the tests put this on PATH or behind a
// drive letter.
std::string ChildDirectory() { return kChild.substr(0, kChild.rfind('/')); }

// A process started with its standard output in a file; what it printed
// and its exit code.
struct cRun {
    BOOL started = FALSE;
    // The last error right after CreateProcessW; it has a meaning only when started is FALSE.
    DWORD error = 0;
    DWORD exitCode = 0;
    std::string output;
};

// Runs one program to its end. The command line is taken by value because CreateProcessW wants a
// buffer it may write to, and an empty one is passed as null. The output file has the same name on
// every run and CREATE_ALWAYS empties it, so output holds the text of this run alone.
cRun Start(const cTempDir& dir, LPCWSTR program, TSTRING commandLine, LPVOID environment = nullptr,
         DWORD flags = 0, LPCWSTR directory = nullptr)
{
    cRun run;
    TSTRING outName = NativeToWide(dir.Join("stdout"));
    HANDLE out = CreateFileW(outName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = out; // any open file will do: the child does not read it
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi{};
    run.started = CreateProcessW(program, commandLine.empty() ? nullptr : commandLine.data(), nullptr, nullptr,
                                 FALSE, flags, environment, directory, &si, &pi);
    // Read before the waits and closes below, which may set the last error themselves.
    run.error = GetLastError();
    if (run.started) {
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
        EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &run.exitCode));
        EXPECT_TRUE(CloseHandle(pi.hThread));
        EXPECT_TRUE(CloseHandle(pi.hProcess));
    }
    // Closed whether or not the child started; ReportsWhyAProgramCannotStart compares handle
    // counts around failed starts and would see one left open.
    CloseHandle(out);
    run.output = kvtest::ReadFileBytes(dir.Join("stdout"));
    return run;
}

cRun RunChild(const cTempDir& dir, const TSTRING& arguments)
{
    // The quotes keep a child path with blanks in one word, while the arguments are appended as
    // they are, so a test decides about its own quoting.
    return Start(dir, nullptr, u"\"" + kChildName + u"\" " + arguments);
}

// After the program name, backslashes count only in front of a quote: an even run gives half as
// many and the quote groups, an odd run gives half and a literal quote. Three backslashes and a
// quote thus become one backslash and a quote, while two backslashes before a letter stay two.
TEST(SplitCommandLine, FollowsTheRuntimeRules)
{
    const struct {
        TSTRING line;
        std::vector<TSTRING> words;
    } cases[] = {
        {u"", {}},
        {u"   ", {}},
        {u"prog", {u"prog"}},
        {u"  prog  a\tb  ", {u"prog", u"a", u"b"}},
        {u"\"C:\\Program Files\\ed.exe\" f", {u"C:\\Program Files\\ed.exe", u"f"}},
        {u"C:\\dir\\\"x y\"\\p a", {u"C:\\dir\\x y\\p", u"a"}}, // the program: quotes group, no escapes
        {u"p \"a b\" c", {u"p", u"a b", u"c"}},
        {u"p a\\\"b", {u"p", u"a\"b"}},
        {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},
        {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},
        {u"p a\\\\b", {u"p", u"a\\\\b"}},
        {u"p \"a\"\"b\" c", {u"p", u"a\"b", u"c"}},
        {u"p \"\"", {u"p", u""}},
        {u"p \"unclosed arg", {u"p", u"unclosed arg"}},
        {u"p \"C:\\dir\\\\\"", {u"p", u"C:\\dir\\"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.words) << Show(c.line);
}

TEST(SplitCommandLine, QuotedArgumentsComeBackUnchanged)
{
    for (TSTRING arg : {u"plain", u"", u"two words", u"quote\"inside", u"trailing\\", u"dir\\ with\\\\", u"\\\"",
                        u"tab\there"}) {
        std::vector<TSTRING> words = SplitCommandLine(u"p " + QuoteCommandLineArgument(arg));
        ASSERT_EQ(words.size(), 2u);
        EXPECT_EQ(words[1], arg);
    }
}

TEST(CreateProcess, HandsTheSplitArgumentsToTheChildWithDriveNamesTranslated)
{
    cTempDir dir;
    std::string drive = dir.Path();
    // D stands for the temporary directory, so D:\sub\file becomes its /sub/file, and d:/x/../y
    // its /y with the letter's case ignored and the ".." folded. Q has no mapping, and that
    // argument passes through as written, as does x:y.
    SetDriveMap(("C=/;D=" + drive).c_str());
    cRun run = RunChild(dir, u"args plain \"two words\" a\\\"b D:\\sub\\file d:/x/../y Q:\\unmapped x:y");
    // Dropped before the ASSERT, which leaves the test on failure and would otherwise hand this
    // map to the tests that follow.
    SetDriveMap(nullptr);
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.output, "plain\ntwo words\na\"b\n" + drive + "/sub/file\n" + drive + "/y\nQ:\\unmapped\nx:y\n");
}

TEST(CreateProcess, TheProgramNameIsTranslatedAndSearchedOnPath)
{
    cTempDir dir;
    {
        SetDriveMap(("C=/;E=" + ChildDirectory()).c_str());
        cRun run = Start(dir, nullptr, u"E:\\kvchild args one");
        SetDriveMap(nullptr);
        ASSERT_TRUE(run.started) << run.error;
        EXPECT_EQ(run.output, "one\n");
    }
    {
        cScopedEnv path("PATH", ("/nonexistent:" + ChildDirectory()).c_str());
        // With a program given, the first word of the command line is only the child's argv[0] and
        // is not looked up. The missing directory at the front of PATH makes the search go on to
        // the second entry.
        cRun run = Start(dir, u"kvchild", u"ignored-argv0 args two");
        ASSERT_TRUE(run.started) << run.error;
        EXPECT_EQ(run.output, "two\n");
        cRun bare = Start(dir, nullptr, u"kvchild args three");
        ASSERT_TRUE(bare.started) << bare.error;
        EXPECT_EQ(bare.output, "three\n");
    }
}

TEST(CreateProcess, ReportsWhyAProgramCannotStart)
{
    cTempDir dir;
    std::string text = dir.WriteFile("text", "no program\n");
    // Made executable below, so that the start fails on the contents and not on the mode; "text"
    // has no such mode and gives the access error instead.
    std::string garbage = dir.WriteFile("garbage", std::string("\x01\x02\x03\x04junk", 8));
    ::chmod(garbage.c_str(), 0755);
    // A missing last component is "file not found", but a path that runs through a regular file,
    // as text + "/below" does, is "path not found", as is a drive without a mapping.
    const struct {
        TSTRING commandLine;
        DWORD error;
    } cases[] = {
        {u"kvchild-that-is-nowhere", ERROR_FILE_NOT_FOUND},
        {NativeToWide(dir.Join("missing")), ERROR_FILE_NOT_FOUND},
        {NativeToWide(text + "/below"), ERROR_PATH_NOT_FOUND},
        {NativeToWide(text), ERROR_ACCESS_DENIED},
        {NativeToWide(garbage), ERROR_BAD_EXE_FORMAT},
        {u"Q:\\unmapped\\prog", ERROR_PATH_NOT_FOUND},
        {u"   ", ERROR_INVALID_PARAMETER},
    };
    size_t handles = OpenHandleCount();
    for (const auto& c : cases) {
        cRun run = Start(dir, nullptr, c.commandLine);
        EXPECT_FALSE(run.started) << Show(c.commandLine);
        EXPECT_EQ(run.error, c.error) << Show(c.commandLine);
    }
    EXPECT_EQ(OpenHandleCount(), handles);
}

TEST(CreateProcess, ExitCodesAndSignals)
{
    cTempDir dir;
    EXPECT_EQ(RunChild(dir, u"exit 0").exitCode, 0u);
    EXPECT_EQ(RunChild(dir, u"exit 7").exitCode, 7u);
    EXPECT_EQ(RunChild(dir, u"exit 255").exitCode, 255u);
    // A child ended by a signal reports 128 plus its number, as a shell does: 137 for signal 9 and
    // 143 for signal 15.
    EXPECT_EQ(RunChild(dir, u"signal 9").exitCode, 128u + SIGKILL);
    EXPECT_EQ(RunChild(dir, u"signal 15").exitCode, 128u + SIGTERM);
}

TEST(CreateProcess, TheChildStartsWithDefaultSignalsAndNoMaskWhateverTheCaller)
{
    cTempDir dir;
    // Ignored signals and the signal mask survive an exec, so without a reset in the child's start
    // it would inherit both of these from the test process.
    struct sigaction oldPipe, oldTerm, ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &oldPipe);
    sigaction(SIGTERM, &ignore, &oldTerm);
    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigaddset(&block, SIGINT);
    pthread_sigmask(SIG_BLOCK, &block, &oldMask);

    cRun run = RunChild(dir, u"signals");

    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    EXPECT_EQ(run.output, "SIGPIPE default\nSIGINT default\nSIGQUIT default\nSIGTERM default\nmask empty\n");
}

// The type a signal handler may write; the handler runs in this process when the test raises
// SIGINT.
volatile sig_atomic_t gInterrupts = 0;
void CountInterrupt(int) { gInterrupts = gInterrupts + 1; }

TEST(CreateProcess, TheCallerIgnoresInterruptsUntilTheChildIsWaitedFor)
{
    struct sigaction count, old;
    std::memset(&count, 0, sizeof count);
    count.sa_handler = CountInterrupt;
    sigaction(SIGINT, &count, &old);
    gInterrupts = 0;

    TSTRING line = u"\"" + kChildName + u"\" sleep 200";
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    // From the start of the child until the wait, the caller ignores SIGINT and SIGQUIT, so a key
    // press meant for the child does not end the parent. The counting handler therefore sees
    // nothing of the first raise.
    struct sigaction during;
    sigaction(SIGQUIT, nullptr, &during);
    EXPECT_EQ(during.sa_handler, SIG_IGN);
    std::raise(SIGINT); // ignored: the test goes on
    EXPECT_EQ(gInterrupts, 0);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    // The wait has put the earlier handlers back, so this second raise reaches CountInterrupt and
    // the count goes to 1.
    std::raise(SIGINT);
    EXPECT_EQ(gInterrupts, 1);
    sigaction(SIGQUIT, nullptr, &during);
    EXPECT_EQ(during.sa_handler, SIG_DFL);
    sigaction(SIGINT, &old, nullptr);
}

TEST(WaitForSingleObject, TimesOutWhileTheChildRuns)
{
    TSTRING line = u"\"" + kChildName + u"\" sleep 400";
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    // The thread handle can be waited on like the process handle: it times out while the child
    // runs, and a zero wait succeeds once the process has ended. For the exit code, though, only
    // the process handle will do.
    EXPECT_EQ(WaitForSingleObject(pi.hThread, 20), WAIT_TIMEOUT);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(GetExitCodeProcess(pi.hThread, &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(CreateProcess, DirectoryAndEnvironmentOfTheChild)
{
    cTempDir dir;
    cTempDir work;
    SetDriveMap(("C=/;W=" + work.Path()).c_str());
    cRun pwd = Start(dir, nullptr, u"\"" + kChildName + u"\" pwd", nullptr, 0, u"W:\\");
    SetDriveMap(nullptr);
    ASSERT_TRUE(pwd.started) << pwd.error;
    EXPECT_EQ(pwd.output, work.Path() + "\n");

    // Each entry ends in a NUL and one more NUL ends the block. The s suffix is needed: without
    // it, adding u'\0' to a literal would be pointer arithmetic and add nothing.
    std::u16string block = u"KV_ONE=first"s + u'\0' + u"KV_TWO=\u00e9" + u'\0' + u'\0';
    // The child gets its environment as bytes, so the locale decides the encoding; in UTF-8 the
    // letter U+00E9 becomes C3 A9.
    kvtest::cScopedLocale utf8("C.UTF-8");
    cRun env = Start(dir, nullptr, u"\"" + kChildName + u"\" env KV_TWO", block.data(), CREATE_UNICODE_ENVIRONMENT);
    ASSERT_TRUE(env.started) << env.error;
    EXPECT_EQ(env.output, "\xc3\xa9\n");
    std::string narrow = std::string("KV_ONE=narrow") + '\0' + '\0';
    cRun envNarrow = Start(dir, nullptr, u"\"" + kChildName + u"\" env KV_ONE", narrow.data());
    EXPECT_EQ(envNarrow.output, "narrow\n");
    // The block replaces the caller's environment and is not added to it, so HOME is gone.
    cRun envGone = Start(dir, nullptr, u"\"" + kChildName + u"\" env HOME", narrow.data());
    EXPECT_EQ(envGone.output, "(unset)\n");
}

bool AppearsSoon(const std::string& path)
{
    // Tries 500 times with 10 ms between, about 5 seconds in all, since WinExec leaves no handle
    // to wait on.
    for (int i = 0; i < 500; ++i) {
        if (::access(path.c_str(), F_OK) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(WinExec, StartsWithoutWaitingAndAnswersAsTheSystemDoes)
{
    cTempDir dir;
    std::string marker = dir.Join("started here");
    std::string line = "\"" + kChild + "\" touch \"" + marker + "\"";
    // WinExec answers above 31 for success; smaller numbers are error codes, as in the table
    // below.
    EXPECT_EQ(WinExec(line.c_str(), SW_SHOW), 33u);
    EXPECT_TRUE(AppearsSoon(marker));

    std::string text = dir.WriteFile("text", "no program\n");
    // A file that is no program gives 11 here, where CreateProcessW answers ERROR_ACCESS_DENIED
    // for the same kind of file.
    const struct {
        std::string line;
        UINT answer;
    } failures[] = {
        {dir.Join("missing"), 2},
        {"kvchild-that-is-nowhere", 2},
        {text + "/below", 3},
        {"Q:\\unmapped\\setup.exe", 3},
        {text, 11},
    };
    for (const auto& f : failures) {
        EXPECT_EQ(WinExec(f.line.c_str(), SW_SHOW), f.answer) << f.line;
        EXPECT_EQ(GetLastError(), f.answer);
    }
}

TEST(CommandPipe, TheShellRunsTheCommandOnTheWrittenText)
{
    cTempDir dir;
    std::string out = dir.Join("mail");
    TSTRING command = NativeToWide("'" + kChild + "' copy '" + out + "' 0");
    FILE* pipe = _wpopen(command.c_str(), u"w");
    ASSERT_NE(pipe, nullptr);
    // The percent signs and CR LF line ends show that the text is neither used as a format nor
    // converted on its way.
    const std::string message = "Subject: 100%s sure\r\n\r\n%d %n body\r\n";
    EXPECT_EQ(std::fwrite(message.data(), 1, message.size(), pipe), message.size());
    EXPECT_EQ(_pclose(pipe), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(out), message);

    TSTRING failing = NativeToWide("cat >/dev/null; exit 3");
    pipe = _wpopen(failing.c_str(), u"w");
    ASSERT_NE(pipe, nullptr);
    std::fputs("text\n", pipe);
    EXPECT_EQ(_pclose(pipe), 3);

    // $$ is the shell's own process number, so the shell itself dies by the signal and the close
    // reports 128 + 9 = 137.
    pipe = _wpopen(u"kill -9 $$", u"w");
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(_pclose(pipe), 128 + SIGKILL);
}

TEST(CommandPipe, AReaderThatLeftMakesTheCloseFailWithoutEndingTheProgram)
{
    FILE* pipe = _wpopen(u"exit 0", u"w");
    ASSERT_NE(pipe, nullptr);
    // Larger than a Linux pipe holds by default (64 KiB), so the write cannot simply finish
    // unread. The reader is gone, and an unhandled SIGPIPE would end the tests here.
    std::string block(256 * 1024, 'x');
    bool writeFailed = std::fwrite(block.data(), 1, block.size(), pipe) != block.size();
    int status = _pclose(pipe);
    // The error may show in fwrite or only when the close flushes what stdio still holds, so
    // either one counts.
    EXPECT_TRUE(writeFailed || status == -1) << status;
}

TEST(CommandPipe, OnlyWriteModeIsOffered)
{
    errno = 0;
    EXPECT_EQ(_wpopen(u"true", u"r"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(_pclose(stdout), -1);
}

TEST(ProgramPipe, ArgumentsReachTheProgramWithoutAShell)
{
    cTempDir dir;
    // A shell would expand or split this name at $HOME, the semicolon and the backquotes; the file
    // turns up under exactly this name only if none is involved.
    std::string out = dir.Join("odd $HOME; name `x`");
    cScopedEnv path("PATH", ChildDirectory().c_str());
    FILE* pipe = OpenProgramPipe({"kvchild", "copy", out, "4"});
    ASSERT_NE(pipe, nullptr);
    std::fputs("To: root\n\nbody\n", pipe);
    EXPECT_EQ(_pclose(pipe), 4);
    EXPECT_EQ(kvtest::ReadFileBytes(out), "To: root\n\nbody\n");

    errno = 0;
    // A program that is not found fails the open itself, with errno set, and not later as an exit
    // status from _pclose.
    EXPECT_EQ(OpenProgramPipe({"kvchild-that-is-nowhere"}), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

} // namespace
