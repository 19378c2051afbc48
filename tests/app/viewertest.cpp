/*
 * Builds in memory the fixed report that the viewer tests print, and offers helpers that read
 * reports, expected texts and directories back. The cViewerReport constructor starts the
 * application, fills the header, posts the run's errors and then adds the NTFS rules followed by
 * the registry rules. For each rule AddRule places a shared iterator, through which the objects,
 * errors and counts are then filled in. Adding a rule also switches the process-wide current
 * genre, so the constructor sets it back to NTFS at the end. Values and order here feed the
 * expected texts, so changing either can change what those must contain.
 */
#include "tests/app/viewertest.h"

#include "app/apperrors.h"
#include "app/textreportviewer.h"
#include "fco/fco.h"
#include "fco/fcospec.h"
#include "fco/fcospecattr.h"
#include "fco/fcospechelper.h"
#include "fco/genreswitcher.h"
#include "fco/kvfactory.h"
#include "ntfs/ntfsnames.h"
#include "ntfs/ntfsobject.h"
#include "ntfs/ntfspropdisplayer.h"
#include "reg/regnames.h"
#include "reg/regobject.h"
#include "reg/regpropdisplayer.h"
#include "tests/app/apptest.h"
#include "tests/support/sdsupport.h"

#include <dirent.h>

#include <fstream>
#include <sstream>

namespace kvtest {

namespace {

// The values an object of the fixture may hold; a negative number or an
// empty text leaves the property out.
struct cNtfsValues {
    // Zero is a real size and a real time, hence -1 as the mark for a value left out.
    int64_t size = -1;
    TSTRING dosName;
    int64_t writeTime = -1;
    bool systemOwner = false;
    bool undefinedControl = false;

    // Each setter returns the object, so an argument can be written as one chain. The temporary
    // lives until the end of the full expression, long enough for the call it is passed to.
    cNtfsValues& Size(int64_t v) { size = v; return *this; }
    cNtfsValues& DosName(const TSTRING& v) { dosName = v; return *this; }
    cNtfsValues& WriteTime(int64_t v) { writeTime = v; return *this; }
    cNtfsValues& SystemOwner() { systemOwner = true; return *this; }
    cNtfsValues& UndefinedControl() { undefinedControl = true; return *this; }
};

// Returns a new object whose first reference belongs to the caller; Insert and Change below take
// the pointer and give that reference up.
cNTFSObject* NtfsFile(const TSTRING& name, const cNtfsValues& v)
{
    auto* fco = new cNTFSObject(NtfsText(name));
    cNTFSPropSet& set = *static_cast<cNTFSPropSet*>(fco->GetPropSet());
    set.ObjectType().SetValue(cNTFSPropSet::TYPE_FILE);
    // Storing a value and marking the property as defined are separate calls, and each property
    // below goes through both.
    set.SetDefined(cNTFSPropSet::PROP_OBJECT_TYPE);
    // The test has to come before the cast, since -1 as an unsigned 64-bit number would be an
    // enormous size.
    if (v.size >= 0) {
        set.Size().SetValue(static_cast<uint64_t>(v.size));
        set.SetDefined(cNTFSPropSet::PROP_SIZE);
    }
    if (!v.dosName.empty()) {
        set.MsDosName().SetValue(v.dosName);
        set.SetDefined(cNTFSPropSet::PROP_MSDOS_NAME);
    }
    if (v.writeTime >= 0) {
        set.Time(cNTFSPropSet::PROP_WRITE_TIME).SetValue(v.writeTime);
        set.SetDefined(cNTFSPropSet::PROP_WRITE_TIME);
    }
    if (v.systemOwner) {
        // S-1-5-18 is the well-known identifier of the Local System account, the same on each
        // Windows machine, so the owner does not depend on the host.
        std::vector<BYTE> sid = TestSid(u"S-1-5-18");
        set.Owner().SetSid(sid.data());
        set.SetDefined(cNTFSPropSet::PROP_OWNER);
    }
    // Here the property is marked undefined without getting a value, in contrast to the branches
    // above, which store one.
    if (v.undefinedControl)
        set.SetUndefined(cNTFSPropSet::PROP_SD_CONTROL);
    // Both objects of a change leave the stream count undefined.
    set.SetUndefined(cNTFSPropSet::PROP_STREAM_COUNT);
    return fco;
}

cFCOPropVector Vector(std::initializer_list<int> items)
{
    // The vector is made for 32 properties, so the property numbers passed in have to fit that
    // size.
    cFCOPropVector v(32);
    for (int i : items)
        v.AddItem(i);
    return v;
}

} // namespace

void AddRule(cFCOReport& report, cReportSpecIter& iter, int32_t genre, const TSTRING& name, const cFCOName& start,
             int32_t severity, std::initializer_list<const TCHAR*> emails)
{
    // CreateSpec takes no genre argument, so the genre must be selected before the factory is
    // called. It stays selected after the return.
    cGenreSwitcher::GetInstance().SelectGenre(genre);
    auto helper = std::make_unique<cFCOSpecStopPointSet>();
    helper->SetStartPoint(start);
    tRefHolder<iFCOSpec> spec = iKVFactory::GetInstance()->CreateSpec(name, std::move(helper));
    // AdoptRef takes over the reference the new object starts with. Both holders let go at the end
    // of this function, so what keeps the spec and its attributes alive afterwards is the report.
    tRefHolder<cFCOSpecAttr> attr = AdoptRef(new cFCOSpecAttr);
    attr->SetName(name);
    attr->SetSeverity(severity);
    for (const TCHAR* email : emails)
        attr->AddEmail(email);
    // Passing the iterator moves it to the new rule, so callers can fill the rule's sets and error
    // queue straight after this call.
    report.AddSpec(genre, spec.Get(), attr.Get(), &iter);
}

namespace {

// Hands a new object over to the set: the caller's reference is dropped, the set's own keeps the
// object alive, and the caller must not use its pointer again.
void Insert(iFCOSet* set, iFCO* fco)
{
    set->Insert(fco);
    fco->Release();
}

// Records a change and gives up the caller's references to both objects, as Insert does for one.
// The vector is taken as given, so it has to name the properties in which the two objects really
// differ.
void Change(cFCOReport& report, const cReportSpecIter& rule, iFCO* oldFCO, iFCO* newFCO,
            const cFCOPropVector& changed)
{
    report.AddChangedFCO(rule, oldFCO, newFCO, changed);
    oldFCO->Release();
    newFCO->Release();
}

void AddNtfs(cFCOReport& report)
{
    const int32_t g = cGenreSwitcher::GENRE_NTFS;
    // One iterator serves the whole function. Whatever is inserted through it belongs to the rule
    // of the latest AddRule, so the order of the statements decides which rule gets what.
    cReportSpecIter rule(report, g, cReportSpecIter::ADD_GENRE);

    AddRule(report, rule, g, u"Critical files", NtfsText(u"C:\\data"), 100, {u"admin@example.org"});
    // This object has each optional value of cNtfsValues set, including the undefined control
    // property.
    Insert(rule.GetAddedSet(), NtfsFile(u"C:\\data\\new.txt", cNtfsValues()
                                                             .Size(11)
                                                             .DosName(u"NEW.TXT")
                                                             .WriteTime(1000000000)
                                                             .SystemOwner()
                                                             .UndefinedControl()));
    // Has a short name far longer than a real one, to strain the layout, and no owner. Its time
    // 999000000 is 2001-08-28 12:00:00 UTC.
    Insert(rule.GetRemovedSet(),
           NtfsFile(u"C:\\data\\old.txt",
                    cNtfsValues().Size(2048).DosName(u"A_VERY_LONG_SHORT_NAME_FOR_TESTS.TXT").WriteTime(999000000)));
    // Size goes from 100 to 120 and the write time moves, while short name and owner stay equal;
    // the vector therefore lists just these two properties.
    Change(report, rule,
           NtfsFile(u"C:\\data\\conf.ini",
                    cNtfsValues().Size(100).DosName(u"CONF.INI").WriteTime(999000000).SystemOwner()),
           NtfsFile(u"C:\\data\\conf.ini",
                    cNtfsValues().Size(120).DosName(u"CONF.INI").WriteTime(1000000000).SystemOwner()),
           Vector({cNTFSPropSet::PROP_SIZE, cNTFSPropSet::PROP_WRITE_TIME}));
    rule.SetObjectsScanned(5);

    AddRule(report, rule, g, u"Logs", NtfsText(u"C:\\logs"), 33, {u"ops@example.org"});
    // The rule has an error but no violation, and the error goes into the rule's own queue, not
    // that of the run.
    rule.GetErrorQueue()->Post(eKVUtilObjNotInDb(u"C:\\logs\\gone.log", eError::NON_FATAL));

    // The name is 32 characters long and that of the last rule 31, so the printed table meets both
    // lengths. The recipient differs from that of "Critical files" in letter case alone.
    AddRule(report, rule, g, u"Applications and their settings!", NtfsText(u"C:\\apps"), 66,
            {u"Admin@Example.org"});
    // The accented letter, the quotes and the carriage return make the name pass through quoting
    // and escaping when it is printed.
    Insert(rule.GetAddedSet(), NtfsFile(u"C:\\apps\\caf\u00e9 \"menu\"\r.txt", cNtfsValues().Size(5)));

    AddRule(report, rule, g, u"Binaries", NtfsText(u"C:\\bin"), 66, {u"admin@example.org"});
    Insert(rule.GetRemovedSet(), NtfsFile(u"C:\\bin\\tool.exe", cNtfsValues().Size(4096)));
    // Same name and severity as the rule before, but another start point and another recipient;
    // the two must stay separate rules in the report.
    AddRule(report, rule, g, u"Binaries", NtfsText(u"C:\\tools"), 66, {u"ops@example.org"});
    Change(report, rule, NtfsFile(u"C:\\tools\\run.exe", cNtfsValues().Size(4096)),
           NtfsFile(u"C:\\tools\\run.exe", cNtfsValues().Size(8192)), Vector({cNTFSPropSet::PROP_SIZE}));

    // A rule with no findings, severity 0 and no recipients.
    AddRule(report, rule, g, u"Thirty-one character rule name.", NtfsText(u"C:\\misc"), 0, {});

    cReportGenreIter genre(report);
    genre.SeekToGenre(g);
    // The genre's total is set by hand and is not the sum of its rules: a single rule above has a
    // count, and that is 5.
    genre.GetGenreHeader()->SetObjectsScanned(12);
    // The displayer turns this genre's property values into text, and the header takes ownership
    // of it.
    genre.GetGenreHeader()->SetPropDisplayer(std::make_unique<cNTFSPropDisplayer>());
}

void AddRegistry(cFCOReport& report)
{
    const int32_t g = cGenreSwitcher::GENRE_NTREG;
    cReportSpecIter rule(report, g, cReportSpecIter::ADD_GENRE);
    AddRule(report, rule, g, u"Run keys", RegKeyText(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Run"), 66,
            {u"admin@example.org"});

    auto* key = new cRegObject(RegKeyText(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Run\\NewKey"));
    cRegPropSet& keySet = *static_cast<cRegPropSet*>(key->GetPropSet());
    keySet.ObjectType().SetValue(cRegPropSet::TYPE_KEY);
    keySet.SetDefined(cRegPropSet::PROP_OBJECT_TYPE);
    // An empty class that is marked as defined differs from a class that was left out.
    keySet.Class().SetValue(u"");
    keySet.SetDefined(cRegPropSet::PROP_CLASS);
    keySet.Int32(cRegPropSet::PROP_NUM_VALUES).SetValue(0);
    keySet.SetDefined(cRegPropSet::PROP_NUM_VALUES);
    keySet.WriteTime().SetValue(1000000000);
    keySet.SetDefined(cRegPropSet::PROP_WRITE_TIME);
    Insert(rule.GetAddedSet(), key);

    // Makes one side of a change. Name, type and data type are the same in each call, so two calls
    // with 20 and 40 differ in the data length alone, matching the vector given to Change.
    auto value = [](int32_t length) {
        auto* fco = new cRegObject(RegValueText(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Run", u"Updater"));
        cRegPropSet& set = *static_cast<cRegPropSet*>(fco->GetPropSet());
        set.ObjectType().SetValue(cRegPropSet::TYPE_VALUE);
        set.SetDefined(cRegPropSet::PROP_OBJECT_TYPE);
        set.Int32(cRegPropSet::PROP_DATA_TYPE).SetValue(1);
        set.SetDefined(cRegPropSet::PROP_DATA_TYPE);
        set.Int32(cRegPropSet::PROP_DATA_LENGTH).SetValue(length);
        set.SetDefined(cRegPropSet::PROP_DATA_LENGTH);
        return fco;
    };
    Change(report, rule, value(20), value(40), Vector({cRegPropSet::PROP_DATA_LENGTH}));
    rule.GetErrorQueue()->Post(eKVUtilObjNotInDb(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Run\\Gone", eError::NON_FATAL));
    rule.SetObjectsScanned(5);

    cReportGenreIter genre(report);
    genre.SeekToGenre(g);
    genre.GetGenreHeader()->SetObjectsScanned(5);
    genre.GetGenreHeader()->SetPropDisplayer(std::make_unique<cRegPropDisplayer>());
}

} // namespace

cFCOName NtfsText(const TSTRING& text) { return cFCOName(text, &cNTFSNameInfo::GetInstance()); }

cFCOName RegKeyText(const TSTRING& text) { return cFCOName(text, &cRegNameInfo::GetInstance()); }

cFCOName RegValueText(const TSTRING& key, const TSTRING& value)
{
    cFCOName name = RegKeyText(key);
    // The value name is pushed after the key has been split, so a backslash inside it would not
    // divide it. With the three components of HKEY_LOCAL_MACHINE\SOFTWARE\Run, "+Updater" becomes
    // the fourth.
    name.Push(u"+" + value);
    return name;
}

cViewerReport::cViewerReport()
{
    StartApp();
    header.SetCreator(u"admin");
    header.SetSystemName(u"testhost");
    header.SetIPAddress(u"192.0.2.7");
    header.SetHostID(u"0");
    header.SetPolicyFilename(u"C:\\korvane\\policy\\pol.kvp");
    header.SetConfigFilename(u"C:\\korvane\\kv.cfg");
    header.SetDBFilename(u"C:\\korvane\\db\\testhost.kvd");
    // The tab in the command line and the line break in the second error below test how the report
    // prints whitespace inside a value.
    header.SetCommandLineParams(u"korvane --check\t-v");
    header.SetCreationTime(1000000000);
    header.SetLastDBUpdateTime(999000000);

    // These two errors go into the report's own queue and so belong to the run, not to a rule.
    report.GetErrorQueue()->Post(eKVUtilNotFullPath(u"relative\\name", eError::NON_FATAL));
    report.GetErrorQueue()->Post(eKVUtilObjNotInDb(u"first line\nsecond line", eError::NON_FATAL));
    AddNtfs(report);
    AddRegistry(report);
    // AddRegistry leaves the registry genre selected; code that runs after this constructor finds
    // NTFS again.
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
}

void AddNtfsObjectNamed(cFCOReport& report, const TSTRING& name)
{
    // Without ADD_GENRE the genre must exist already. The iterator starts at the first rule, whose
    // added set must not be empty, because the first object is taken without a check.
    cReportSpecIter rule(report, cGenreSwitcher::GENRE_NTFS);
    // Declared outside the block so that the copy outlives the set's iterator, which is gone
    // before the set it walks is changed.
    tRefHolder<iFCO> copy;
    {
        const cFCOIterHolder first(rule.GetAddedSet()->GetIter());
        copy = first->FCO()->Clone();
    }
    // The new name is set before the insertion, so the set does not receive a second object under
    // the original's name.
    copy->SetName(NtfsText(name));
    rule.GetAddedSet()->Insert(copy.Get());
}

std::vector<TSTRING> ObjectsOf(const cFCOReport& report, int32_t genre)
{
    std::vector<TSTRING> out;
    cReportGenreIter genres(report);
    // A genre the report does not hold gives an empty list, not an error.
    if (!genres.SeekToGenre(genre))
        return out;
    for (cReportSpecIter rule(genres); !rule.Done(); rule.Next()) {
        // Within a rule the added objects come first, then the removed ones, then the changes. The
        // first NTFS rule of the sample thus gives new.txt, old.txt and conf.ini in this order.
        for (auto [mark, set] : {std::pair{u"+", rule.GetAddedSet()}, std::pair{u"-", rule.GetRemovedSet()}}) {
            const cFCOIterHolder iter(set->GetIter());
            for (iter->SeekBegin(); !iter->Done(); iter->Next())
                out.push_back(mark + iter->FCO()->GetName().AsString());
        }
        for (cReportChangeIter change(rule); !change.Done(); change.Next())
            out.push_back(u"~" + change.GetOld()->GetName().AsString());
    }
    return out;
}

TSTRING PrintedAt(cTextReportViewer& viewer, int level)
{
    cStringTextOutput out;
    viewer.PrintReportToStream(out, level);
    return out.Text();
}

std::string GoldenText(const std::string& name)
{
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
    // text, so the comparison in the test fails instead of this function.
    std::ifstream in(std::string(KV_APP_GOLDEN_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int TempFilesIn(const std::string& dir)
{
    int count = 0;
    if (DIR* d = opendir(dir.c_str())) {
        // Searching backward from position 0 can match just at the start, which makes this a
        // prefix test; each match adds 1. A directory that cannot be opened counts as 0.
        while (dirent* e = readdir(d))
            count += std::string(e->d_name).rfind("kvtemp", 0) == 0;
        closedir(d);
    }
    return count;
}

void cFixedTextTest::SetUp()
{
    StartApp();
    // GTEST_SKIP returns from SetUp, and the test body is then not run, so no test of this fixture
    // goes on in another zone.
    if (!HaveTimeZone("UTC"))
        GTEST_SKIP() << "time zone UTC is missing from /usr/share/zoneinfo (Debian tzdata)";
    // The members hold zone and locale for the length of the test. They are made here and not as
    // plain members, so that the check for the zone comes first.
    mZone = std::make_unique<cScopedTimeZone>("UTC");
    mLocale = std::make_unique<cScopedLocale>("C");
}

} // namespace kvtest
