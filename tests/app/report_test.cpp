// The report and the database file: their records round-trip through the
// serializer, their rules and iterators, and what reading refuses.
#include "tests/app/apptest.h"

#include "app/apperrors.h"
#include "app/fcodatabasefile.h"
#include "app/fcoreport.h"
#include "app/headerinfo.h"

#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/errorqueue.h"
#include "core/serializerimpl.h"
#include "db/hierdatabase.h"
#include "fco/fco.h"
#include "fco/fcopropdisplayer.h"
#include "fco/fcospec.h"
#include "fco/fcospecattr.h"
#include "fco/fcospechelper.h"
#include "fco/fcospeclist.h"
#include "fco/genreswitcher.h"
#include "fco/kvfactory.h"

#include <gtest/gtest.h>

#include <dirent.h>

using namespace kvtest;

namespace {

// Reads a record written by RecordOf into the object.
void ReadRecord(const std::string& bytes, iTypedSerializable& object, int32_t version = 1)
{
    cMemoryArchive archive;
    archive.Write(bytes.data(), static_cast<int>(bytes.size()));
    // Writing leaves the archive positioned after the last byte, so it has to go back before the
    // serializer can read.
    archive.Seek(0, cBidirArchive::BEGINNING);
    cSerializerImpl serializer(&archive, cSerializerImpl::S_READ, u"test.dat");
    serializer.Begin();
    // The version is handed to the object as it stands, which lets a test pass 2 for a record
    // written as version 1 and expect a refusal.
    object.Read(&serializer, version);
    serializer.End();
}

// Counts the entries whose names begin with "kvtemp"; rfind with position 0 can match only at the
// start. A directory that cannot be opened counts as 0, so a wrong path looks the same as a clean
// directory.
int TempFilesIn(const std::string& dir)
{
    int count = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            count += std::string(e->d_name).rfind("kvtemp", 0) == 0;
        closedir(d);
    }
    return count;
}

} // namespace

TEST(Report, RoundTripKeepsEveryPart)
{
    cSampleTree tree;
    cFCOReport report;
    cFCOReportHeader header;
    SampleReport(tree, report, header);
    const std::string record = RecordOf(report);

    cFCOReport back;
    ReadRecord(record, back);
    // Comparing a second record with the first covers all that is written without listing the
    // fields. A value lost in the first writing would be missing from both, which is why the
    // getters below check known values too.
    EXPECT_EQ(RecordOf(back), record);
    cFCOReportHeader headerBack;
    ReadRecord(RecordOf(header), headerBack);
    EXPECT_EQ(RecordOf(headerBack), RecordOf(header));
    EXPECT_EQ(headerBack.GetCreationTime(), 1000000100);
    EXPECT_EQ(headerBack.GetLastDBUpdateTime(), 1000000050);
    EXPECT_EQ(headerBack.GetCommandLineParams(), u"korvane --check");

    cReportGenreIter genre(back);
    ASSERT_FALSE(genre.Done());
    EXPECT_EQ(genre.GetGenre(), cGenreSwitcher::GENRE_NTFS);
    EXPECT_EQ(genre.GetGenreHeader()->GetObjectsScanned(), 3);
    ASSERT_NE(genre.GetGenreHeader()->GetPropDisplayer(), nullptr);
    // The iterators nest: a rule iterator is built from the genre iterator's present position, and
    // a change iterator from the rule's.
    cReportSpecIter rule(genre);
    ASSERT_FALSE(rule.Done());
    EXPECT_EQ(rule.GetAttr()->GetName(), u"rule one");
    EXPECT_EQ(rule.GetAttr()->GetSeverity(), 66);
    EXPECT_EQ(rule.GetAttr()->GetNumEmail(), 2);
    EXPECT_EQ(rule.GetAddedSet()->Size(), 1);
    EXPECT_EQ(rule.GetRemovedSet()->Size(), 1);
    EXPECT_EQ(rule.GetNumChanged(), 1);
    EXPECT_EQ(rule.GetObjectsScanned(), 3);
    EXPECT_EQ(rule.GetErrorQueue()->GetNumErrors(), 1);
    cReportChangeIter change(rule);
    ASSERT_FALSE(change.Done());
    EXPECT_TRUE(change.GetChangeVector()->ContainsItem(3));
    EXPECT_FALSE(change.GetChangeVector()->ContainsItem(2));
    // A change holds the old and the new state of one object, so the two names must agree.
    EXPECT_EQ(change.GetOld()->GetName().AsString(), change.GetNew()->GetName().AsString());
    genre.Next();
    EXPECT_EQ(genre.GetGenre(), cGenreSwitcher::GENRE_NTREG);
    // The registry genre is in the report without any rule, and must survive the round trip
    // although it is empty.
    EXPECT_TRUE(cReportSpecIter(genre).Done());
    genre.Next();
    EXPECT_TRUE(genre.Done());
    // This is the report's own error queue, separate from the queue of the rule checked above.
    EXPECT_EQ(back.GetErrorQueue()->GetNumErrors(), 1);
}

TEST(Report, EmptyReportAndAGenreWithoutRules)
{
    StartApp();
    cFCOReport empty;
    const std::string record = RecordOf(empty);
    EXPECT_EQ(record.substr(record.size() - 4), std::string(4, '\0')); // int32 0 genres
    cFCOReport back;
    ReadRecord(record, back);
    EXPECT_TRUE(cReportGenreIter(back).Done());

    cFCOReport one;
    // A null rule adds the genre alone, as the empty rule iterator below confirms.
    one.AddSpec(cGenreSwitcher::GENRE_FS, nullptr, nullptr);
    ReadRecord(RecordOf(one), back); // read twice: the second content only
    cReportGenreIter genre(back);
    EXPECT_EQ(genre.GetGenre(), cGenreSwitcher::GENRE_FS);
    EXPECT_TRUE(cReportSpecIter(genre).Done());
    genre.Next();
    EXPECT_TRUE(genre.Done());
}

TEST(Report, RulesOfAGenreMayNotOverlap)
{
    cSampleTree tree;
    cFCOReport report;
    tRefHolder<iFCOSpec> outer = NtfsSpec(u"outer", tree.dir.Path());
    tRefHolder<iFCOSpec> inner = NtfsSpec(u"inner", tree.subdir);
    tRefHolder<iFCOSpec> beside = NtfsSpec(u"beside", AppTempDir());
    // The start point of outer is a directory that contains the start point of inner, so the
    // second rule would cover objects the first already holds.
    report.AddSpec(cGenreSwitcher::GENRE_NTFS, outer.Get(), nullptr);
    try {
        report.AddSpec(cGenreSwitcher::GENRE_NTFS, inner.Get(), nullptr);
        ADD_FAILURE() << "an overlapping rule was added";
    } catch (const eInternal& e) {
        // The message is compared with its file name and number included.
        // OverlapIsFoundAmongManyRules expects the same text, so the two have to change together.
        EXPECT_EQ(e.GetMsg(), u"File: fcoreport.cpp Line: 664");
    }
    cFCOReport disjoint;
    // ADD_GENRE creates the genre if the report lacks it. Without that flag the constructor
    // throws, as the GENRE_NTREG case further down shows.
    cReportSpecIter iter(disjoint, cGenreSwitcher::GENRE_NTFS, cReportSpecIter::ADD_GENRE);
    // Passing the iterator makes AddSpec move it to the rule just added, so the caller need not
    // search for it.
    disjoint.AddSpec(cGenreSwitcher::GENRE_NTFS, inner.Get(), nullptr, &iter);
    EXPECT_EQ(iter.GetSpec()->GetName(), u"inner");
    tRefHolder<iFCOSpec> file = NtfsSpec(u"file", tree.file);
    disjoint.AddSpec(cGenreSwitcher::GENRE_NTFS, file.Get(), nullptr, &iter);
    EXPECT_EQ(iter.GetSpec()->GetName(), u"file");
    cReportSpecIter all(disjoint, cGenreSwitcher::GENRE_NTFS);
    EXPECT_EQ(all.GetSpec()->GetName(), u"inner");
    EXPECT_TRUE(all.SeekToSpec(file.Get()));
    // A failed search does not leave the iterator where it was: it ends up done and must be placed
    // again before further use.
    EXPECT_FALSE(all.SeekToSpec(outer.Get()));
    EXPECT_TRUE(all.Done());

    try {
        cReportSpecIter missing(disjoint, cGenreSwitcher::GENRE_NTREG);
        ADD_FAILURE() << "a rule iterator over a missing genre";
    } catch (const eInternal& e) {
        EXPECT_EQ(e.GetMsg(), u"File: fcoreport.cpp Line: 297");
    }
    cReportSpecIter done(disjoint, cGenreSwitcher::GENRE_NTFS);
    // The genre holds two rules, so two steps go past the last one; changing a value through the
    // iterator there has to throw.
    done.Next();
    done.Next();
    EXPECT_THROW(done.SetObjectsScanned(1), eInternal);
}

// Whether a rule may join the rules already in the report: it may not when
// either holds the other's start point, wherever they sit among the others.
TEST(Report, OverlapIsFoundAmongManyRules)
{
    NtfsName("/"); // the NTFS genre current
    // Builds a rule named after its own start point, which lets the checks below identify it by
    // name. With single set it covers the start point only and the stops are ignored; otherwise it
    // covers everything below the start point except what the stop points cut off.
    const auto spec = [](const char16_t* start, std::initializer_list<const char16_t*> stops = {},
                         bool single = false) -> tRefHolder<iFCOSpec> {
        std::unique_ptr<iFCOSpecHelper> helper;
        if (single) {
            helper = std::make_unique<cFCOSpecNoChildren>();
            helper->SetStartPoint(cFCOName(start));
        } else {
            auto set = std::make_unique<cFCOSpecStopPointSet>();
            set->SetStartPoint(cFCOName(start));
            for (const char16_t* stop : stops)
                set->Add(cFCOName(stop));
            helper = std::move(set);
        }
        // The helper is moved into the call, so the lambda keeps no claim on it afterwards.
        return iKVFactory::GetInstance()->CreateSpec(start, std::move(helper));
    };
    cFCOReport report;
    // These five must be accepted together. The rule at \d\e stops at \d\e\f, which leaves room
    // for the separate rule at \d\e\f\g.
    for (const auto& rule : {spec(u"\\d\\e", {u"\\d\\e\\f"}), spec(u"\\d\\e\\f\\g"), spec(u"\\k", {}, true),
                             spec(u"\\m\\n\\o"), spec(u"\\m\\p")})
        report.AddSpec(cGenreSwitcher::GENRE_NTFS, rule.Get(), nullptr);
    struct {
        tRefHolder<iFCOSpec> rule;
        bool overlaps;
    } const cases[] = {
        {spec(u"\\d\\e\\x"), true},        // below a rule
        {spec(u"\\D\\E\\X"), true},        // the same, in other case
        {spec(u"\\d"), true},                // above rules
        {spec(u"\\d\\e"), true},             // the same start point
        {spec(u"\\d\\e\\f"), true},         // a stop point of the rule above, a rule below
        {spec(u"\\d\\e\\f", {u"\\d\\e\\f\\g"}), false}, // the same, the rule below cut off
        {spec(u"\\d\\e\\f\\h"), false},    // below that stop point, beside a rule
        {spec(u"\\k\\l"), false},            // below a rule that holds its start point only
        {spec(u"\\m", {u"\\m\\n", u"\\m\\p"}), false}, // above rules, both cut off
        {spec(u"\\m", {u"\\m\\n"}), true},  // above rules, one not cut off
        {spec(u"\\", {u"\\d", u"\\k", u"\\m"}), false},
    };
    // The number of rules put into the report above; it has to follow any change to that list.
    int added = 5;
    for (const auto& c : cases) {
        const TSTRING shown = c.rule->GetName();
        cFCOReport trial;
        // Made while the trial is still empty, so ADD_GENRE creates the genre; the iterator is
        // then handed to the AddSpec under test.
        cReportSpecIter iter(trial, cGenreSwitcher::GENRE_NTFS, cReportSpecIter::ADD_GENRE);
        // Each case gets a fresh copy of the five rules, because an accepted rule would change
        // later answers. For example \d\e\f with a stop at \d\e\f\g is accepted, and if it stayed
        // it would cover \d\e\f\h, which the next case expects to be free.
        for (cReportSpecIter rule(report, cGenreSwitcher::GENRE_NTFS); !rule.Done(); rule.Next())
            trial.AddSpec(cGenreSwitcher::GENRE_NTFS, rule.GetSpec(), nullptr);
        bool refused = false;
        try {
            trial.AddSpec(cGenreSwitcher::GENRE_NTFS, c.rule.Get(), nullptr, &iter);
        } catch (const eInternal& e) {
            EXPECT_EQ(e.GetMsg(), u"File: fcoreport.cpp Line: 664");
            refused = true;
        }
        EXPECT_EQ(refused, c.overlaps) << testing::PrintToString(shown);
        int count = 0;
        for (cReportSpecIter rule(trial, cGenreSwitcher::GENRE_NTFS); !rule.Done(); rule.Next())
            ++count;
        // A refused rule must leave the five as they were, and an accepted one makes six; a rule
        // inserted before the overlap is noticed would show up here.
        EXPECT_EQ(count, added + (c.overlaps ? 0 : 1)) << testing::PrintToString(shown);
        // An added rule is found again by its spec, and is the last in order.
        cReportSpecIter found(trial, cGenreSwitcher::GENRE_NTFS);
        // The refused rule at \d\e has the same name and start point as one already present but no
        // stop point, and still must not be found. The search therefore cannot go by name or start
        // point alone.
        EXPECT_EQ(found.SeekToSpec(c.rule.Get()), !c.overlaps) << testing::PrintToString(shown);
        if (!c.overlaps) {
            // The iterator given to AddSpec must stand on the new rule, even with others before
            // it.
            EXPECT_EQ(iter.GetSpec()->GetName(), shown);
            found.Next();
            EXPECT_TRUE(found.Done()) << testing::PrintToString(shown);
        }
    }
}

TEST(Report, RemovingTheLastChange)
{
    cSampleTree tree;
    cFCOReport report;
    cFCOReportHeader header;
    SampleReport(tree, report, header);
    cReportSpecIter rule(report, cGenreSwitcher::GENRE_NTFS);
    cReportChangeIter change(rule);
    // Removing the only change has to leave the iterator done, not pointing at the removed entry,
    // and the rule's count must follow.
    change.Remove();
    EXPECT_TRUE(change.Done());
    EXPECT_EQ(rule.GetNumChanged(), 0);
}

// A damaged report naming a genre this system does not know is refused;
// a genre header read without a displayer gets its genre's.
TEST(Report, ReadingRefusesAnUnknownGenreAndFillsAMissingDisplayer)
{
    StartApp();
    cFCOReport report;
    report.AddSpec(cGenreSwitcher::GENRE_NTREG, nullptr, nullptr);
    std::string record = RecordOf(report);
    // The genre header's flag is the int32 after the genre id and its
    // in-place framing; the id follows the error queue and the genre count.
    const std::string id = std::string("\x00\x01\x00\x02", 4);
    size_t at = record.find(id);
    ASSERT_NE(at, std::string::npos);
    // Skips the 4 bytes of the id and 12 of framing to reach the flag. Its being zero proves that
    // the displayer found after reading was supplied by the reader and not taken from the record.
    ASSERT_EQ(record.substr(at + 4 + 12, 4), std::string(4, '\0')); // no displayer yet
    cFCOReport back;
    ReadRecord(record, back);
    cReportGenreIter genre(back);
    ASSERT_NE(genre.GetGenreHeader()->GetPropDisplayer(), nullptr);
    EXPECT_EQ(N(genre.GetGenreHeader()->GetPropDisplayer()->GetTypeDesc().GetTypeName()), "RegPropDisplayer");

    std::string unknown = record;
    // Four bytes replace four, so everything behind the id keeps its place and the genre is the
    // only thing wrong with the record.
    unknown.replace(at, 4, std::string("\x00\x07\x00\x07", 4));
    cFCOReport refused;
    try {
        ReadRecord(unknown, refused);
        ADD_FAILURE() << "an unknown genre was read";
    } catch (const eSerializerInputStreamFmt& e) {
        EXPECT_NE(e.GetMessageText().find(u"Encountered unknown genre."), TSTRING::npos);
    }
    // The record itself is the good one here; only the version number differs, so the refusal can
    // come from nothing else.
    EXPECT_THROW(ReadRecord(record, refused, 2), eSerializerVersionMismatch);
}

TEST(DatabaseFile, RoundTripKeepsGenresHeadersRulesAndImages)
{
    cSampleTree tree;
    std::unique_ptr<cFCODatabaseFile> db = SampleDatabase(tree);
    EXPECT_EQ(TempFilesIn(AppTempDir()), 0); // the genre databases' files are unlinked at once
    const std::string record = RecordOf(*db);

    cFCODatabaseFile back;
    ReadRecord(record, back);
    // Written again from the object just read, so genres, headers, rules and the database images
    // must all come out byte for byte the same.
    EXPECT_EQ(RecordOf(back), record);
    EXPECT_EQ(back.GetHeader().GetCommandLineParams(), u"korvane --init");
    EXPECT_EQ(back.GetHeader().GetLastDBUpdateTime(), 0);
    cDbFileGenreIter genre(back);
    EXPECT_EQ(genre.GetGenre(), cGenreSwitcher::GENRE_NTFS);
    EXPECT_EQ(genre.GetSpecList().Size(), 1);
    EXPECT_EQ(genre.GetGenreHeader().GetObjectsScanned(), 4);
    EXPECT_FALSE(genre.GetDb().IsCaseSensitive());
    EXPECT_TRUE(genre.SeekToGenre(cGenreSwitcher::GENRE_NTREG));
    // As with rules, a search that fails leaves the iterator done, so it is placed anew before the
    // registry genre's header is changed below.
    EXPECT_FALSE(genre.SeekToGenre(cGenreSwitcher::GENRE_FS));
    EXPECT_TRUE(genre.Done());

    // A genre header without a displayer, and one whose flag is neither 0
    // nor 1, read back without one.
    genre.SeekToGenre(cGenreSwitcher::GENRE_NTREG);
    genre.GetGenreHeader().SetPropDisplayer(nullptr);
    std::string bare = RecordOf(back);
    cFCODatabaseFile bareBack;
    ReadRecord(bare, bareBack);
    EXPECT_EQ(RecordOf(bareBack), bare);
    cDbFileGenreIter reg(bareBack);
    reg.SeekToGenre(cGenreSwitcher::GENRE_NTREG);
    // Unlike a report, which fills in a missing displayer while reading, the database file leaves
    // it null, so callers have to allow for that.
    EXPECT_EQ(reg.GetGenreHeader().GetPropDisplayer(), nullptr);

    // AddGenre of a genre present changes nothing.
    cDbFileGenreIter stays(back);
    // The iterator is still placed on the genre asked for, although nothing was added.
    back.AddGenre(cGenreSwitcher::GENRE_NTFS, &stays);
    EXPECT_EQ(stays.GetGenre(), cGenreSwitcher::GENRE_NTFS);
    // Removing moves the iterator on to the following genre, so a loop that removes must not also
    // call Next for the same step.
    stays.Remove();
    EXPECT_EQ(stays.GetGenre(), cGenreSwitcher::GENRE_NTREG);
}

TEST(DatabaseFile, EmptyAndRefusedRecords)
{
    StartApp();
    cFCODatabaseFile empty;
    cFCODatabaseFile back;
    ReadRecord(RecordOf(empty), back);
    // A database file without genres is a valid record and reads back as empty.
    EXPECT_TRUE(cDbFileGenreIter(back).Done());
    EXPECT_THROW(ReadRecord(RecordOf(empty), back, 2), eSerializerVersionMismatch);

    cFCODatabaseFile one;
    one.AddGenre(cGenreSwitcher::GENRE_NTREG);
    std::string record = RecordOf(one);
    const std::string id = std::string("\x00\x01\x00\x02", 4);
    size_t at = record.find(id, 8);
    ASSERT_NE(at, std::string::npos);
    std::string unknown = record;
    unknown.replace(at, 4, std::string("\x00\x07\x00\x07", 4));
    cFCODatabaseFile refused;
    // The name is set before reading so that the error can tell which file was refused; the last
    // check of this block looks for it.
    refused.SetFileName(u"db.kvd");
    try {
        ReadRecord(unknown, refused);
        ADD_FAILURE() << "an unknown genre was read";
    } catch (const eSerializerInputStreamFmt& e) {
        // A result of 0 means the message begins with this text, not merely that it contains it.
        EXPECT_EQ(N(e.GetMessageText()).find("Encountered unknown genre.  Can not read database on this platform."),
                  0u);
        EXPECT_NE(e.GetMessageText().find(u"db.kvd"), TSTRING::npos);
    }
    // An image cut short.
    cFCODatabaseFile cut;
    // Dropping the last 100 bytes cuts into the data of the only genre. The reader must report the
    // early end instead of accepting a partial database. The record has to be longer than 100
    // bytes, or the subtraction would wrap and the whole record would be read.
    EXPECT_THROW(ReadRecord(record.substr(0, record.size() - 100), cut), eArchiveEOF);
}

TEST(Report, EachGenreGetsItsOwnDisplayer)
{
    StartApp();
    cFCOReport report;
    // These two iterators are built for their side effect: ADD_GENRE puts both genres into the
    // report without any rule.
    cReportSpecIter ntfs(report, cGenreSwitcher::GENRE_NTFS, cReportSpecIter::ADD_GENRE);
    cReportSpecIter reg(report, cGenreSwitcher::GENRE_NTREG, cReportSpecIter::ADD_GENRE);
    for (cReportGenreIter genre(report); !genre.Done(); genre.Next())
        genre.GetGenreHeader()->SetPropDisplayer(nullptr);
    // With NTFS current, a displayer taken from the current factory would be right for one genre
    // and wrong for the other, so the registry genre shows whether each genre's own factory was
    // used.
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
    PrepareReportDisplayers(report);
    for (cReportGenreIter genre(report); !genre.Done(); genre.Next()) {
        std::unique_ptr<iFCOPropDisplayer> own =
            cGenreSwitcher::GetInstance().GetFactoryForGenre(genre.GetGenre())->CreatePropDisplayer();
        ASSERT_NE(genre.GetGenreHeader()->GetPropDisplayer(), nullptr);
        // The pointers are dereferenced so that typeid gives the class of the actual object; on
        // the pointers themselves it would only compare their declared types.
        EXPECT_EQ(typeid(*genre.GetGenreHeader()->GetPropDisplayer()), typeid(*own)) << genre.GetGenre();
    }
}
