// The database printer in process, on databases shaped the way the program
// runs cannot easily make: empty genres, properties invalid or undefined,
// long values, a genre stored without its displayer.
#include "kvprint/dbprinter.h"

#include "app/fcodatabasefile.h"
#include "app/textoutput.h"
#include "db/dbdatasourceiter.h"
#include "fco/fco.h"
#include "fco/genreswitcher.h"
#include "ntfs/ntfspropset.h"
#include "tests/kvprint/kvprinttest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace kvtest;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kLightRule = std::string(79, '-') + "\n";

std::string Printed(cFCODatabaseFile& db)
{
    cStringTextOutput out;
    kvprint::PrintDatabaseFile(db, out);
    return N(out.Text());
}

// A database of the NTFS genre holding the one object, stored under its
// name, after the change is made to its property set.
template <class Change>
std::unique_ptr<cFCODatabaseFile> OneObject(const std::string& path, Change change)
{
    StartApp();
    auto db = std::make_unique<cFCODatabaseFile>();
    cDbFileGenreIter genre(*db);
    db->AddGenre(cGenreSwitcher::GENRE_NTFS, &genre);
    tRefHolder<iFCO> fco = NtfsObject(path);
    change(dynamic_cast<cNTFSPropSet&>(*fco->GetPropSet()));
    cDbDataSourceIter iter(genre.GetDb(), -1);
    iter.CreateEntryPath(fco->GetName());
    iter.SetFCOData(fco.Get());
    return db;
}

// A genre without objects: its heading, the margin and the column header,
// and one empty line, in both parts.
TEST(DbPrinter, GenreWithoutObjects)
{
    StartApp();
    cFCODatabaseFile db;
    db.AddGenre(cGenreSwitcher::GENRE_NTREG);
    const std::string out = Printed(db);
    const std::string heading = kLightRule + "# Section: Windows NT Registry\n" + kLightRule + "\n";
    const size_t summary = out.find(heading);
    ASSERT_NE(summary, std::string::npos) << out;
    const size_t header = summary + heading.size();
    EXPECT_EQ(out.substr(header, 5), "     ");
    const size_t headerEnd = out.find("\n", out.find("\n", header) + 1);
    EXPECT_EQ(out.substr(headerEnd, 3), "\n\n" + std::string(1, '=')) << "the column header, an empty line, the next banner";
    const size_t detail = out.find(heading, header);
    ASSERT_NE(detail, std::string::npos);
    EXPECT_EQ(out.substr(detail + heading.size()), "\n" + kLightRule + "*** End of database ***\n\n"
                                                       "Copyright (C) 1998-2000 The Korvane developers.  All rights reserved.\n");
}

// Invalid and undefined properties have no row; the heading and rule lines
// stand even when no row follows; a value longer than its column shifts
// nothing before it and is not cut.
TEST(DbPrinter, PropertyTableRows)
{
    cSampleTree tree;
    const std::string longName = tree.dir.WriteFile("a file name that is longer than the column.txt", "x");
    auto db = OneObject(longName, [](cNTFSPropSet& set) {
        set.InvalidateProp(cNTFSPropSet::PROP_MD5);
        set.SetUndefined(cNTFSPropSet::PROP_SIZE);
    });
    const std::string out = Printed(*db);
    EXPECT_THAT(out, HasSubstr("MS-DOS Name             a file name that is longer than the column.txt\n"));
    EXPECT_THAT(out, Not(HasSubstr("\nMD5 ")));
    EXPECT_THAT(out, Not(HasSubstr("\nSize ")));
    EXPECT_THAT(out, HasSubstr("\nSHA "));

    auto empty = OneObject(tree.file, [](cNTFSPropSet& set) { set.InvalidateAll(); });
    EXPECT_THAT(Printed(*empty), HasSubstr("\\a.txt\n\n"
                                           "Property:               Value:                      \n"
                                           "-------------           -----------                 \n"
                                           "\n\n\n"));
}

// A genre stored without a displayer prints as with one of its genre.
TEST(DbPrinter, GenreWithoutDisplayer)
{
    cSampleTree tree;
    auto db = OneObject(tree.subfile, [](cNTFSPropSet&) {});
    const std::string withDisplayer = Printed(*db);
    cDbFileGenreIter genre(*db);
    genre.GetGenreHeader().SetPropDisplayer(nullptr);
    EXPECT_EQ(Printed(*db), withDisplayer);
    EXPECT_THAT(withDisplayer, HasSubstr("\\sub\\b.txt\n\nProperty:"));
}

} // namespace
