/*
 * Gives the fuzz targets one application per process, working in a private directory. The first
 * call to StartFuzzApp creates the directory, points the environment into it and starts the
 * application; the other public functions go through it, so a target may call them in any order.
 * Inputs are written to files there, and the programs' entries then run on them in this process.
 */
#include "tests/fuzz/fuzzsupport.h"

#include "app/appinit.h"
#include "app/kvutil.h"
#include "core/ntmbs.h"
#include "crypto/keyfile.h"
#include "platform/textout.h"
#include "tests/support/app/wideargv.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace kvfuzz {

namespace {

struct cFuzzApp {
    std::string dir;
    cAppInit app;
    cFuzzApp()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kvfuzz.XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make the fuzz directory");
        // mkdtemp has filled in the name in place. The variables are set before app.Init so that
        // start-up sees them; the member app itself was constructed earlier, before this body
        // began.
        dir = pattern;
        ::setenv("TMPDIR", dir.c_str(), 1);
        ::setenv("KORVANE_REGISTRY", (dir + "/registry").c_str(), 1);
        ::setenv("KORVANE_LOGSOCKET", (dir + "/log").c_str(), 1);
        ::setenv("KORVANE_WININI", (dir + "/win.ini").c_str(), 1);
        ::setenv("KORVANE_SENDMAIL", "/bin/false", 1);
        app.Init();
    }
    ~cFuzzApp()
    {
        // The directory holds only what the targets put there.
        std::string command = "rm -rf '" + dir + "'";
        (void)!std::system(command.c_str());
    }
};

// The static is built on the first call and destroyed at normal process exit, which is when the
// directory is removed.
cFuzzApp& App()
{
    static cFuzzApp app;
    return app;
}

// A passphrase as the key file takes it: UTF-16 units, big-endian.
std::vector<uint8_t> PassphraseBytes(const std::string& text)
{
    // "site" becomes the eight bytes 00 73 00 69 00 74 00 65. The fixed zero high byte suits ASCII
    // text.
    std::vector<uint8_t> bytes;
    for (char ch : text) {
        bytes.push_back(0);
        bytes.push_back(static_cast<uint8_t>(ch));
    }
    return bytes;
}

} // namespace

const std::string& StartFuzzApp() { return App().dir; }

std::string PutInput(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = StartFuzzApp() + "/" + name;
    // Truncating lets a short input fully replace a longer one under the same name. The stream
    // closes on return, so the caller can open the path at once.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

int RunEntry(tWideMain entry, const char* program, const std::vector<std::string>& args)
{
    StartFuzzApp();
    std::string out, err;
    CaptureText(eStream::Out, &out);
    CaptureText(eStream::Err, &err);
    kvtest::cWideArgv argv(program, args);
    const int code = entry(argv.Argc(), argv.Argv());
    CaptureText(eStream::Out, nullptr);
    CaptureText(eStream::Err, nullptr);
    return code;
}

const std::string& FuzzSite()
{
    // Runs once per process, so later inputs reuse the same keys instead of paying for new ones.
    static const std::string config = [] {
        const std::string dir = StartFuzzApp();
        cKeyFile site, local;
        std::vector<uint8_t> words = PassphraseBytes("site");
        site.GenerateKeys(256, words.data(), static_cast<int>(words.size()));
        site.WriteFile(NarrowToWide(dir + "/site.key").c_str());
        words = PassphraseBytes("local");
        local.GenerateKeys(256, words.data(), static_cast<int>(words.size()));
        local.WriteFile(NarrowToWide(dir + "/local.key").c_str());
        words = PassphraseBytes("site");
        // Signing needs the private key unsealed, hence the site passphrase again; it is released
        // after WriteConfigText has used the pointer.
        const cElGamalSigPrivateKey* key = site.AcquirePrivateKey(words.data(), static_cast<int>(words.size()));
        const std::string path = dir + "/kv.cfg";
        const std::string text = "POLFILE=" + dir + "/pol.kvp\nDBFILE=" + dir + "/db.kvd\nREPORTFILE=" + dir
                                 + "/report.kvr\nSITEKEYFILE=" + dir + "/site.key\nLOCALKEYFILE=" + dir
                                 + "/local.key\n";
        cKVUtil::WriteConfigText(NarrowToWide(path), NarrowToWide(text), true, key);
        site.ReleasePrivateKey();
        return path;
    }();
    return config;
}

} // namespace kvfuzz
