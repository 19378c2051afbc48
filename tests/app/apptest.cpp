#include "tests/app/apptest.h"

#include "app/appinit.h"
#include "core/errorreporter.h"
#include "core/ntmbs.h"
#include "crypto/keyfile.h"
#include "fco/fco.h"
#include "fco/fcodatasourceiter.h"
#include "fco/fcopropcalc.h"
#include "fco/fcospec.h"
#include "fco/fcospechelper.h"
#include "fco/genreswitcher.h"
#include "fco/kvfactory.h"
#include "ntfs/ntfspropset.h"
#include "platform/drivemap.h"

#include <map>

namespace kvtest {

namespace {

struct cAppEnvironment {
    cTempDir dir;
    cScopedEnv tmp{"TMPDIR", dir.Path().c_str()};
    cScopedEnv registry{"KORVANE_REGISTRY", (dir.Path() + "/registry").c_str()};
    cScopedEnv logSocket{"KORVANE_LOGSOCKET", (dir.Path() + "/log").c_str()};
    cScopedEnv winIni{"KORVANE_WININI", (dir.Path() + "/win.ini").c_str()};
    cScopedEnv sendmail{"KORVANE_SENDMAIL", "/bin/false"};
    cAppInit app;
    cAppEnvironment() { app.Init(); }
};

cAppEnvironment& Environment()
{
    static cAppEnvironment environment;
    return environment;
}

std::vector<uint8_t> BigEndian(const TSTRING& text)
{
    std::vector<uint8_t> bytes;
    for (char16_t u : text) {
        bytes.push_back(static_cast<uint8_t>(u >> 8));
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
    }
    return bytes;
}

} // namespace

void StartApp() { Environment(); }
const std::string& AppTempDir() { return Environment().dir.Path(); }

TSTRING W(const std::string& text) { return NarrowToWide(text); }
std::string N(const TSTRING& text) { return WideToNarrow(text); }

const cElGamalSigPrivateKey* cTestKey::PrivateKey() const
{
    static std::map<const cTestKey*, const cElGamalSigPrivateKey*> keys;
    auto it = keys.find(this);
    if (it == keys.end()) {
        std::vector<uint8_t> bytes = BigEndian(passphrase);
        it = keys.emplace(this, keyFile->AcquirePrivateKey(bytes.data(), static_cast<int>(bytes.size()))).first;
    }
    return it->second;
}

const cTestKey& TestKey(const std::string& name)
{
    StartApp();
    static std::map<std::string, cTestKey> keys;
    auto it = keys.find(name);
    if (it == keys.end()) {
        cTestKey key;
        key.path = AppTempDir() + "/" + name + ".key";
        key.passphrase = W(name + " pass");
        key.keyFile = std::make_unique<cKeyFile>();
        std::vector<uint8_t> bytes = BigEndian(key.passphrase);
        key.keyFile->GenerateKeys(256, bytes.data(), static_cast<int>(bytes.size()));
        key.keyFile->WriteFile(W(key.path).c_str());
        it = keys.emplace(name, std::move(key)).first;
    }
    return it->second;
}

cFCOName NtfsName(const std::string& path)
{
    StartApp();
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
    return cFCOName(PathToName(path));
}

iFCO* NtfsObject(const std::string& path)
{
    cFCOName name = NtfsName(path);
    iKVFactory* factory = iKVFactory::GetInstance();
    std::unique_ptr<iFCODataSourceIter> iter(factory->CreateDataSourceIter());
    iter->SeekToFCO(name, false);
    iFCO* fco = iter->Done() ? nullptr : iter->CreateFCO();
    if (!fco)
        throw std::runtime_error("no object for " + path);
    cFCOPropVector all(32);
    for (int i = 0; i < cNTFSPropSet::PROP_COUNT; ++i)
        all.AddItem(i);
    std::unique_ptr<iFCOPropCalc> calc(factory->CreatePropCalc());
    calc->SetPropVector(all);
    fco->AcceptVisitor(calc->GetVisitor());
    return fco;
}

iFCOSpec* NtfsSpec(const TSTRING& name, const std::string& path)
{
    cFCOName start = NtfsName(path);
    auto* helper = new cFCOSpecStopPointSet;
    helper->SetStartPoint(start);
    iFCOSpec* spec = iKVFactory::GetInstance()->CreateSpec(name, helper);
    cFCOPropVector all(32);
    for (int i = 0; i < cNTFSPropSet::PROP_COUNT; ++i)
        all.AddItem(i);
    spec->SetPropVector(cDefaultSpecMask::GetInstance(), all);
    return spec;
}

cCapture::cCapture(eStream stream) : mStream(stream) { CaptureText(stream, &mText); }
cCapture::~cCapture() { CaptureText(mStream, nullptr); }

std::string PrintedError(const eError& error)
{
    cCapture capture(eStream::Err);
    cErrorReporter::Print(error);
    return capture.Text();
}

} // namespace kvtest
