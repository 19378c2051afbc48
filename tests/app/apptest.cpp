/*
 * Builds the things the application tests share: key pairs, NTFS objects and rules read from real
 * paths, a sample database, a sample report and captured console text. A path becomes a name in
 * NtfsName, which also selects the NTFS genre; NtfsObject and NtfsSpec go through it before they
 * ask the factory for anything, and the two sample builders put the results together. The selected
 * genre belongs to the whole process, so both builders select NTFS again near their end. Keys stay
 * in static maps, so later requests by the same name get the same pair.
 */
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
#include <sys/stat.h>

namespace kvtest {

namespace {

// Gives the high byte of each UTF-16 unit first, so u"s" becomes 00 73. TestKey seals the private
// key with these bytes and PrivateKey unseals it with them, so both must go through this one
// conversion.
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

TSTRING W(const std::string& text) { return NarrowToWide(text); }
std::string N(const TSTRING& text) { return WideToNarrow(text); }

const cElGamalSigPrivateKey* cTestKey::PrivateKey() const
{
    static std::map<const cTestKey*, const cElGamalSigPrivateKey*> keys;
    // The cache is keyed by the object's address, which holds because TestKey hands out references
    // to map entries, and std::map does not move its entries when others are added.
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
        // The key is completed in a local and moved into the map last, so an exception on the way
        // leaves no half-made entry and the next call starts over.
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
    // The selection outlasts this call, and callers that use the factory afterwards depend on it.
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
    return cFCOName(PathToName(path));
}

tRefHolder<iFCO> NtfsObject(const std::string& path)
{
    cFCOName name = NtfsName(path);
    iKVFactory* factory = iKVFactory::GetInstance();
    std::unique_ptr<iFCODataSourceIter> iter(factory->CreateDataSourceIter());
    iter->SeekToFCO(name, false);
    // A finished iterator after the seek means nothing exists at the path. That case and a null
    // result of CreateFCO end in the same exception.
    tRefHolder<iFCO> fco = iter->Done() ? tRefHolder<iFCO>() : iter->CreateFCO();
    if (!fco)
        throw std::runtime_error("no object for " + path);
    cFCOPropVector all(32);
    for (int i = 0; i < cNTFSPropSet::PROP_COUNT; ++i)
        all.AddItem(i);
    std::unique_ptr<iFCOPropCalc> calc(factory->CreatePropCalc());
    calc->SetPropVector(all);
    // The visitor stores the computed properties in the object itself, so they describe the file
    // as it was at this call.
    fco->AcceptVisitor(calc->GetVisitor());
    return fco;
}

tRefHolder<iFCOSpec> NtfsSpec(const TSTRING& name, const std::string& path)
{
    cFCOName start = NtfsName(path);
    auto helper = std::make_unique<cFCOSpecStopPointSet>();
    // The start point is set before the helper is moved into CreateSpec, since the local pointer
    // is empty after that.
    helper->SetStartPoint(start);
    tRefHolder<iFCOSpec> spec = iKVFactory::GetInstance()->CreateSpec(name, std::move(helper));
    cFCOPropVector all(32);
    for (int i = 0; i < cNTFSPropSet::PROP_COUNT; ++i)
        all.AddItem(i);
    spec->SetPropVector(cDefaultSpecMask::GetInstance(), all);
    return spec;
}

// The stream is given the address of mText, so the object has to stay where it is until the
// destructor detaches it.
cCapture::cCapture(eStream stream) : mStream(stream) { CaptureText(stream, &mText); }
cCapture::~cCapture() { CaptureText(mStream, nullptr); }

std::string PrintedError(const eError& error)
{
    // The text is copied into the return value before the capture is destroyed. Err is taken for
    // the length of this call, so call it outside any other capture of Err.
    cCapture capture(eStream::Err);
    cErrorReporter::Print(error);
    return capture.Text();
}

} // namespace kvtest

#include "app/fcodatabasefile.h"
#include "app/fcoreport.h"
#include "app/headerinfo.h"
#include "app/apperrors.h"
#include "db/dbdatasourceiter.h"
#include "db/hierdatabase.h"
#include "fco/fcospecattr.h"
#include "tests/support/serialtest.h"

namespace kvtest {

cSampleTree::cSampleTree()
{
    file = dir.WriteFile("a.txt", "first file\n");
    subdir = dir.Join("sub");
    // The directory must exist before sub/b.txt can be written into it.
    mkdir(subdir.c_str(), 0700);
    subfile = dir.WriteFile("sub/b.txt", std::string(5000, 'b'));
}

namespace {

} // namespace

std::unique_ptr<cFCODatabaseFile> SampleDatabase(const cSampleTree& tree)
{
    StartApp();
    auto db = std::make_unique<cFCODatabaseFile>();
    FillDbHeaderInfo(&db->GetHeader(), u"C:\\pol.kvp", u"C:\\kv.cfg", u"C:\\db.kvd", u"korvane --init",
                     1000000000, 0);
    cDbFileGenreIter genre(*db);
    // AddGenre sets the iterator to the new genre; the rule list, the data iterator and the scan
    // count below are all reached through it.
    db->AddGenre(cGenreSwitcher::GENRE_NTFS, &genre);
    tRefHolder<iFCOSpec> spec = NtfsSpec(u"tree", tree.dir.Path());
    genre.GetSpecList().Add(spec.Get());
    cDbDataSourceIter iter(genre.GetDb(), cGenreSwitcher::GENRE_NTFS);
    // Parents come before their children: the root, a.txt, sub, then sub/b.txt. These four make up
    // the scanned count set below.
    for (const std::string& path : {tree.dir.Path(), tree.file, tree.subdir, tree.subfile}) {
        tRefHolder<iFCO> fco = NtfsObject(path);
        iter.CreateEntryPath(fco->GetName());
        iter.SetFCOData(fco.Get());
    }
    genre.GetGenreHeader().SetObjectsScanned(4);
    db->AddGenre(cGenreSwitcher::GENRE_NTREG);
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
    return db;
}

void SampleReport(const cSampleTree& tree, cFCOReport& report, cFCOReportHeader& header)
{
    StartApp();
    FillReportHeaderInfo(&header, u"C:\\pol.kvp", u"C:\\kv.cfg", u"C:\\db.kvd", u"korvane --check", 1000000100,
                         1000000050);
    report.GetErrorQueue()->Post(eKVUtilNotFullPath(u"relative\\name", eError::NON_FATAL));

    tRefHolder<iFCOSpec> spec = NtfsSpec(u"tree", tree.dir.Path());
    tRefHolder<cFCOSpecAttr> attr = AdoptRef(new cFCOSpecAttr);
    attr->SetName(u"rule one");
    attr->SetSeverity(66);
    attr->AddEmail(u"admin@example.org");
    attr->AddEmail(u"second@example.org");
    // The iterator is passed to AddSpec, which sets it to the new rule; the object sets, the
    // rule's errors and its count are then filled through it.
    cReportSpecIter rule(report, cGenreSwitcher::GENRE_NTFS, cReportSpecIter::ADD_GENRE);
    report.AddSpec(cGenreSwitcher::GENRE_NTFS, spec.Get(), attr.Get(), &rule);

    tRefHolder<iFCO> added = NtfsObject(tree.file);
    tRefHolder<iFCO> removed = NtfsObject(tree.subfile);
    // The same directory is read twice to get separate old and new objects. Properties 1 and 3 are
    // declared changed by hand rather than found by comparing.
    tRefHolder<iFCO> oldDir = NtfsObject(tree.subdir);
    tRefHolder<iFCO> newDir = NtfsObject(tree.subdir);
    rule.GetAddedSet()->Insert(added.Get());
    rule.GetRemovedSet()->Insert(removed.Get());
    cFCOPropVector changed(32);
    changed.AddItem(1);
    changed.AddItem(3);
    report.AddChangedFCO(rule, oldDir.Get(), newDir.Get(), changed);
    rule.GetErrorQueue()->Post(eKVUtilObjNotInDb(u"gone", eError::NON_FATAL));
    // One added, one removed and one changed object make 3.
    rule.SetObjectsScanned(3);

    cReportGenreIter genre(report);
    genre.SeekToGenre(cGenreSwitcher::GENRE_NTFS);
    genre.GetGenreHeader()->SetObjectsScanned(3);
    report.AddSpec(cGenreSwitcher::GENRE_NTREG, nullptr, nullptr);
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
    PrepareReportDisplayers(report);
}

std::string RecordOf(const iTypedSerializable& object) { return WriteBody(object); }

} // namespace kvtest
