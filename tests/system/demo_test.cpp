// The README's first command, scripts/demo, run as a user runs it: over the
// built programs, in a directory of its own, with no questions asked. Under
// strace (when the machine lets it trace) every change the run and all it
// started made to files, directories and local sockets is checked to lie
// inside that directory.
#include "tests/support/runprogram.h"
#include "tests/support/testsupport.h"
#include "tests/system/syscalltrace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace kvtest;

namespace {

// What the run may change outside its directory: nothing but the sink of
// discarded output.
bool MayChangeOutside(const std::string& path) { return path == "/dev/null"; }

TEST(Demo, RunsTheMainJobInItsOwnDirectory)
{
    cTempDir dir;
    const std::string work = dir.Join("demo");
    const std::vector<std::string> command = {"/bin/bash", KV_DEMO_SCRIPT, "--no-build", "--build-dir", KV_BUILD_DIR,
                                              work};
    const bool traced = CanTrace();
    const std::string log = dir.Join("trace.log");
    cProgramOptions options{.workingDirectory = dir.Path(), .timeoutSeconds = 300};
    std::string program = command[0];
    if (traced) {
        program = TraceProgram();
        options.args = TraceArguments(log, command);
        // The leak checker of a sanitizer build cannot work under a tracer.
        const char* asan = std::getenv("ASAN_OPTIONS");
        options.env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
    } else {
        options.args.assign(command.begin() + 1, command.end());
    }
    const cProgramResult r = RunProgram(program, options);
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.err, "") << r.Describe();

    // The check found every change the run made, and said so by its exit code.
    EXPECT_NE(r.out.find("korvane --check exited with 7"), std::string::npos) << r.out;
    for (const char* line : {
             "Added:\t\"D:\\\\Example\\\\new.txt\"\n",
             "Removed:\t\"D:\\\\Example\\\\old.log\"\n",
             "Modified:\t\"D:\\\\Example\\\\readme.txt\"\n",
             "Modified:\t\"D:\\\\Example\\\\settings.ini\"\n",
             "Modified:\t\"HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Example\"|\"Version\"\n",
         })
        EXPECT_NE(r.out.find(line), std::string::npos) << "missing: " << line << "\n" << r.out;
    if (r.out.find("no streams in this run") == std::string::npos) {
        EXPECT_NE(r.out.find("Modified:\t\"D:\\\\Example\\\\notes.txt\"\n"), std::string::npos) << r.out;
    }
    // kvdigest printed the changed file's four hashes.
    for (const char* name : {"CRC32", "MD5", "SHA", "HAVAL"})
        EXPECT_NE(r.out.find(std::string("\n") + name + " "), std::string::npos) << name << "\n" << r.out;

    if (!traced) {
        GTEST_SKIP() << "strace cannot trace here: what the run changed outside its directory is not checked";
    }
    const std::vector<cTracedChange> changes = ReadTracedChanges(log, dir.Path());
    EXPECT_FALSE(changes.empty()) << "the trace shows no changes at all: " << log;
    for (const cTracedChange& change : changes)
        if (!IsWithin(change.path, work) && !MayChangeOutside(change.path))
            ADD_FAILURE() << change.call << " changed " << change.path << " outside " << work << ":\n  "
                          << change.line;
}

} // namespace
