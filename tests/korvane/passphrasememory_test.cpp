// A run that holds a passphrase leaves no core file when a signal ends it,
// whether the passphrase came on the command line or was typed at the
// prompt: real processes with core files allowed, killed by SIGSEGV during
// the pause before the key is unsealed.
#include "tests/korvane/korvanetest.h"
#include "tests/support/terminal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kvtest;

namespace {

// The child's side: core files of any size, in the directory; then the
// program.
[[noreturn]] void ExecWithCores(const std::string& program, const std::vector<std::string>& args,
                                const std::vector<std::string>& env, const std::string& dir)
{
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &unlimited);
    if (chdir(dir.c_str()) != 0)
        _exit(97);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> entries = ProgramEnvironment(env);
    std::vector<char*> envp;
    for (const std::string& e : entries)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
}

// Runs the program so, ends it with SIGSEGV after the pause and answers the
// wait status.
int SegvAfterPause(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, const std::string& dir,
                   std::chrono::milliseconds pause = std::chrono::milliseconds(1000))
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        ExecWithCores(program, args, env, dir);
    }
    std::this_thread::sleep_for(pause);
    kill(pid, SIGSEGV);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

bool HoldsCoreFile(const std::string& dir)
{
    bool found = false;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            found = found || std::string(e->d_name).rfind("core", 0) == 0;
        closedir(d);
    }
    return found;
}

// Whether this machine writes a core file for a process killed so; a
// program that holds no secret shows it.
bool CoresAreWritten(const cTempDir& dir)
{
    const int status = SegvAfterPause("/bin/sleep", {"5"}, {}, dir.Path(), std::chrono::milliseconds(200));
    const bool written = WIFSIGNALED(status) && WCOREDUMP(status);
    if (DIR* d = opendir(dir.Path().c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name).rfind("core", 0) == 0)
                std::remove(dir.Join(e->d_name).c_str());
        closedir(d);
    }
    return written;
}

void ExpectNoCore(int status, const cTempDir& dir)
{
    ASSERT_TRUE(WIFSIGNALED(status)) << "the program ended before the signal, status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_FALSE(WCOREDUMP(status));
    EXPECT_FALSE(HoldsCoreFile(dir.Path()));
}

} // namespace

TEST(PassphraseMemory, ARunGivenAPassphraseWritesNoCore)
{
    cTempDir cores;
    if (!CoresAreWritten(cores))
        GTEST_SKIP() << "this machine writes no core file for a killed process (see /proc/sys/kernel/core_pattern)";
    cSite site;
    cTempDir tree;
    MakeTree(tree);
    site.WritePolicy("@@section NTFS\nC:" + tree.Path() + " -> $(IgnoreNone) (rulename = tree);\n");
    const std::string plain = site.Join("plain.txt");
    std::ofstream(plain) << "@@section NTFS\nC:" << tree.Path() << " -> $(IgnoreNone) (rulename = tree);\n";
    const std::vector<std::string> env = SandboxEnvironment(site.Dir());

    const struct {
        const char* what;
        std::string program;
        std::vector<std::string> args;
    } cases[] = {
        {"korvane -P", KV_PROGRAM_KORVANE, {"--init", "-c", site.Config(), "-P", kLocalPassphrase}},
        {"kvadmin -Q", KV_PROGRAM_KVADMIN, {"--create-polfile", "-c", site.Config(), "-Q", kSitePassphrase, plain}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectNoCore(SegvAfterPause(c.program, c.args, env, cores.Path()), cores);
    }

    // Typed at the prompt: killed while it waits to unseal the key.
    cTerminalChild child([&]() -> int {
        ExecWithCores(KV_PROGRAM_KORVANE, {"--init", "-c", site.Config()}, env, cores.Path());
    });
    ASSERT_TRUE(child.Started());
    child.TypeWhenReading(kLocalPassphrase);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(child.Pid(), SIGSEGV);
    ExpectNoCore(child.Wait(), cores);
}
