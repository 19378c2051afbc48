/*
 * Builds the registry keys, databases, reports and configuration files the kvprint tests run on,
 * and starts the program over them. Objects are read live through the factory of the current
 * genre, have their properties computed, and are then stored in a database genre or a report rule.
 * The current genre is state shared by the whole process, so it must be selected before specs or
 * objects are made. The database and report builders leave NTFS current, while making a registry
 * key leaves the registry genre current. Signed databases and reports use the local key, signed
 * configurations the site key.
 */
#include "tests/kvprint/kvprinttest.h"

#include "app/fcodatabasefile.h"
#include "app/fcoreport.h"
#include "app/headerinfo.h"
#include "app/kvutil.h"
#include "crypto/keyfile.h"
#include "db/dbdatasourceiter.h"
#include "fco/fco.h"
#include "fco/fcodatasourceiter.h"
#include "fco/fcopropcalc.h"
#include "fco/fcopropset.h"
#include "fco/fcospec.h"
#include "fco/fcospecattr.h"
#include "fco/fcospechelper.h"
#include "fco/fcospeclist.h"
#include "fco/genreswitcher.h"
#include "fco/kvfactory.h"
#include "platform/drivemap.h"
#include "platform/win32registry.h"

namespace kvtest {

namespace {

using tObject = tRefHolder<iFCO>;

// Every property of the current genre.
cFCOPropVector AllProps()
{
    iKVFactory* factory = iKVFactory::GetInstance();
    // An empty object serves only to tell how many properties the genre has; the indexes from 0 up
    // to that count are then all added.
    tObject empty = AdoptRef(dynamic_cast<iFCO*>(factory->GetCreateFunc()()));
    cFCOPropVector all(32);
    for (int i = 0; i < empty->GetPropSet()->GetNumProps(); ++i)
        all.AddItem(i);
    return all;
}

// The live object of the iterator's position with every property computed;
// null when there is none.
tObject LiveObject(iFCODataSourceIter& live, iFCOPropCalc& calc)
{
    tObject fco = live.CreateFCO();
    // The visitor fills in the properties chosen by the calculator's property vector, so callers
    // must set that vector first.
    if (fco)
        fco->AcceptVisitor(calc.GetVisitor());
    return fco;
}

// The container's children, into the child array of the database
// iterator's entry. Each level works on its own copy of the database
// iterator; the child array is made through the iterator of the level above
// before the copy is taken, so no stale copy of an entry is written back.
void RecordChildren(cDbDataSourceIter db, const iFCODataSourceIter& container, iFCOPropCalc& calc)
{
    // Descending a copy leaves the caller's iterator at its own position, so its loop can go on to
    // the next sibling.
    std::unique_ptr<iFCODataSourceIter> live(container.CreateCopy());
    live->Descend();
    db.Descend();
    for (live->SeekBegin(); !live->Done(); live->Next()) {
        tObject fco = LiveObject(*live, calc);
        // An object that cannot be created is left out together with everything below it.
        if (!fco)
            continue;
        db.AddFCO(live->GetShortName(), fco.Get());
        // AddFCO comes first because the child array belongs to the entry just added. A container
        // without children still gets an array, which stays empty.
        if (live->CanDescend()) {
            db.CreateChildArray();
            RecordChildren(db, *live, calc);
        }
    }
}

TSTRING Wide(const std::string& text) { return W(text); }

} // namespace

// The genre passed in must also be the current one, because the live side comes from the current
// factory. The start object is stored under its full path, then its descendants are added level by
// level.
void RecordObjects(cDbFileGenreIter& genre, const cFCOName& start)
{
    iKVFactory* factory = iKVFactory::GetInstance();
    std::unique_ptr<iFCODataSourceIter> live(factory->CreateDataSourceIter());
    std::unique_ptr<iFCOPropCalc> calc(factory->CreatePropCalc());
    calc->SetPropVector(AllProps());
    live->SeekToFCO(start, false);
    if (live->Done())
        throw std::runtime_error("no object to record at the start point");
    tObject fco = LiveObject(*live, *calc);
    cDbDataSourceIter db(genre.GetDb(), -1);
    db.CreateEntryPath(start);
    db.SetFCOData(fco.Get());
    if (live->CanDescend()) {
        // A child array the entry already has is kept; a new one is made only where there is none
        // to descend into.
        if (!db.CanDescend())
            db.CreateChildArray();
        RecordChildren(db, *live, *calc);
    }
}

// The spec covers the start point with no stop points below it, and selects every property of the
// current genre under the default mask.
tRefHolder<iFCOSpec> GenreSpec(const TSTRING& name, const cFCOName& start)
{
    auto helper = std::make_unique<cFCOSpecStopPointSet>();
    helper->SetStartPoint(start);
    tRefHolder<iFCOSpec> spec = iKVFactory::GetInstance()->CreateSpec(name, std::move(helper));
    spec->SetPropVector(cDefaultSpecMask::GetInstance(), AllProps());
    return spec;
}

// Makes the key and a subkey "Sub", each with a string and a number value, and returns the key's
// name. RegCreateKeyExW opens a key that already exists, so repeating a path is no error. The
// registry genre is still current on return.
cFCOName MakeRegistryKey(const std::u16string& path)
{
    StartApp();
    for (const std::u16string& key : {path, path + u"\\Sub"}) {
        HKEY handle = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                            nullptr)
            != ERROR_SUCCESS)
            throw std::runtime_error("registry key not created");
        const std::u16string text = u"value of " + key;
        const DWORD number = 42;
        // The size is in bytes and includes the terminator: for SOFTWARE\KvprintKorvane the text
        // has 9 + 23 = 32 characters, giving (32 + 1) * 2 = 66.
        RegSetValueExW(handle, u"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * 2));
        RegSetValueExW(handle, u"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
        RegCloseKey(handle);
    }
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTREG);
    return cKVUtil::MakeObjectName(u"HKEY_LOCAL_MACHINE\\" + path);
}

std::unique_ptr<cFCODatabaseFile> RecordedDatabase(const cSampleTree& tree, const cFCOName& registryKey,
                                                   int64_t lastUpdate)
{
    StartApp();
    auto db = std::make_unique<cFCODatabaseFile>();
    cFCODbHeader& header = db->GetHeader();
    FillDbHeaderInfo(&header, u"C:\\korvane\\policy.kvp", u"C:\\korvane\\kv.cfg", u"C:\\korvane\\db.kvd",
                     u"korvane --init", 1000000000, lastUpdate);
    // Set after FillDbHeaderInfo so that these fixed values stand, whatever the machine running
    // the test is called.
    header.SetCreator(u"admin");
    header.SetSystemName(u"host1");
    header.SetIPAddress(u"192.0.2.7");
    header.SetHostID(u"HOSTID-4711");
    cGenreSwitcher& genres = cGenreSwitcher::GetInstance();
    const struct {
        int32_t genre;
        cFCOName start;
    } parts[] = {{cGenreSwitcher::GENRE_NTFS, NtfsName(tree.dir.Path())}, {cGenreSwitcher::GENRE_NTREG, registryKey}};
    for (const auto& part : parts) {
        // Must precede AddGenre and the calls below: GenreSpec and RecordObjects both take the
        // current genre's factory.
        genres.SelectGenre(part.genre);
        cDbFileGenreIter genre(*db);
        db->AddGenre(part.genre, &genre);
        tRefHolder<iFCOSpec> spec = GenreSpec(u"watched", part.start);
        genre.GetSpecList().Add(spec.Get());
        RecordObjects(genre, part.start);
    }
    genres.SelectGenre(cGenreSwitcher::GENRE_NTFS);
    return db;
}

// Looks the name up in the current genre and throws when nothing is there, so callers can use the
// result without a null check.
tRefHolder<iFCO> LiveObjectOf(const cFCOName& name)
{
    iKVFactory* factory = iKVFactory::GetInstance();
    std::unique_ptr<iFCODataSourceIter> live(factory->CreateDataSourceIter());
    std::unique_ptr<iFCOPropCalc> calc(factory->CreatePropCalc());
    calc->SetPropVector(AllProps());
    live->SeekToFCO(name, false);
    tObject fco = live->Done() ? tObject() : LiveObject(*live, *calc);
    if (!fco)
        throw std::runtime_error("no live object of the name");
    return fco;
}

void RecordedReport(const cSampleTree& tree, const cFCOName& registryKey, cFCOReport& report,
                    cFCOReportHeader& header)
{
    // Fills in the NTFS part; the registry rule below is added to it, and the setters replace its
    // header values.
    SampleReport(tree, report, header);
    header.SetCreator(u"admin");
    header.SetSystemName(u"host1");
    header.SetIPAddress(u"192.0.2.7");
    header.SetHostID(u"HOSTID-4711");

    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTREG);
    tRefHolder<iFCOSpec> spec = GenreSpec(u"registry", registryKey);
    tRefHolder<cFCOSpecAttr> attr = AdoptRef(new cFCOSpecAttr);
    attr->SetName(u"registry rule");
    // Lower than the sample rule's 66, so the one-line summary still shows S:66 as the highest
    // severity.
    attr->SetSeverity(33);
    cReportSpecIter rule(report, cGenreSwitcher::GENRE_NTREG);
    report.AddSpec(cGenreSwitcher::GENRE_NTREG, spec.Get(), attr.Get(), &rule);
    tObject added = LiveObjectOf(cKVUtil::MakeObjectName(registryKey.AsString() + u"|Text"));
    rule.GetAddedSet()->Insert(added.Get());
    tObject oldKey = LiveObjectOf(registryKey);
    // Both reads see the same unchanged key. What makes it a change is the property vector, which
    // marks item 5 alone.
    tObject newKey = LiveObjectOf(registryKey);
    cFCOPropVector changed(32);
    changed.AddItem(5);
    report.AddChangedFCO(rule, oldKey.Get(), newKey.Get(), changed);
    rule.SetObjectsScanned(6);
    cReportGenreIter genre(report);
    genre.SeekToGenre(cGenreSwitcher::GENRE_NTREG);
    // The scanned count is kept separately for the rule and for the genre, so both are set to the
    // same number.
    genre.GetGenreHeader()->SetObjectsScanned(6);
    // The genre's own displayer, as the check gives it (the sample report
    // was prepared with another genre current).
    genre.GetGenreHeader()->SetPropDisplayer(iKVFactory::GetInstance()->CreatePropDisplayer());
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
    PrepareReportDisplayers(report);
}

void WriteDatabase(const std::string& path, const cFCODatabaseFile& db, bool sign)
{
    // The private key is fetched only for signing; an unsigned file is saved with a null key.
    cKVUtil::SaveDatabase(Wide(path), db, sign, sign ? TestKey("local").PrivateKey() : nullptr);
}

void WriteReport(const std::string& path, const cFCOReportHeader& header, const cFCOReport& report, bool sign)
{
    cKVUtil::SaveReport(Wide(path), header, report, sign, sign ? TestKey("local").PrivateKey() : nullptr);
}

void WriteConfig(const std::string& path, const std::string& text, bool sign)
{
    cKVUtil::WriteConfigText(Wide(path), Wide(text), sign, sign ? TestKey("site").PrivateKey() : nullptr);
}

std::string ConfigText(const std::string& db, const std::string& report, const std::string& localKey,
                       const std::string& siteKey)
{
    // The text ends with a line break so that callers can append whole settings, such as
    // "REPORTLEVEL=4\n".
    return "POLFILE=policy.kvp\nDBFILE=" + db + "\nREPORTFILE=" + report + "\nSITEKEYFILE=" + siteKey
           + "\nLOCALKEYFILE=" + localKey + "\n";
}

std::string DriveName(const std::string& path) { return N(PathToName(path)); }

// Arguments and timeout in the given options are overwritten; a working directory or extra
// variables are kept. The fixed locale and UTC match those ViewerText sets, which lets the report
// tests compare output exactly.
cProgramResult RunKvprint(const std::string& dir, const std::vector<std::string>& args, cProgramOptions options)
{
    options.args = args;
    std::vector<std::string> env = SandboxEnvironment(dir);
    env.push_back("LC_ALL=C.UTF-8");
    env.push_back("TZ=UTC");
    options.env.insert(options.env.begin(), env.begin(), env.end());
    options.timeoutSeconds = 30;
    return RunProgram(KV_PROGRAM_KVPRINT, options);
}

// The part after the first line repeats kVersion in kvprint_test.cpp, so the two must change
// together.
const std::string kKvprintBanners = "kvprint: Korvane database and report printer.\n\n"
                                    "Korvane(R) 2.2.1.106 for Windows NT 4.0\n\n"
                                    "Copyright (C) 1998-2000 The Korvane developers.  All rights reserved.\n";

} // namespace kvtest
