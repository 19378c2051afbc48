// A host set up as the README's "Setting up a host" says, through the links
// of an install into the test's own prefix: the samples as installed, their
// names moved into the test's directory (drive C: is a directory of the
// test's, the configuration's paths are rewritten below it), the passphrases
// typed at a terminal. The host stays quiet until something changes: the
// checks after the init, an update and a policy update find nothing.
#include "tests/support/runprogram.h"
#include "tests/support/terminal.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace kvtest;
namespace fs = std::filesystem;

namespace {

// A prompt the programs ask a passphrase with, and the line typed at it.
struct cTyped {
    std::string prompt;
    std::string line;
};

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string ShortHostName()
{
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    const std::string host = name;
    return host.substr(0, host.find('.'));
}

class cHost {
public:
    explicit cHost(const cTempDir& dir) : mRoot(dir.Join("root"))
    {
        mEnv = SandboxEnvironment(dir.Path());
        for (std::string& setting : mEnv)
            if (setting.starts_with("KORVANE_REGISTRY="))
                setting = "KORVANE_REGISTRY=" + Path("/var/lib/korvane/registry");
        mEnv.push_back("KORVANE_DRIVES=C=" + mRoot);
    }

    // A name of the host as the README writes it, inside the test's root.
    std::string Path(const std::string& name) const { return mRoot + name; }
    std::string Program(const std::string& name) const { return Path("/usr/local/bin/") + name; }
    const std::vector<std::string>& Env() const { return mEnv; }

    // Runs an installed program at a terminal, typing each line at its
    // prompt in turn; the exit code (-1 when a prompt never came, the
    // program then killed).
    int AtTerminal(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<cTyped>& typed) const
    {
        cTerminalChild child(Program(program), args, mEnv);
        EXPECT_TRUE(child.Started());
        for (const cTyped& t : typed) {
            if (!child.WaitFor(t.prompt)) {
                ADD_FAILURE() << program << " never asked " << t.prompt << ":\n" << child.Output();
                return -1;
            }
            child.TypeWhenReading(t.line + "\n");
        }
        const int code = ExitCode(child.Wait());
        if (code != 0)
            ADD_FAILURE() << program << " exited with " << code << ":\n" << child.Output();
        return code;
    }

    cProgramResult Run(const std::string& program, const std::vector<std::string>& args) const
    {
        return RunProgram(Program(program), {.args = args, .env = mEnv});
    }

    // The check's exit code, what it printed shown when it is not the one
    // expected.
    void ExpectCheck(int expected, const std::vector<std::string>& more = {}) const
    {
        std::vector<std::string> args = {"--check"};
        args.insert(args.end(), more.begin(), more.end());
        const cProgramResult r = Run("korvane", args);
        EXPECT_EQ(r.exitCode, expected) << r.Describe();
    }

    // The shell's answer to a command line of the README (its names moved
    // into the root), run as the README runs it.
    std::string Shell(const std::string& line) const
    {
        const cProgramResult r = RunProgram("/bin/sh", {.args = {"-c", line}, .env = mEnv});
        EXPECT_EQ(r.exitCode, 0) << r.Describe();
        return r.out;
    }

private:
    std::string mRoot;
    std::vector<std::string> mEnv;
};

TEST(HostSetUp, StaysQuietUntilSomethingChanges)
{
#ifdef KV_SANITIZED_BUILD
    GTEST_SKIP() << "every check hashes the installed programs four ways, which takes minutes at the sanitizer "
                    "build's size and speed: the release build runs this test";
#endif
    cTempDir dir;
    cHost host(dir);
    const cProgramResult install = RunProgram(
        KV_CMAKE_COMMAND,
        {.args = {"--install", KV_BUILD_DIR, "--prefix", host.Path("/usr/local")}, .timeoutSeconds = 120});
    ASSERT_EQ(install.exitCode, 0) << install.Describe();
    // What the sample policy watches of the host besides Korvane.
    for (const char* file : {"/usr/bin/tool", "/usr/sbin/daemon", "/usr/lib/libtool.so", "/etc/tool.conf"}) {
        fs::create_directories(fs::path(host.Path(file)).parent_path());
        std::ofstream(host.Path(file)) << file << "\n";
    }

    const std::string etc = host.Path("/etc/korvane"), var = host.Path("/var/lib/korvane");
    const std::string lib = host.Path("/usr/local/lib/korvane");
    host.Shell("install -d -m 0700 " + etc + " " + var + " " + var + "/report");
    for (const std::string& made : {etc, var, var + "/report"})
        EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;

    const std::string siteKey = etc + "/site.key", localKey = etc + "/" + ShortHostName() + "-local.key";
    ASSERT_EQ(host.AtTerminal("kvadmin", {"-m", "G", "-S", siteKey},
                              {{"Enter the site keyfile passphrase:", "site words"},
                               {"Verify the site keyfile passphrase:", "site words"}}),
              0);
    ASSERT_EQ(host.AtTerminal("kvadmin", {"-m", "G", "-L", localKey},
                              {{"Enter the local keyfile passphrase:", "local words"},
                               {"Verify the local keyfile passphrase:", "local words"}}),
              0);
    const cTyped site{"site passphrase:", "site words"}, local{"local passphrase:", "local words"};

    // The samples copied and edited: the configuration's names moved into
    // the root and its mail program one of the test's; the policy names the
    // programs' directory as drive C: sees it.
    const std::string sendmail = dir.Join("sendmail");
    std::string config = ReadFileBytes(lib + "/kv.cfg.txt");
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"/var/lib/korvane", var}, {"/etc/korvane", etc}, {"/usr/sbin/sendmail", sendmail}})
        config = Replaced(config, from, to);
    std::ofstream(var + "/kv.cfg.txt") << config;
    std::ofstream(var + "/kv.pol.txt") << Replaced(ReadFileBytes(lib + "/kv.pol.txt"), "\"C:" + host.Path("/"),
                                                   "\"C:/");
    ASSERT_EQ(host.AtTerminal("kvadmin", {"-m", "F", "-S", siteKey, var + "/kv.cfg.txt"}, {site}), 0);
    ASSERT_EQ(host.AtTerminal("kvadmin", {"-m", "P", var + "/kv.pol.txt"}, {site}), 0);

    ASSERT_EQ(host.AtTerminal("korvane", {"--init"}, {local}), 0);
    host.ExpectCheck(0);

    std::ofstream(host.Path("/usr/bin/tool"), std::ios::app) << "changed\n";
    host.ExpectCheck(4);
    // The last check's report, named as the README names it.
    std::string reportFile = host.Shell("ls -t " + var + "/report/*.kvr | head -n 1");
    ASSERT_TRUE(reportFile.starts_with(var + "/report/") && reportFile.ends_with(".kvr\n")) << reportFile;
    reportFile.pop_back();
    const cProgramResult print = host.Run("kvprint", {"-m", "r", "-r", reportFile, "-t", "4"});
    EXPECT_EQ(print.exitCode, 0) << print.Describe();
    EXPECT_NE(print.out.find("Modified object name:  C:\\usr\\bin\\tool\n"), std::string::npos) << print.Describe();
    ASSERT_EQ(host.AtTerminal("korvane", {"--update", "-a", "-r", reportFile}, {local}), 0);
    host.ExpectCheck(0);

    // A rule added to the policy text.
    fs::create_directories(host.Path("/opt"));
    std::ofstream(host.Path("/opt/tool")) << "tool\n";
    std::ofstream(var + "/kv.pol.txt", std::ios::app)
        << "\n(rulename = \"Tools\", severity = 100)\n{\n  C:\\opt -> $(ReadOnly);\n}\n";
    ASSERT_EQ(host.AtTerminal("korvane", {"--update-policy", var + "/kv.pol.txt"}, {local, site}), 0);
    host.ExpectCheck(0);

    // Without -r the report is the name REPORTFILE gives at the start of the
    // run, which no check wrote (the reports are cleared: a check of this
    // very second would have): the error says which file and names -r.
    for (const fs::directory_entry& report : fs::directory_iterator(var + "/report"))
        fs::remove(report.path());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"kvprint", "-m", "r"}, std::vector<std::string>{"korvane", "--update", "-a"}}) {
        const cProgramResult r = host.Run(args[0], {args.begin() + 1, args.end()});
        EXPECT_NE(r.exitCode, 0) << r.Describe();
        const std::vector<std::string> said = {"### Error: File could not be opened.\n### Filename:",
                                               var + "/report/" + ShortHostName() + "-",
                                               "\n### Use -r to name another report file.\n### Exiting...\n"};
        for (const std::string& text : said)
            EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.Describe();
    }

    // The nightly check of cron and of the timer, with a local mail system
    // and without one.
    const std::string cronLine = host.Program("korvane") + " --check -M -s >/dev/null; [ $? -lt 8 ] || "
                                                           "echo \"korvane --check failed on $(hostname)\"";
    std::ofstream(sendmail) << "#!/bin/sh\ncat >> " << dir.Join("mail.out") << "\n";
    fs::permissions(sendmail, fs::perms::owner_all);
    host.ExpectCheck(0, {"-M", "-s"});
    EXPECT_EQ(host.Shell(cronLine), "");
    EXPECT_NE(ReadFileBytes(dir.Join("mail.out")).find("To: root@localhost"), std::string::npos);
    fs::remove(sendmail);
    host.ExpectCheck(8, {"-M", "-s"});
    EXPECT_EQ(host.Shell(cronLine).rfind("korvane --check failed on ", 0), 0u);

    // An intruder's changes to Korvane's programs and keys show; the signed
    // policy changed without the site key stops the check.
    std::ofstream(lib + "/kvdigest", std::ios::app) << "x";
    fs::permissions(siteKey, fs::perms::others_read, fs::perm_options::add);
    const cProgramResult intruded = host.Run("korvane", {"--check"});
    EXPECT_EQ(intruded.exitCode, 4) << intruded.Describe();
    for (const char* changed : {"Modified:\n\"C:\\\\usr\\\\local\\\\lib\\\\korvane\\\\kvdigest\"\n",
                                "\"C:\\\\etc\\\\korvane\\\\site.key\"\n"})
        EXPECT_NE(intruded.out.find(changed), std::string::npos) << changed << "\n" << intruded.out;
    std::ofstream(var + "/policy.kvp", std::ios::app) << "x";
    host.ExpectCheck(8);
}

} // namespace
