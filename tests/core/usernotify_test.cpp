/*
 * Checks which messages a notifier lets through, how it formats them and on which stream they
 * appear. The notifier compares a message's level with its verbosity first, and what passes goes
 * to the virtual Output with its text already formatted. Captured streams show the result of the
 * standard-stream notifier, while a recording subclass shows what reaches Output. The last test
 * uses a child process with real descriptors, because order on a shared file cannot be seen
 * through separate captures.
 */
#include "core/usernotify.h"
#include "platform/textout.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Captures both standard streams for the life of the object.
class cCapture {
public:
    cCapture()
    {
        CaptureText(eStream::Out, &out);
        CaptureText(eStream::Err, &err);
    }
    // Passing null ends the capture before the strings go away, so later output is not written to
    // dead objects.
    ~cCapture()
    {
        CaptureText(eStream::Out, nullptr);
        CaptureText(eStream::Err, nullptr);
    }
    std::string out, err;
};

// Records what reaches the virtual operation.
class cRecorder : public iUserNotify {
public:
    using iUserNotify::iUserNotify;
    void Output(int level, const TSTRING& text) override { seen.emplace_back(level, text); }
    std::vector<std::pair<int, TSTRING>> seen;
};

} // namespace

TEST(UserNotify, LevelsAndStreams)
{
    // A message passes when its level is not above the verbosity. Levels up to 1 then go to
    // standard output and higher ones to standard error: verbosity 2 sends level 1 to out and
    // level 2 to err.
    struct {
        int verbosity;
        int level;
        const char* out;
        const char* err;
    } const cases[] = {
        {0, 0, "x", ""}, {0, 1, "", ""}, {0, 2, "", ""}, {0, -1, "x", ""},
        {1, 1, "x", ""}, {1, 2, "", ""}, {2, 1, "x", ""}, {2, 2, "", "x"},
        {3, 3, "", "x"}, {-1, 0, "", ""},
    };
    for (const auto& c : cases) {
        cUserNotifyStdout notifier(c.verbosity);
        cCapture capture;
        notifier.Notify(c.level, u"x");
        EXPECT_EQ(capture.out, c.out) << "verbosity " << c.verbosity << " level " << c.level;
        EXPECT_EQ(capture.err, c.err) << "verbosity " << c.verbosity << " level " << c.level;
    }
}

TEST(UserNotify, FormatsLiteralAndRuntimeFormats)
{
    cUserNotifyStdout notifier(0);
    cCapture capture;
    notifier.NotifyNormal(u"Processing: %s\n", TSTRING(u"C:\\dir"));
    notifier.SetVerbosity(2);
    notifier.NotifyNormal(u"Processing: %s\n", TSTRING(u"C:\\dir"));
    // A format held in a variable goes through RuntimeFormat, unlike the literals around it.
    const TSTRING tableText = u"%d objects skipped in %s\n";
    notifier.NotifyVerbose(RuntimeFormat(tableText), 3, u"HKLM");
    notifier.Notify(1, u"100%% done\n");
    EXPECT_EQ(capture.out, "Processing: C:\\dir\n100% done\n");
    EXPECT_EQ(capture.err, "3 objects skipped in HKLM\n");
}

TEST(UserNotify, SuppressedMessagesAreNotPassedOn)
{
    cRecorder recorder(1);
    recorder.NotifyNormal(u"n%d", 1);
    recorder.NotifyVerbose(u"v%d", 2);
    recorder.SetVerbosity(2);
    recorder.NotifyVerbose(u"v%d", 3);
    EXPECT_EQ(recorder.seen, (std::vector<std::pair<int, TSTRING>>{{1, u"n1"}, {2, u"v3"}}));

    // The process-wide notifier: a dropping one until one is installed.
    ASSERT_NE(iUserNotify::GetInstance(), nullptr);
    iUserNotify::GetInstance()->Notify(0, u"dropped");
    iUserNotify::SetInstance(&recorder);
    iUserNotify::GetInstance()->Notify(0, u"kept");
    // Uninstalled before the recorder leaves scope, since the process-wide pointer refers to this
    // local object.
    iUserNotify::SetInstance(nullptr);
    iUserNotify::GetInstance()->Notify(0, u"dropped");
    ASSERT_EQ(recorder.seen.size(), 3u);
    EXPECT_EQ(recorder.seen.back().second, u"kept");
}

TEST(UserNotify, StreamsKeepCallOrderOnOneFile)
{
    // Standard output and standard error on one file, as on a console that
    // shows both: each message must reach the file before the next is written.
    kvtest::cTempDir dir;
    const std::string path = dir.Join("console");
    // Text still buffered at the fork would be copied into the child and could end up in its file.
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0)
            _exit(2);
        // With full buffering on both streams, a message stays in memory until it is flushed, so a
        // missing flush shows up as lost or reordered text.
        setvbuf(stdout, nullptr, _IOFBF, 4096);
        setvbuf(stderr, nullptr, _IOFBF, 4096);
        cUserNotifyStdout notifier(2);
        notifier.NotifyNormal(u"one\n");
        notifier.NotifyVerbose(u"two\n");
        notifier.NotifyNormal(u"three\n");
        // _exit does not flush stdio buffers, so the file holds just what the notifier itself
        // pushed out.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(kvtest::ReadFileBytes(path), "one\ntwo\nthree\n");
}
