// Unsealing private keys: a passphrase from the command line, or up to three
// typed at a real pseudo-terminal with echo off; echo is back on every way
// the prompt ends, a signal included.
#include "tests/app/apptest.h"

#include "app/apperrors.h"
#include "app/kvutil.h"

#include "core/ucs2string.h"
#include "crypto/crypto.h"
#include "crypto/keyfile.h"
#include "tests/support/faultbackend.h"
#include "tests/support/terminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kvtest;

namespace {

// Unseals the local test key at the prompt: 0 with the key, 3 after the
// silent failure, 4 for another error.
int UnsealAtPrompt(cKeyFile& keyFile)
{
    try {
        const cElGamalSigPrivateKey* key = cKVUtil::UnlockPrivateKey(keyFile, nullptr, cKVUtil::KEY_LOCAL, 2);
        // The key is given back before the pointer is looked at; after this only its being
        // non-null matters, and it is not dereferenced.
        keyFile.ReleasePrivateKey();
        // 5 marks a call that returned no key and threw nothing, so it cannot be confused with
        // either kind of error.
        return key ? 0 : 5;
    } catch (const ePoly& e) {
        // Error id 0 is how the silent failure is told from an ePoly that has something to report.
        return e.GetErrorId() == 0 ? 3 : 4;
    } catch (const eError&) {
        return 4;
    }
}

// One static object serves the tests that call this, and the file is loaded into it again on each
// call. A reference from an earlier call names the same object, so a test must not count on two
// independent key files.
cKeyFile& FreshLocalKey()
{
    static cKeyFile keyFile;
    keyFile.LoadFromFile(W(TestKey("local").path).c_str());
    return keyFile;
}

} // namespace

TEST(Prompt, TwoWrongPassphrasesThenTheRightOne)
{
    cKeyFile& keyFile = FreshLocalKey();
    cFakeSystemBackend system; // the sleeps return at once
    cTerminalChild child([&] { return UnsealAtPrompt(keyFile); });
    ASSERT_TRUE(child.Started());
    const std::string prompt = "Please enter your local passphrase: ";
    for (const char* typed : {"wrong one\n", "wrong two\n"}) {
        // Typing waits for the prompt, and the next round waits for the refusal, which keeps the
        // two sides in step.
        ASSERT_TRUE(child.WaitFor(prompt));
        child.TypeWhenReading(typed);
        ASSERT_TRUE(child.WaitFor("\r\nIncorrect local passphrase.\r\n"));
    }
    ASSERT_TRUE(child.WaitFor(prompt));
    child.TypeWhenReading("local pass\n");
    EXPECT_EQ(ExitCode(child.Wait()), 0);
    // The whole output is compared, so a passphrase echoed anywhere would break the equality.
    // After the right one only the line end follows the prompt.
    EXPECT_EQ(child.Output(), prompt + "\r\nIncorrect local passphrase.\r\n" + prompt +
                                  "\r\nIncorrect local passphrase.\r\n" + prompt + "\r\n");
    EXPECT_TRUE(child.EchoOn());
}

TEST(Prompt, ThreeWrongPassphrasesEndSilently)
{
    cKeyFile& keyFile = FreshLocalKey();
    cFakeSystemBackend system;
    cTerminalChild child([&] { return UnsealAtPrompt(keyFile); });
    ASSERT_TRUE(child.Started());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(child.WaitFor("passphrase: "));
        child.TypeWhenReading("no\n");
    }
    // 3 is the code UnsealAtPrompt gives for an ePoly with id 0, so the third refusal must arrive
    // as that exception and not as a null key.
    EXPECT_EQ(ExitCode(child.Wait()), 3);
    EXPECT_EQ(child.Output().find("### "), std::string::npos);
    EXPECT_TRUE(child.EchoOn());
}

// A pipe on standard input still works while echo is off on the console; a
// line end of CR LF or LF alone is not part of the passphrase.
TEST(Prompt, PassphraseFromAPipeWithEitherLineEnd)
{
    cKeyFile& keyFile = FreshLocalKey();
    cFakeSystemBackend system;
    for (const char* typed : {"local pass\r\n", "local pass\n"}) {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        // The few bytes fit in the pipe's buffer, so this write does not block although nobody
        // reads yet.
        ASSERT_EQ(write(pipeFds[1], typed, strlen(typed)), static_cast<ssize_t>(strlen(typed)));
        // Closed before the child starts, so that no write end stays open and a read past the line
        // meets the end of input instead of waiting.
        close(pipeFds[1]);
        cTerminalChild child([&] { return UnsealAtPrompt(keyFile); }, pipeFds[0]);
        // The child has been started with the read end by now, so this process can drop its own
        // copy.
        close(pipeFds[0]);
        EXPECT_EQ(ExitCode(child.Wait()), 0) << typed;
        EXPECT_TRUE(child.EchoOn());
    }
}

TEST(Prompt, NonAsciiPassphraseInAUtf8Locale)
{
    KV_REQUIRE_LOCALE("en_US.UTF-8");
    StartApp();
    cKeyFile keyFile;
    {
        const TSTRING pass = u"p\u00e4ssw\u00f6rd \u20ac";
        std::vector<uint8_t> bytes;
        // The key is sealed with the UTF-16 units high byte first: U+00E4 gives 00 E4 and U+20AC
        // gives 20 AC, so the ten characters make 20 bytes. The prompt must build the same bytes
        // from the typed UTF-8, where U+00E4 arrives as C3 A4.
        for (char16_t c : pass) {
            bytes.push_back(static_cast<uint8_t>(c >> 8));
            bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        }
        keyFile.GenerateKeys(256, bytes.data(), static_cast<int>(bytes.size()));
    }
    cFakeSystemBackend system;
    cTerminalChild child([&] {
        // The locale has to be in force while the typed bytes are converted, so it is set around
        // the prompt itself.
        cScopedLocale utf8("en_US.UTF-8");
        return UnsealAtPrompt(keyFile);
    });
    ASSERT_TRUE(child.WaitFor("passphrase: "));
    child.TypeWhenReading("p\xc3\xa4ssw\xc3\xb6rd \xe2\x82\xac\n");
    EXPECT_EQ(ExitCode(child.Wait()), 0);
}

TEST(Prompt, EchoComesBackWhenASignalEndsThePrompt)
{
    cKeyFile& keyFile = FreshLocalKey();
    cFakeSystemBackend system;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        cTerminalChild child([&] { return UnsealAtPrompt(keyFile); });
        ASSERT_TRUE(child.WaitFor("passphrase: "));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The prompt text alone does not show that echo is already off. A signal sent too early
        // would end the child with echo never changed, and the test would pass without proving
        // that it is restored.
        while (std::chrono::steady_clock::now() < deadline && !(child.EchoOff() && child.InRead()))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The loop also ends when its ten seconds run out, so the state is checked again before
        // the signal is sent.
        ASSERT_TRUE(child.EchoOff());
        kill(child.Pid(), signal);
        int status = child.Wait();
        // The child must die of the signal itself; restoring echo and then leaving with an
        // ordinary exit code would fail here.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(child.EchoOn());
    }
}

// Without a console the prompt cannot switch echo off.
TEST(Prompt, NoConsoleRaisesEchoModeSet)
{
    StartApp();
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // A new session has no controlling terminal. The call succeeds because a freshly forked
        // child is not a process group leader.
        setsid();
        // 1 stays if ReadHiddenLine returns normally, 0 means the expected exception and 2 any
        // other.
        int result = 1;
        try {
            cUcs2String line;
            cKVUtil::ReadHiddenLine(line);
        } catch (const eKVUtilEchoModeSet&) {
            result = 0;
        } catch (...) {
            result = 2;
        }
        // Leaves without running the exit handlers or flushing the streams inherited from the test
        // process, and keeps the child from going on with the remaining tests.
        _exit(result);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(ExitCode(status), 0);
}

TEST(Prompt, PassphraseGivenOnTheCommandLine)
{
    cKeyFile& keyFile = FreshLocalKey();
    cFakeSystemBackend system;
    cCapture out(eStream::Out);
    const cElGamalSigPrivateKey* key =
        cKVUtil::UnlockPrivateKey(keyFile, u"local pass", cKVUtil::KEY_LOCAL, cKVUtil::PASSPHRASE_DELAY);
    ASSERT_NE(key, nullptr);
    keyFile.ReleasePrivateKey();
    // Both calls use the same key file and the same wrong passphrase; the key kind alone selects
    // which exception is thrown.
    EXPECT_THROW(cKVUtil::UnlockPrivateKey(keyFile, u"wrong", cKVUtil::KEY_LOCAL, 2), eKVUtilBadPassLocal);
    EXPECT_THROW(cKVUtil::UnlockPrivateKey(keyFile, u"wrong", cKVUtil::KEY_SITE, 2), eKVUtilBadPassSite);
    // Three calls, three sleeps of 2000 ms: the delay is given in seconds and applies to the
    // successful first call as well as to the two refusals.
    EXPECT_EQ(system.sleeps, (std::vector<DWORD>{2000, 2000, 2000}));
    EXPECT_EQ(out.Text(), ""); // no prompt

    cPrivateKeyHandle handle;
    cKVUtil::UnlockPrivateKeyHandle(handle, keyFile, u"local pass", cKVUtil::KEY_LOCAL, 2);
    EXPECT_NE(handle.GetKey(), nullptr);
}

// Yes-or-no questions: an answer that begins with y or n, after blanks and
// in either case; anything else asks again; the end of input is no.
TEST(Prompt, YesOrNoAnswers)
{
    StartApp();
    const struct {
        const char* input;
        int answer; // 1 yes, 0 no
        // How often the question must be printed. For "maybe", an empty line, a blank line and "y"
        // that is four; for "maybe" alone it is two, as the second question meets the end of
        // input.
        int questions;
    } cases[] = {
        {"yes\n", 1, 1}, {"  y\n", 1, 1}, {"Yes please\n", 1, 1}, {"no\n", 0, 1},
        {" N\n", 0, 1}, {"maybe\n\n \ny\n", 1, 4}, {"", 0, 1}, {"maybe\n", 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        ASSERT_EQ(write(pipeFds[1], c.input, strlen(c.input)), static_cast<ssize_t>(strlen(c.input)));
        close(pipeFds[1]);
        cTerminalChild child([] { return cKVUtil::AskYesNo(u"Overwrite (Y/N)? ") ? 1 : 0; }, pipeFds[0]);
        close(pipeFds[0]);
        EXPECT_EQ(ExitCode(child.Wait()), c.answer);
        size_t asked = 0;
        // Each search starts one character after the last match, otherwise the same question would
        // be found for ever.
        for (size_t at = 0; (at = child.Output().find("Overwrite (Y/N)? ", at)) != std::string::npos; ++at)
            ++asked;
        EXPECT_EQ(asked, static_cast<size_t>(c.questions));
    }
}
