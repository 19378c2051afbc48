// The database printout: a database file rendered as text.
//
//   - a header block: title, creator and times, then under a banner the
//     host, the files and the command line the database was made with (the
//     host id is not printed);
//   - the object summary: per genre a section heading, the displayer's
//     column header and one name line and one details line per stored
//     object;
//   - the object detail: per genre a section heading and per object its
//     name and a table of every valid, defined property with its value;
//   - closing lines.
//
// Labels are texts of the application string table. Objects are visited
// depth-first, each entry before its children, siblings in the order of
// their array; an entry without object data prints nothing but its children
// are visited. One object exists at a time: each is created from its
// record, printed and released before the walk moves on, and one iterator
// walks each genre's tree, so memory stays flat however large the database.
#pragma once

#include "platform/tchar.h"

#include <memory>

class cDbDataSourceIter;
class cDbFileGenreIter;
class cErrorBucket;
class cFCODatabaseFile;
class iFCOPropDisplayer;
class iFCONameTranslator;
class iTextOutput;

namespace kvprint {

// One genre entry of a database file made current for printing: the genre
// selected in the genre switcher, its displayer (the genre header's, or a
// new one of the genre's factory when the header has none) and its name
// translator. The entry must outlive the view.
class cDbGenrePrintView {
public:
    explicit cDbGenrePrintView(cDbFileGenreIter& genre);
    ~cDbGenrePrintView();
    cDbGenrePrintView(const cDbGenrePrintView&) = delete;
    cDbGenrePrintView& operator=(const cDbGenrePrintView&) = delete;

    iFCOPropDisplayer& Displayer() const { return *mDisplayer; }
    const iFCONameTranslator& Translator() const { return *mTranslator; }

private:
    std::unique_ptr<iFCOPropDisplayer> mOwnDisplayer;
    iFCOPropDisplayer* mDisplayer;
    const iFCONameTranslator* mTranslator;
};

// Prints the whole database file, then checks the stream's writes (text
// that did not reach its file raises the stream's error, see
// app/textoutput.h). Each genre's displayer comes from its genre header; a
// genre stored without one is printed with a new displayer of its genre's
// factory. A record that cannot be read is posted, non-fatal, to the bucket
// (when given) and the walk goes on; errors of the database's structure
// (eArchive, eHierDatabase) pass out. Leaves the last genre of the file
// current in the genre switcher.
void PrintDatabaseFile(cFCODatabaseFile& db, iTextOutput& out, cErrorBucket* bucket = nullptr);

// Prints the object of the iterator's current entry in detail form (its
// name and property table) or in summary form (its name and the
// displayer's details line); nothing for an entry without object data or
// whose record cannot be read (the iterator posts that to its bucket).
// Writes to the stream without checking it.
void PrintDbObject(cDbDataSourceIter& iter, iFCOPropDisplayer& displayer, const iFCONameTranslator& translator,
                   iTextOutput& out, bool detail);

} // namespace kvprint
